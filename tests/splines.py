"""Helpers shared by the curve tests: random clamped curves, reference values (SciPy) and
calls of curvekit's native entries through ctypes."""

import ctypes

import numpy as np
import pytest
from hypothesis import assume, strategies as st
from scipy.interpolate import BSpline

from pyzuvo import curvekit


def arr(*values):
    return np.array(values, dtype=float)


def assert_refused(fn, args, exc, text):
    """fn(*args) (or fn(**args) for a dict) raises exc matching text, and no array argument
    changed."""
    items = args.values() if isinstance(args, dict) else args
    before = [a.copy() if isinstance(a, np.ndarray) else None for a in items]
    with pytest.raises(exc, match=text):
        fn(**args) if isinstance(args, dict) else fn(*args)
    for a, b in zip(items, before):
        if b is not None:
            np.testing.assert_array_equal(a, b)


def random_curve(rng, p, interior=4, joins=0, a=0.0, b=2.0):
    """Clamped curve of degree p on [a, b] with `interior` distinct interior knots, the first
    `joins` of them repeated p + 1 times (breaks such as a join leaves)."""
    knots = np.sort(rng.uniform(a + 0.1, b - 0.1, interior))
    mults = [p + 1 if i < joins else 1 for i in range(interior)]
    U = np.concatenate([[a] * (p + 1), np.repeat(knots, mults), [b] * (p + 1)])
    P = rng.normal(size=len(U) - p - 1)
    return U, P


def values(U, P, p, x):
    """Reference values of the curve at x (SciPy)."""
    return BSpline(U, P, p)(x)


def inner_points(rng, U, count=40):
    """Random parameters inside the domain, away from the knots."""
    x = rng.uniform(U[0], U[-1], count)
    return x[np.min(np.abs(x[:, None] - U[None, :]), axis=1) > 1e-6]


class Array1(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("len", ctypes.c_ssize_t), ("owner", ctypes.c_void_p)]


class TolOpt(ctypes.Structure):
    _fields_ = [("count", ctypes.c_int32), ("tol", ctypes.c_double)]


def view(a):
    """Native view of a float64 array (the array must outlive the call)."""
    return Array1(a.ctypes.data, len(a), id(a))


def native(name, restype, *argtypes, module=curvekit):
    """The native entry `name` of `module` (curvekit by default) as a ctypes function
    (errors raise as usual)."""
    api = ctypes.pythonapi
    api.PyCapsule_GetName.restype = ctypes.c_char_p
    api.PyCapsule_GetName.argtypes = [ctypes.py_object]
    api.PyCapsule_GetPointer.restype = ctypes.c_void_p
    api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
    capsule = module._entries[name]
    pointer = api.PyCapsule_GetPointer(capsule, api.PyCapsule_GetName(capsule))
    return ctypes.PYFUNCTYPE(restype, *argtypes)(pointer)


def knot_tol(a, b):
    return max(1e-9 * max(abs(a), abs(b)), 1e-13)


@st.composite
def tolerance_knots(draw):
    """(p, U): a clamped knot vector whose gaps sit at the knot tolerance (exactly, a few ulps
    either side, or the same below the knot before), repeat knots or are ordinary; one the
    knot test accepts."""
    p = draw(st.integers(0, 5))
    base = draw(st.sampled_from([0.0, 1e-3, 1.0, 1e6, -1e-3, -1.0, -1e6]))

    def step(a, ordinary):
        kind = draw(st.sampled_from(["same", "tol", "below"] + ["ordinary"] * ordinary))
        if kind == "same":
            return a
        if kind == "ordinary":
            return a + draw(st.sampled_from([0.25, 1.0])) * max(1.0, abs(base) * 1e-6)
        sign = 1.0 if kind == "tol" else -1.0
        b = a + sign * knot_tol(a, a)
        b = a + sign * knot_tol(a, b)  # the tie |b - a| = tol(a, b), up to rounding
        ulps = draw(st.integers(-3, 3))
        for _ in range(abs(ulps)):
            b = np.nextafter(b, np.inf if ulps > 0 else -np.inf)
        return float(b)

    U = [base]
    for _ in range(p):
        U.append(step(U[-1], 0))
    for _ in range(draw(st.integers(0, 4))):
        U.append(step(U[-1], 1))
    U.append(step(U[-1], 2))
    for _ in range(p):
        U.append(step(U[-1], 0))
    U = np.array(U)
    # validknots answers True for a knot vector it refuses.
    assume(not curvekit.validknots(p, U))
    return p, U


def placed(U, p, x):
    """The parameters x as the evaluation takes them: each into the span the span search gives
    it (a parameter a tolerance outside its span equals the span's end)."""
    x = np.asarray(x, dtype=float)
    out = x.copy()
    for i, u in enumerate(x.flat):
        k = curvekit.findspan(p, u, U)
        out.flat[i] = min(max(u, U[k]), U[k + 1])
    return out

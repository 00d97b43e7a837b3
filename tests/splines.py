"""Helpers shared by the curve tests: random clamped curves, reference values (SciPy) and
calls of curvekit's native entries through ctypes."""

import ctypes

import numpy as np
import pytest
from hypothesis import assume, strategies as st
from scipy.interpolate import BSpline, make_interp_spline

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


# p = 1, three knots out of order within the tolerance below 1: the curve reads them as 1.
OUT_OF_ORDER = (arr(0, 0, 1, 1 - .9e-9, 1 - 1.8e-9, 1 - 2.7e-9, 1 + 1e-8, 2, 2),
                arr(0, 1, 0, 0, 1, 0, 1))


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
def tolerance_knots(draw, degrees=st.integers(0, 5)):
    """(p, U): a clamped knot vector of a degree drawn from `degrees`, at offsets from -1e8
    to 1e8, that the knot test accepts. Its gaps sit at the knot tolerance (exactly or a
    few ulps either side, rising or falling: out of order at the tolerance's edge), below
    it (a fraction of it or a few ulps, rising or falling: out of order within it), repeat
    a knot or are ordinary."""
    p = draw(degrees)
    base = draw(st.sampled_from([0.0, 1e-3, 1.0, 1e3, 1e6, 1e8])) * draw(st.sampled_from([1.0, -1.0]))

    def step(a, ordinary):
        kind = draw(st.sampled_from(["same", "tol", "below", "under", "back", "ulps"]
                                    + ["ordinary"] * ordinary))
        if kind == "same":
            return a
        if kind == "ordinary":
            return a + draw(st.sampled_from([0.25, 1.0])) * max(1.0, abs(base) * 1e-6)
        if kind == "ulps":
            b = a
            for _ in range(draw(st.integers(1, 3))):
                b = np.nextafter(b, draw(st.sampled_from([np.inf, -np.inf])))
            return float(b)
        if kind in ("under", "back"):
            sign = 1.0 if kind == "under" else -1.0
            return a + sign * draw(st.sampled_from([1e-6, 0.01, 0.3, 0.5, 0.99])) * knot_tol(a, a)
        sign = 1.0 if kind == "tol" else -1.0
        b = a + sign * knot_tol(a, a)
        b = a + sign * knot_tol(a, b)  # the tie |b - a| = tol(a, b), up to rounding
        ulps = draw(st.integers(-3, 3))
        for _ in range(abs(ulps)):
            b = np.nextafter(b, np.inf if ulps > 0 else -np.inf)
        return float(b)

    # Each clamped knot lies within (or at) the tolerance of its end knot, in any order.
    U = [base] + [step(base, 0) for _ in range(p)]
    for _ in range(draw(st.integers(0, 5))):
        U.append(step(U[-1], 2))
    end = step(U[-1], 6)
    U = np.array(U + [step(end, 0) for _ in range(p)] + [end])
    # validknots answers True for a knot vector it refuses.
    assume(not curvekit.validknots(p, U))
    return p, U


def read_in_order(U):
    """The knots as the library reads them: each the largest of those before it, but at most
    the last (knots holding a NaN as they stand)."""
    U = np.asarray(U, dtype=float)
    if np.isnan(U).any():
        return U
    return np.minimum(np.maximum.accumulate(U), U[-1])


def tolerance_parameters(draw, U, count=4):
    """Ascending distinct parameters in the domain [U[0], U[-1]]: each knot, one ulp and one
    knot tolerance either side of it, and `count` drawn in the domain."""
    tol = np.maximum(1e-9 * np.abs(U), 1e-13)
    drawn = draw(st.lists(st.floats(U[0], U[-1]), min_size=count, max_size=count))
    x = np.concatenate([U, np.nextafter(U, -np.inf), np.nextafter(U, np.inf), U - tol, U + tol, drawn])
    return np.unique(np.clip(x, U[0], U[-1]))


EPS = np.finfo(float).eps


def assert_in_hull(values, hull, p, scale, where=""):
    """Every value lies in [min(hull), max(hull)] within a few ulps of max |scale| for each of
    the p + 1 terms of a value (NaN lies nowhere)."""
    values = np.atleast_1d(values)
    lo, hi, s = np.min(hull), np.max(hull), 4 * (p + 1) * EPS * np.abs(scale).max()
    inside = (values >= lo - s) & (values <= hi + s)
    assert inside.all(), f"{where}: {values[~inside][:3].tolist()} outside [{lo!r}, {hi!r}]"


def span_points(U, P, p, x):
    """The control points of the pieces that may give the value at x: the one that holds it
    (as SciPy finds it on the knots read in order) through the one the span search gives,
    which is later where x lies within the knot tolerance below a knot."""
    V = read_in_order(U)
    n = len(P) - 1
    held = min(max(int(np.searchsorted(V, x, "right")) - 1, p), n)
    searched = curvekit.findspan(p, x, U)
    return P[min(held, searched) - p:max(held, searched) + 1]


def drawn_curve_away_from_knots(data, knots):
    """(p, U, P, x): control points in [-1, 1] drawn for the accepted knot vector `knots` =
    (p, U), and parameters away from every knot's band (at least one)."""
    p, U = knots
    P = np.array(data.draw(st.lists(st.floats(-1, 1), min_size=len(U) - p - 1,
                                    max_size=len(U) - p - 1)))
    x = points_away_from_knots(data.draw, U)
    assume(len(x))
    return p, U, P, x


def points_away_from_knots(draw, U, count=12, tolerances=3):
    """Drawn parameters of the domain farther than `tolerances` knot tolerances from every
    knot, where no rule about a knot's band applies (possibly none on a short domain)."""
    x = np.array(draw(st.lists(st.floats(U[0], U[-1]), min_size=count, max_size=count)))
    tol = np.maximum(1e-9 * np.maximum(np.abs(x[:, None]), np.abs(U[None, :])), 1e-13)
    return np.unique(x[np.all(np.abs(x[:, None] - U[None, :]) > tolerances * tol, axis=1)])


def clear_of_end_runs(K, p, x, start=True, stop=True):
    """Where the parameters x lie in spans of the knots K (read in order) that read no knot of
    the first run K[:p + 1] (when `start`) and of the last (when `stop`): span k reads
    K[k - p + 1 .. k + p], clear of the first run from k = 2p on, of the last up to k = n - p."""
    n = len(K) - p - 2
    k = np.clip(np.searchsorted(K, x, side="right") - 1, p, n)
    return ((not start) | (k >= 2 * p)) & ((not stop) | (k <= n - p))


# Curves on time stamps: (offset, spacing, count) of the data that SciPy's make_interp_spline
# fits, whose knots then lie as close as the data. Epoch seconds at 100 Hz and 1 Hz, seconds
# since boot at 20 kHz and a day's seconds at 100 kHz lie far closer than the knot tolerance
# (1e-9 of the magnitude: 1.7 s, 0.1 ms and 86 us there), "floor" closer than its absolute
# floor (1e-13), "ordinary" farther apart than the tolerance.
STAMPED = {
    "epoch 100 Hz": (1.7e9, 0.01, 1000),
    "epoch 1 Hz": (1.7e9, 1.0, 60),
    "boot 20 kHz": (1e5, 5e-5, 400),
    "day 100 kHz": (86400.0, 1e-5, 300),
    "floor": (0.0, 3e-14, 30),
    "ordinary": (0.0, 1 / 29, 30),
}

# (offset, spacing) of the stamps closer together than the knot tolerance.
TIME_STAMPS = [STAMPED[name][:2]
               for name in ("epoch 100 Hz", "epoch 1 Hz", "boot 20 kHz", "day 100 kHz")]


def time_stamps(offset, spacing, count=300):
    """(x, s): `count` stamps from `offset` on, and the same stamps less the offset (exact),
    on which SciPy fits and evaluates the same curves."""
    x = offset + spacing * np.arange(count)
    return x, x - offset


def stamped_curve(name, p):
    """(U, P, B): SciPy's interpolant of degree p through the data of STAMPED[name], its knots,
    coefficients and the BSpline itself, the reference."""
    off, h, count = STAMPED[name]
    B = make_interp_spline(off + h * np.arange(count), np.sin(0.3 * np.arange(count)), k=p)
    return B.t, B.c, B


ROUNDING_ULPS = 4


def left_limit(B, x, nu=0):
    """Order nu of SciPy's spline B as x is reached from below: its piece on the last span that
    ends at or above x, evaluated at x (B itself takes the span that starts at a knot x)."""
    t, c, k = B.t, B.c, B.k
    i = min(max(int(np.searchsorted(t, x, side="left")) - 1, k), len(c) - 1)
    return BSpline(t[i - k:i + k + 2], c[i - k:i + 1], k)(x, nu)


def new_knot_places(U, u):
    """Where a cut or a new knot at u (strictly inside the domain of the ascending knots U) may
    go, as (value, k, s): the knot's value, the span k that holds it and its exact copies s.
    At u itself; or onto the nearest knot v, as v, rounding of it: only onto v where u lies a
    few ulps from it (rounding at any offset), only at u beyond the knot tolerance or beyond a
    thousandth of the narrower span beside v, and either way in between, where the band of
    rounding shrinks with the spans."""
    def place(x):
        k = int(np.searchsorted(U, x, side="right")) - 1
        return x, k, int(np.sum(U == x))
    distinct = np.unique(U)
    inner = distinct[1:-1]
    if not len(inner):
        return [place(u)]
    i = int(np.argmin(np.abs(inner - u)))
    v = float(inner[i])
    d = abs(v - u)
    if d == 0 or d <= ROUNDING_ULPS * np.spacing(v):
        return [place(v)]
    beside = min(distinct[i + 1] - distinct[i], distinct[i + 2] - distinct[i + 1])
    return [place(u)] if d > min(knot_tol(u, v), 1e-3 * beside) else [place(u), place(v)]


def cut_points(U, p, knots=3):
    """Parameters to cut or insert at, all farther than the knot tolerance from both ends:
    `knots` interior knots around the middle, one ulp, half a tolerance and a tolerance either
    side of each, and the middle of the span after each."""
    inner = np.unique(U[p + 1:-p - 1])
    first = max(len(inner) // 2 - knots // 2, 0)
    k, after = inner[first:first + knots], np.append(inner, U[-1])[first + 1:first + knots + 1]
    tol = np.maximum(1e-9 * np.abs(k), 1e-13)
    x = np.concatenate([k, np.nextafter(k, -np.inf), np.nextafter(k, np.inf), k - tol / 2,
                        k + tol / 2, k - tol, k + tol, k + (after - k) / 2])
    ends = np.array([knot_tol(U[0], v) for v in x]), np.array([knot_tol(U[-1], v) for v in x])
    return np.unique(x[(x - U[0] > ends[0]) & (U[-1] - x > ends[1])])


@st.composite
def spaced_data(draw, least=2, most=12):
    """(x, f): strictly increasing parameters at an offset of 0, 1e5 or 1.7e9 s whose gaps
    span twenty orders of magnitude (neighbours far closer than the others among them), on a
    domain longer than the knot tolerance, and values in [-10, 10]."""
    count = draw(st.integers(least, most))
    offset = draw(st.sampled_from([0.0, 1e5, 1.7e9]))
    gaps = 10.0 ** np.array(draw(st.lists(st.floats(-16, 2), min_size=count - 1,
                                          max_size=count - 1)))
    x = offset + np.concatenate([[0.0], np.cumsum(gaps)])
    assume(np.all(np.diff(x) > 0) and x[-1] - x[0] > 1e-9 * abs(x[-1]) + 1e-13)
    f = np.array(draw(st.lists(st.floats(-10, 10), min_size=count, max_size=count)))
    return x, f


def data_scale(f, derivatives, x):
    """What a fit's miss at its data is measured against: the largest value, and each
    derivative of order r times the domain's length to the r-th power."""
    length = x[-1] - x[0]
    return max([np.max(np.abs(f)), 1.0] +
               [abs(d) * length ** r for ds in derivatives for r, d in enumerate(ds, 1)])

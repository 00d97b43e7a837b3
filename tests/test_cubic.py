"""Cubic interpolation with end slopes (cdsplint) and the core's tridiagonal solve."""

import ctypes

import numpy as np
import pytest
from scipy.interpolate import make_interp_spline

from core import LIB, arr, ip
from pyzuvo import curvekit as ck

INFO = "the algorithm failed with 'info' value: "


def _run(xp, fp, dy=None):
    xp, fp = np.asarray(xp, float), np.asarray(fp, float)
    U, P = np.empty(len(xp) + 6), np.empty(len(xp) + 2)
    if dy is None:
        ck.cdsplint(xp, fp, U, P)
    else:
        ck.cdsplint(xp, fp, U, P, dy=dy)
    return U, P


@pytest.mark.parametrize(
    "xp, fp, dy, P_expected",
    [
        ([0, 1, 2, 3], [0, 1, 2, 3], (1.0, 1.0), [0, 1 / 3, 1, 2, 8 / 3, 3]),
        ([0, 1, 2, 3, 4], [0, 1, 4, 9, 16], (0.0, 8.0), [0, 0, 2 / 3, 11 / 3, 26 / 3, 40 / 3, 16]),
    ],
)
def test_worked_examples(xp, fp, dy, P_expected):
    U, P = _run(xp, fp, dy)
    np.testing.assert_array_equal(U, [xp[0]] * 3 + list(xp) + [xp[-1]] * 3)
    np.testing.assert_allclose(P, P_expected, atol=1e-13)


@pytest.mark.parametrize("dy", [None, (0.0, 0.0), (2.5, -1.25)])
@pytest.mark.parametrize("npts", [4, 5, 11])
def test_against_scipy(npts, dy):
    rng = np.random.default_rng(npts)
    xp = np.cumsum(rng.uniform(0.1, 1.0, npts))
    fp = rng.normal(size=npts)
    U, P = _run(xp, fp, dy)
    d0, d1 = dy or (0.0, 0.0)
    ref = make_interp_spline(xp, fp, k=3, bc_type=([(1, d0)], [(1, d1)]), t=U)
    np.testing.assert_allclose(P, ref.c, atol=1e-11)
    # the curve passes through the data with the given end slopes
    np.testing.assert_allclose(ref(xp), fp, atol=1e-11)
    np.testing.assert_allclose([ref(xp[0], 1), ref(xp[-1], 1)], [d0, d1], atol=1e-10)
    if dy is None:
        assert P[1] == P[0] and P[-2] == P[-1]


@pytest.mark.parametrize("xp, fp", [
    ([0, 1e-12, 1, 2, 3], lambda x: 2 * x),  # below the tolerance's floor, on a line
    ([0, 1, np.nextafter(1, 2), 2, 3], lambda x: x),  # one ulp apart on a line
    ([1.7e9, 1.7e9 + 0.01, 1.7e9 + 0.02, 1.7e9 + 1, 1.7e9 + 2], lambda x: np.cos(x - 1.7e9)),
])
def test_distinct_parameters_however_close(xp, fp):
    """Neighbours closer than the knot tolerance are distinct knots with a span each: where
    the data follow a curve across them, the solve is SciPy's on the same knots."""
    xp = np.array(xp)
    fp = fp(xp)
    U, P = _run(xp, fp, (0.5, -1.0))
    np.testing.assert_array_equal(U, np.r_[[xp[0]] * 3, xp, [xp[-1]] * 3])
    ref = make_interp_spline(xp - xp[0], fp, k=3, t=U - xp[0], bc_type=([(1, 0.5)], [(1, -1.0)]))
    np.testing.assert_allclose(P, ref.c, rtol=1e-12, atol=1e-12)


@pytest.mark.parametrize("offset", [0.0, 1e5])
@pytest.mark.parametrize("xp, fp", [
    ([0, 5e-14, 1, 2, 3, 4], [0, 1, 0, 1, 0, 1]),  # control points of 1e13 miss x = 1 by 4e-4
    ([0, 1e-300, 1, 2], [1, 0, 1, 0]),
    ([0, 1, 1 + 2.0 ** -30, 2, 3], [0, 1, -1, 0, 1]),
    ([0, 1, 2, 3, 4, 4 + 2.0 ** -33, 5], [0, 0, 0, 0, 0, 1, 0]),
])
def test_singular_in_floating_point_is_refused(offset, xp, fp):
    """Neighbours so close against their data that the solution is lost in rounding: refused
    as a zero denominator, at whatever offset the data sit, with `U` and `P` unchanged."""
    xp = np.array(xp, float) + offset
    if not np.all(np.diff(xp) > 0):
        return  # the pair does not survive the offset
    U, P = np.full(len(xp) + 6, -7.0), np.full(len(xp) + 2, -7.0)
    with pytest.raises(ZeroDivisionError, match="^float division by zero$"):
        ck.cdsplint(xp, np.array(fp, float), U, P, (0.5, 0.0))
    assert np.all(U == -7.0) and np.all(P == -7.0)


@pytest.mark.parametrize(
    "xp, fp, U_len, P_len, exc, match",
    [
        ([0, 1, 2], [0, 1, 2], 9, 5, ValueError, INFO + "-1$"),
        ([], [], 6, 2, ValueError, INFO + "-1$"),
        ([3, 2, 1, 0], [0, 1, 2, 3], 10, 6, ValueError, INFO + "-3$"),
        ([np.nan, 1, 2, 3], [0, 1, 2, 3], 10, 6, ValueError, INFO + "-3$"),
        ([0, 1, 1, 2, 3], [0, 1, 2, 3, 4], 11, 7, ZeroDivisionError, "float division by zero"),
        ([0, 0, 1, 2, 3], [0, 1, 2, 3, 4], 11, 7, ZeroDivisionError, "float division by zero"),
        ([0, 1, 2, 3, 3], [0, 1, 2, 3, 4], 11, 7, ZeroDivisionError, "float division by zero"),
        ([0, 1, np.nan, 3], [0, 1, 2, 3], 10, 6, ValueError, INFO + "-3$"),
        ([-np.inf, 0.5, 0.8, 1], [0, 1, 2, 3], 10, 6, ValueError, INFO + "-3$"),
        ([0, 0.5, 0.8, np.inf], [0, 1, 2, 3], 10, 6, ValueError, INFO + "-3$"),
        ([2, 2, 2, 2], [0, 1, 2, 3], 10, 6, ValueError, INFO + "-3$"),  # no domain
        # neighbours out of order within the knot tolerance: read in order, one knot
        ([0, 1, 1 - 1e-12, 2], [0, 1, 2, 3], 10, 6, ZeroDivisionError, "float division by zero"),
        ([0, 1, 2 + 1e-12, 2], [0, 1, 2, 3], 10, 6, ZeroDivisionError, "float division by zero"),
        ([0, 1, 2, 3], [0, 1, 2], 10, 6, AssertionError, "xp and fp must have same dimension"),
        ([0, 1, 2, 3], [0, 1, 2], 10, 5, AssertionError, "xp and fp must have same dimension"),
        ([0, 1, 2, 3], [0, 1, 2, 3], 10, 5, AssertionError, "P dimension must be: len\\(xp\\) \\+ 2"),
        ([0, 1, 2, 3], [0, 1, 2, 3], 9, 6, ValueError, "'U' is too short: needs 10 values, has 9"),
    ],
)
def test_refusals_write_nothing(xp, fp, U_len, P_len, exc, match):
    U, P = np.full(U_len, -7.0), np.full(P_len, -7.0)
    with pytest.raises(exc, match=match):
        ck.cdsplint(np.array(xp, float), np.array(fp, float), U, P)
    assert np.all(U == -7.0) and np.all(P == -7.0)


def test_none_arrays():
    with pytest.raises(ValueError, match=INFO + "-1$"):
        ck.cdsplint(None, None, None, np.empty(2))
    with pytest.raises(ValueError, match="'U' is too short"):
        ck.cdsplint(np.arange(4.0), np.arange(4.0), None, np.empty(6))


def test_without_assertions_memory_guards_hold(isolated):
    out = isolated(
        """
        import numpy as np
        from pyzuvo import curvekit as ck
        xp = np.arange(5.0)
        for fp, P in ((np.arange(4.0), np.empty(7)), (np.arange(5.0), np.empty(6))):
            try:
                ck.cdsplint(xp, fp, np.empty(11), P)
            except ValueError as e:
                print(e)
        # longer arrays than needed are used from the start
        P = np.full(9, -7.0)
        ck.cdsplint(xp, np.arange(6.0), np.empty(11), P)
        print(P[-2:].tolist())
        """,
        optimize=True,
    )
    assert out.splitlines() == [
        "'fp' is too short: needs 5 values, has 4",
        "'P' is too short: needs 7 values, has 6",
        "[-7.0, -7.0]",
    ]


class Array1(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("len", ctypes.c_ssize_t), ("owner", ctypes.c_void_p)]


class DyOpt(ctypes.Structure):
    _fields_ = [("count", ctypes.c_int32), ("dy", ctypes.c_double * 2)]


def _view(a):
    return Array1(a.ctypes.data, len(a), id(a))


@pytest.mark.parametrize(
    "record, slopes",
    [(None, (0.0, 0.0)), (DyOpt(0, (2.0, 3.0)), (0.0, 0.0)), (DyOpt(1, (2.0, 3.0)), (2.0, 3.0))],
)
def test_native_entry_optional_record(record, slopes):
    cap = ck._entries["cdsplint"]
    name = ctypes.pythonapi.PyCapsule_GetName
    name.restype, name.argtypes = ctypes.c_char_p, [ctypes.py_object]
    ptr = ctypes.pythonapi.PyCapsule_GetPointer
    ptr.restype, ptr.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    fn = ctypes.PYFUNCTYPE(None, Array1, Array1, Array1, Array1, ctypes.POINTER(DyOpt))(
        ptr(cap, name(cap)))
    xp, fp = np.array([0, 1, 2.5, 3, 4.0]), np.array([1, -1, 0, 2, 1.0])
    U, P = np.empty(11), np.empty(7)
    fn(_view(xp), _view(fp), _view(U), _view(P), ctypes.byref(record) if record else None)
    U2, P2 = _run(xp, fp, slopes)
    np.testing.assert_array_equal(P, P2)


# ---- the core's tridiagonal solve ----

def _solve(n, Q, U, P):
    info = ctypes.c_int(9)
    LIB.SolveTridiagonal(ip(n), arr(Q), arr(U), arr(P), ctypes.byref(info))
    return info.value


@pytest.mark.parametrize(
    "n, U, code",
    [
        (4, [0, 0, 0, 0, 1, 1, 2, 3, 3, 3, 3], 2),  # repeated interior abscissa
        (3, [0, 0, 0, 0, 0, 2, 3, 3, 3, 3], 2),  # first interior equals the start
        (2, [0, 0, 0, 0, 1, 2, 2, 2, 2], -1),
        (3, [0, 0, 0, 0, 2, 1, 3, 3, 3, 3], -3),
    ],
)
def test_core_solve_refusals_write_nothing(n, U, code):
    P = np.full(n + 3, -7.0)
    P[[0, 1, n + 1, n + 2]] = [0.0, 0.1, 0.9, 1.0]
    before = P.copy()
    assert _solve(n, np.linspace(0, 1, n + 1), np.array(U, float), P) == code
    np.testing.assert_array_equal(P, before)

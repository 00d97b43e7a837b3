"""Bezier functions: bezpev, bezpev2, bezcev, bezcev2, getbezmat, the native-only
getbmtxelement, and the core's Bernstein routines."""

import ctypes
from math import comb

import numpy as np
import pytest

from core import LIB, arr, dp, ip
from pyzuvo import curvekit as ck

INFO = "the algorithm failed with 'info' value: "
P5 = np.array([0.3, -1.0, 2.0, 0.5, 4.0, -2.5])


def _power_form(P, u):
    """Value through the Bezier matrix: power-basis coefficients M @ P."""
    p = len(P) - 1
    M = np.zeros((p + 1) ** 2)
    ck.getbezmat(p, M)
    coef = M.reshape(p + 1, p + 1) @ P
    return np.polynomial.polynomial.polyval(u, coef)


def test_bezier_values_three_ways():
    u = np.concatenate([[0.0, 1.0, 0.5], np.linspace(0.01, 0.99, 17)])
    ref = _power_form(P5, u)
    one = [ck.bezpev(x, P5) for x in u]
    two = [ck.bezpev2(x, P5) for x in u]
    np.testing.assert_allclose(one, ref, atol=1e-13)
    np.testing.assert_allclose(two, ref, atol=1e-13)
    C1, C2 = u.copy(), u.copy()
    ck.bezcev(C1, P5)
    ck.bezcev2(C2, P5)
    np.testing.assert_array_equal(C1, one)
    np.testing.assert_array_equal(C2, two)
    assert ck.bezpev(0.0, P5) == P5[0] and ck.bezpev2(1.0, P5) == P5[-1]
    assert ck.bezpev(0.5, np.array([0, 1, 0.0])) == 0.5 == ck.bezpev2(0.5, np.array([0, 1, 0.0]))
    assert ck.bezpev(0.7, np.array([4.0])) == 4.0  # degree 0


@pytest.mark.parametrize("func", [ck.bezpev, ck.bezpev2])
@pytest.mark.parametrize(
    "u, P, code",
    [(0.5, np.array([]), -2), (0.5, None, -2), (1.5, P5, -3), (-0.1, P5, -3),
     (np.nan, P5, -3), (1.5, np.array([]), -2)],
)
def test_bezpev_refusals(func, u, P, code):
    with pytest.raises(ValueError, match=INFO + str(code) + "$"):
        func(u, P)


@pytest.mark.parametrize("func", [ck.bezcev, ck.bezcev2])
@pytest.mark.parametrize(
    "C, P, code",
    [
        ([0.0, 1.2, 0.5, 1.0], P5, -3),  # interior parameter outside [0, 1], ends inside
        ([0.0, 0.5, -1e-300], P5, -3),
        ([0.2, np.nan, 0.4], P5, -3),
        ([0.2, 0.4], [], -2),
    ],
)
def test_bezcev_refusals_leave_C_unchanged(func, C, P, code):
    C = np.array(C)
    before = C.copy()
    with pytest.raises(ValueError, match=INFO + str(code) + "$"):
        func(C, np.array(P, dtype=float))
    np.testing.assert_array_equal(C, before)


@pytest.mark.parametrize("func", [ck.bezcev, ck.bezcev2])
def test_bezcev_empty_parameters(func):
    # An empty view inside a larger array: nothing around it is written.
    around = np.full(3, 0.5)
    assert func(around[1:1], P5) is None and func(None, P5) is None
    np.testing.assert_array_equal(around, 0.5)


def test_getbezmat():
    M = np.full(9, 7.0)
    ck.getbezmat(2, M)
    np.testing.assert_array_equal(M, [1, 7, 7, -2, 2, 7, 1, -2, 1])
    for p, M in ((-1, np.full(2, 7.0)), (-5, None)):
        ck.getbezmat(p, M)  # no matrix: nothing written
        assert M is None or np.all(M == 7.0)
    M = np.full(15, 7.0)
    with pytest.raises(ValueError, match="'M' is too short: needs 16 values, has 15"):
        ck.getbezmat(3, M)
    assert np.all(M == 7.0)


# ---- native entry getbmtxelement and the core routines ----

_capsule_ptr = ctypes.pythonapi.PyCapsule_GetPointer
_capsule_ptr.restype = ctypes.c_void_p
_capsule_ptr.argtypes = [ctypes.py_object, ctypes.c_char_p]
_capsule_name = ctypes.pythonapi.PyCapsule_GetName
_capsule_name.restype = ctypes.c_char_p
_capsule_name.argtypes = [ctypes.py_object]


def _entry(name, restype, *argtypes):
    cap = ck._entries[name]
    addr = _capsule_ptr(cap, _capsule_name(cap))
    return ctypes.CFUNCTYPE(restype, *argtypes)(addr)


getbmtxelement = _entry("getbmtxelement", ctypes.c_double, ctypes.c_int32, ctypes.c_int32,
                        ctypes.c_int32)


@pytest.mark.parametrize(
    "p, r, c, expected",
    [
        (3, 2, 1, -6.0),
        (3, 1, 2, 0.0),  # above the diagonal
        (3, 4, 0, 0.0),  # r > p
        (3, -1, -1, 0.0),
        (3, 2, -1, 0.0),
        (-1, 0, 0, 0.0),
        (0, 0, 0, 1.0),
        (33, 17, 4, comb(33, 17) * comb(17, 4) * -1.0),
        (40, 20, 10, comb(40, 20) * comb(20, 10) * 1.0),  # beyond int binomials
        # beyond the double range: no overflow, and no row of 2**31 ints
        (2**31 - 1, 2**30, 3, -float("inf")),
    ],
)
def test_getbmtxelement(p, r, c, expected):
    assert getbmtxelement(p, r, c) == expected
    if 0 <= c <= r <= p <= 12:
        M = np.zeros((p + 1) ** 2)
        ck.getbezmat(p, M)
        assert M[r * (p + 1) + c] == expected


def test_core_bernstein():
    B = np.full(5, 7.0)
    LIB.AllBernstein(ip(3), dp(0.25), arr(B))
    np.testing.assert_allclose(B[:4], [27 / 64, 27 / 64, 9 / 64, 1 / 64], rtol=1e-15)
    assert B[4] == 7.0
    LIB.AllBernstein(ip(-1), dp(0.25), arr(B))
    assert B[4] == 7.0 and B[0] == 27 / 64  # degree -1: nothing written
    for i in range(4):
        out, info = ctypes.c_double(7.0), ctypes.c_int(9)
        LIB.Bernstein(ip(i), ip(3), dp(0.25), ctypes.byref(out), ctypes.byref(info))
        assert info.value == 0 and abs(out.value - B[i]) < 1e-16
    for i, n, u, code in ((4, 3, 0.5, -1), (-1, 3, 0.5, -1), (0, -1, 0.5, -1), (1, 3, -0.1, -3)):
        out, info = ctypes.c_double(7.0), ctypes.c_int(9)
        LIB.Bernstein(ip(i), ip(n), dp(u), ctypes.byref(out), ctypes.byref(info))
        assert info.value == code and out.value == 7.0


"""ctypes access to the numerical core routines exported by the curvekit module."""

import ctypes

import numpy as np

from pyzuvo import curvekit

LIB = ctypes.CDLL(curvekit.__file__)

INT_P = ctypes.POINTER(ctypes.c_int)
DBL_P = ctypes.POINTER(ctypes.c_double)


def ip(v):
    """Pointer to a C int holding v."""
    return ctypes.byref(ctypes.c_int(v))


def dp(v):
    """Pointer to a C double holding v."""
    return ctypes.byref(ctypes.c_double(v))


def arr(a):
    """Pointer to the data of a float64 array (kept alive by the caller)."""
    return a.ctypes.data_as(DBL_P)


def find_span(n, p, u, U):
    U = np.ascontiguousarray(U, dtype=float)
    return LIB.FindSpan(ip(n), ip(p), dp(u), arr(U))


def find_span_mult(n, p, u, U):
    U = np.ascontiguousarray(U, dtype=float)
    k, s = ctypes.c_int(), ctypes.c_int()
    LIB.FindSpanMult(ip(n), ip(p), dp(u), arr(U), ctypes.byref(k), ctypes.byref(s))
    return k.value, s.value


def one_basis_fun(p, U, i, u):
    U = np.ascontiguousarray(U, dtype=float)
    N = np.zeros(p + 1)
    out = ctypes.c_double()
    LIB.OneBasisFun(ip(p), ip(len(U) - 1), arr(U), ip(i), dp(u), arr(N), ctypes.byref(out))
    return out.value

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


def basis_funs(i, u, p, U):
    """The native BasisFuns of span i at u, given U without its length."""
    U = np.ascontiguousarray(U, dtype=float)
    N, left, right = np.zeros(p + 1), np.zeros(p + 1), np.zeros(p + 1)
    LIB.BasisFuns(ip(i), dp(u), ip(p), arr(U), arr(left), arr(right), arr(N))
    return N


def ders_basis_funs(i, u, p, n, U):
    """The native DersBasisFuns of span i at u, orders 0 .. n, rows of width p + 1."""
    U = np.ascontiguousarray(U, dtype=float)
    w = p + 1
    ndu, a, left, right = np.zeros(w * w), np.zeros(2 * w), np.zeros(w), np.zeros(w)
    ders = np.zeros((n + 1) * w)
    LIB.DersBasisFuns(ip(i), dp(u), ip(p), ip(n), arr(U), arr(ndu), arr(a), arr(left),
                      arr(right), arr(ders))
    return ders.reshape(n + 1, w)

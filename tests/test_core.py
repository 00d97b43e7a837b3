"""Core routines called directly: span search, basis functions and binomials, including the
inputs that used to hang or misplace parameters."""

import functools
import math
from fractions import Fraction

import numpy as np
import pytest
from scipy.interpolate import BSpline

from pyzuvo import curvekit as ck

from core import LIB, basis_funs, ders_basis_funs, find_span, find_span_mult, one_basis_fun
from splines import read_in_order

U2 = [0, 0, 0, 1, 1, 2, 2, 2]  # p = 2, n = 4, double interior knot

EXPORTED = ["Bin", "ValidKnotVector", "FindSpan", "FindSpanMult", "BasisFuns", "OneBasisFun",
            "DersBasisFuns", "CurvePoint", "CurveEval", "CurveDerivsAlg1", "CurveDerivsEval",
            "CurveDerivCptsAlg1", "CurveDerivCptsAlg2", "CurveAntiDerivCpts",
            "EquallySpaced", "AveragingAlg1", "AveragingAlg2", "AveragingAlg3",
            "KnotsEvalL2Approx", "AveragingCpts", "IncreaseMultByOne", "SolveTridiagonal",
            "GetBezierMatrixElement", "GetBezierMatrix", "Bernstein", "AllBernstein",
            "PointOnBezierCurve", "deCasteljau1", "BezierCurveEval", "BezierCurveEval2"]


@pytest.mark.parametrize("name", EXPORTED)
def test_core_routines_are_exported(name):
    assert hasattr(LIB, name)


@pytest.mark.parametrize("u, expected", [
    (0.0, (2, 3)), (0.5, (2, 0)), (1.0, (4, 2)), (1 - 1e-12, (4, 2)), (1.5, (4, 0)),
    (2.0, (4, 0)), (-1e-14, (2, 3)), (2 + 1e-12, (4, 0)),
])
def test_find_span_mult_table(u, expected):
    assert find_span_mult(4, 2, u, U2) == expected


@pytest.mark.parametrize("n, p, u, expected", [
    (4, 2, -5.0, 2),          # below the domain
    (4, 2, 7.0, 4),           # above the domain
    (4, 2, math.nan, 2),      # NaN
    (4, 2, -math.inf, 2),
    (4, 2, math.inf, 4),
    (1, 2, 0.5, 2),           # too few control points for the degree
])
def test_find_span_ends_outside_its_precondition(n, p, u, expected):
    assert find_span(n, p, u, U2) == expected


def test_find_span_at_last_knot_takes_last_span_of_positive_length():
    # p = 1 with the last interior knot equal to the end: span n has zero length
    assert find_span(2, 1, 1.0, [0, 0, 1, 1, 1]) == 1


@pytest.mark.parametrize("n, k, expected", [
    (5, 2, 10), (3, 5, 0), (0, 0, 1), (-1, 0, 1), (6, 3, 20), (5, -1, 0), (-3, -1, 0),
    (33, 16, 1166803110), (34, 17, 2147483647), (40, 1, 40),
    (40, 39, 40), (60, 3, 34220), (2**31 - 1, 2**31 - 2, 2**31 - 1), (2**31 - 1, 5, 2**31 - 1),
])
def test_bin(n, k, expected):
    assert LIB.Bin(n, k) == expected


def test_bin_matches_exact_values_where_they_fit():
    for n in range(0, 70):
        for k in range(0, n + 1):
            assert LIB.Bin(n, k) == min(math.comb(n, k), 2**31 - 1)


@pytest.mark.parametrize("eps", [-1e-14, -1e-11, 0.0, 1e-11])
def test_one_basis_fun_partition_of_unity_around_interior_knots(eps):
    # double interior knot at 1 and single knot at 2, degree 2
    p, U = 2, [0, 0, 0, 1, 1, 2, 3, 3, 3]
    n = len(U) - p - 2
    for knot in (1.0, 2.0):
        u = knot + eps
        values = [one_basis_fun(p, U, i, u) for i in range(n + 1)]
        assert sum(values) == pytest.approx(1.0, abs=1e-9)
        ref = BSpline.design_matrix([min(max(u, 0), 3)], np.array(U, float), p).toarray()[0]
        np.testing.assert_allclose(values, ref, atol=1e-9)


def test_one_basis_fun_worked_values():
    assert [one_basis_fun(2, U2, i, 0.5) for i in range(5)] == pytest.approx([0.25, 0.5, 0.25, 0, 0])
    assert [one_basis_fun(2, U2, i, 1.0) for i in range(5)] == [0, 0, 1, 0, 0]
    assert [one_basis_fun(2, U2, i, 2.0) for i in range(5)] == [0, 0, 0, 0, 1]


def valid_knot_vector(n, p, U):
    from core import arr, ip
    U = np.ascontiguousarray(U, dtype=float)
    return LIB.ValidKnotVector(ip(n), ip(p), arr(U))


@pytest.mark.parametrize("where", [4, 9, 17, 30])
@pytest.mark.parametrize("dip, expected", [(1e-12, 0), (0.1, 1), (0.0, 0)])
def test_valid_knot_vector_order_test(where, dip, expected):
    p = 2
    U = np.concatenate([[0.0] * 3, np.arange(1.0, 34.0), [34.0] * 3])
    U[where] = U[where - 1] - dip  # a pair out of exact order by `dip`
    n = len(U) - p - 2
    assert valid_knot_vector(n, p, U) == expected


def test_valid_knot_vector_worked_examples():
    assert valid_knot_vector(4, 2, [0, 0, 0, 1, 1, 2, 2, 2]) == 0
    assert valid_knot_vector(2, 1, [0, 0.1, 0.5, 1, 1]) == 1
    assert valid_knot_vector(4, 1, [0, 0, 1, 1, 1, 2, 2]) == 0  # interior run of p + 2


def test_valid_knot_vector_finds_a_descent_at_every_position():
    # every vector length and every position of a single descent, around the step sizes
    # of the vectorised order pass
    for count in range(2, 40):
        U = np.arange(count, dtype=float)
        assert valid_knot_vector(count - 2, 0, U) == 0
        for where in range(1, count):
            V = U.copy()
            V[where] = V[where - 1] - 0.5
            assert valid_knot_vector(count - 2, 0, V) == 1, (count, where)


def test_one_basis_fun_just_below_the_start_of_its_support():
    # evaluated where the span search places the parameter: exactly 0.0 at an ordinary knot,
    # 1.0 where the knot starts a run of p + 1 (a break)
    assert one_basis_fun(2, U2, 3, 1 - 1e-12) == 0.0
    assert one_basis_fun(1, [0, 0, 1, 1, 2, 2], 2, 1 - 1e-12) == 1.0
    assert one_basis_fun(1, [0, 0, 1, 1, 2, 2], 1, 1 - 1e-12) == 0.0


def exact_basis_derivatives(span, u, p, K):
    """Row k: the k-th derivatives at u of the basis functions of degree p that are not zero
    on the span, computed exactly (fractions) by the recursion on the knots K from degree 0,
    whose one function that is 1 is the span's (0/0 taken as 0)."""
    K, u = [Fraction(v) for v in K], Fraction(u)

    def ratio(a, b):
        return a / b if b else Fraction(0)

    @functools.cache
    def N(i, q, k):  # the k-th derivative of the i-th function of degree q
        if q == 0:
            return Fraction(int(k == 0 and i == span))
        if k == 0:
            return (ratio(u - K[i], K[i + q] - K[i]) * N(i, q - 1, 0)
                    + ratio(K[i + q + 1] - u, K[i + q + 1] - K[i + 1]) * N(i + 1, q - 1, 0))
        return q * (ratio(N(i, q - 1, k - 1), K[i + q] - K[i])
                    - ratio(N(i + 1, q - 1, k - 1), K[i + q + 1] - K[i + 1]))

    return np.array([[float(N(i, p, k)) for i in range(span - p, span + 1)]
                     for k in range(p + 1)])


@pytest.mark.parametrize("p, U, span, u", [
    # a knot before the window above the window's first knot, the window itself in order
    (1, [0, 0, 1, 1 - 9e-10, 1 + 1e-8, 2, 2], 3, 1 + 5e-9),
    # the largest knot several places before the window, a dip between
    (2, [0, 0, 0, 1, 1 - 6e-10, 1 - 8e-10, 1 - 7e-10, 1 + 2e-8, 3, 3, 3], 6, 1 + 1e-8),
    # out of order inside the window only
    (3, [0, 0, 0, 0, 1, 2, 2 - 5e-10, 2 + 1e-9, 3, 4, 4, 4, 4], 6, 2 + 5e-10),
    # in order: read as given
    (3, [0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4], 5, 2.5),
])
def test_native_basis_functions_read_the_knots_as_the_evaluation_does(p, U, span, u):
    U = np.array(U, dtype=float)
    exact = exact_basis_derivatives(span, u, p, read_in_order(U))
    N = np.zeros(p + 1)
    ck.bfunspev(u, span, U, p, N)
    np.testing.assert_allclose(N, exact[0], rtol=1e-12, atol=1e-15)
    assert np.array_equal(basis_funs(span, u, p, U), N)
    nders = np.zeros((p + 1, p + 1))
    ck.dbfunspev(u, span, U, p, p, nders)
    for k in range(p + 1):
        np.testing.assert_allclose(nders[k], exact[k], rtol=1e-9,
                                   atol=1e-12 * np.abs(exact[k]).max(), err_msg=str(k))
    assert np.array_equal(ders_basis_funs(span, u, p, p, U), nders)
    assert ck.splpev(u, U, np.arange(len(U) - p - 1.0) ** 2, p) == pytest.approx(
        N @ (np.arange(span - p, span + 1.0) ** 2), abs=1e-12)

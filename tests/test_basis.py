"""Span search and basis functions: findspan, findspanmult, bfunpev, bfuncev, bfunspev,
dbfunspev."""

import numpy as np
import pytest
from scipy.interpolate import BSpline

from pyzuvo import curvekit as ck

U8 = np.array([0, 0, 0, 1, 1, 2, 2, 2.0])
INFO = "the algorithm failed with 'info' value: "


@pytest.mark.parametrize(
    "u, span, mult",
    [
        (0.0, 2, 3),
        (0.5, 2, 0),
        (1.0, 4, 2),
        (1 - 1e-12, 4, 2),  # within tolerance below a knot: the span that starts there
        (1.5, 4, 0),
        (2.0, 4, 0),
        (-1e-14, 2, 3),
        (2 + 1e-12, 4, 0),
    ],
)
def test_findspan_findspanmult(u, span, mult):
    assert ck.findspan(2, u, U8) == span
    assert ck.findspanmult(2, u, U8) == (span, mult)


@pytest.mark.parametrize(
    "p, U, code",
    [
        (-1, U8, -1),
        (2, np.array([0, 0, 1, 1.0]), -3),  # n = 0 < p: too few knots
        (3, np.array([0, 0, 0, 0.0]), -3),  # n = -1: a passing knot test, still no span
        (2, np.array([0, 0.5, 0, 1, 1, 2, 2, 2.0]), -3),
        (0, np.array([]), -3),
        (1, None, -3),
    ],
)
@pytest.mark.parametrize("func", [ck.findspan, ck.findspanmult])
def test_span_refusals(func, p, U, code):
    with pytest.raises(ValueError, match=INFO + str(code) + "$"):
        func(p, 0.5, U)


def test_findspan_ends_for_any_parameter():
    U = np.array([0, 0, 1, 2, 3, 3.0])
    assert [ck.findspan(1, u, U) for u in (-5.0, 99.0, np.nan)] == [1, 3, 1]
    assert all(1 <= ck.findspan(1, u, U) <= 3 for u in (np.inf, -np.inf))


# Knot vectors with simple and double interior knots, to compare with SciPy.
CASES = [
    (0, np.array([0, 1, 2.5, 3, 4.0])),
    (1, np.array([0, 0, 0.5, 1.5, 1.5, 3, 3.0])),
    (2, np.array([0, 0, 0, 1, 1, 2, 3.5, 4, 4, 4.0])),
    (3, np.array([0, 0, 0, 0, 0.3, 1, 1, 2, 2, 2, 2.0])),
    (4, np.array([0.0] * 5 + [1, 2, 3] + [5.0] * 5)),
]


def _sample_points(U):
    inner = np.unique(U[(U > U[0]) & (U < U[-1])])
    pts = [U[0], U[-1], (U[0] + U[-1]) / 2]
    for k in inner:
        pts += [k - 1e-7, k, k + 1e-7]
    return np.array(pts)


@pytest.mark.parametrize("p, U", CASES)
def test_basis_functions_against_scipy(p, U):
    n = len(U) - p - 2
    x = _sample_points(U)
    ref = BSpline.design_matrix(x, U, p).toarray()
    for u, row in zip(x, ref):
        # every single function
        np.testing.assert_allclose([ck.bfunpev(u, i, U, p) for i in range(n + 1)], row,
                                   atol=1e-12)
        # the p + 1 nonzero ones on the span, and their sum
        span = ck.findspan(p, u, U)
        N = np.empty(p + 1)
        ck.bfunspev(u, span, U, p, N)
        np.testing.assert_allclose(N, row[span - p:span + 1], atol=1e-12)
        assert abs(N.sum() - 1) < 1e-13
    # bfuncev in place equals bfunpev at the same parameters
    for i in range(n + 1):
        C = x.copy()
        ck.bfuncev(C, i, U, p)
        np.testing.assert_array_equal(C, [ck.bfunpev(u, i, U, p) for u in x])


@pytest.mark.parametrize("p, U", CASES[1:])
def test_basis_derivatives_against_scipy(p, U):
    n = len(U) - p - 2
    basis = [BSpline(U, np.eye(n + 1)[i], p) for i in range(n + 1)]
    k = p + 2  # orders above the degree are zero rows
    for u in _sample_points(U):
        span = ck.findspan(p, u, U)
        nders = np.full((k + 2, p + 1), -7.0)
        ck.dbfunspev(u, span, U, p, k, nders)
        for r in range(p + 1):
            ref = np.array([b(u, nu=r) for b in basis])
            np.testing.assert_allclose(nders[r], ref[span - p:span + 1],
                                       atol=1e-9 * max(1, np.abs(ref).max()))
        assert np.all(nders[p + 1:k + 1] == 0.0)
        assert np.all(nders[k + 1] == -7.0)  # beyond row k: untouched
        assert np.allclose(nders[1:k + 1].sum(axis=1), 0.0, atol=1e-9)


def test_dbfunspev_order_zero_writes_row_zero_only():
    U = CASES[3][1]
    N = np.empty(4)
    ck.bfunspev(0.7, 4, U, 3, N)
    nders = np.full((3, 4), -7.0)
    ck.dbfunspev(0.7, 4, U, 3, 0, nders)
    np.testing.assert_allclose(nders[0], N, rtol=1e-15)
    assert np.all(nders[1:] == -7.0)


def test_bfunpev_ends_and_outside_support():
    U = CASES[2][1]
    p, last = 2, len(U) - 4
    assert ck.bfunpev(U[0], 0, U, p) == 1.0
    assert ck.bfunpev(U[-1], last, U, p) == 1.0
    assert ck.bfunpev(0.99, 4, U, p) == 0.0  # u < U[4]
    # within the tolerance below U[5] = 2, in the span that holds it: the function's own value
    x = 2.0 - 1e-12
    assert ck.bfunpev(x, 2, U, p) == pytest.approx(BSpline.basis_element(U[2:6], False)(x), abs=1e-30)
    assert ck.bfunpev(x, 2, U, p) > 0.0
    # outside the domain beyond the tolerance every function is 0; within it, the end's value
    for u, i, v in [(-5.0, 0, 0.0), (-1e-9, 0, 0.0), (U[-1] + 1.0, last, 0.0), (-1e-14, 0, 1.0),
                    (U[-1] + 1e-14, last, 1.0)]:
        assert ck.bfunpev(u, i, U, p) == v
    C = np.array([])
    ck.bfuncev(C, 0, U, p)  # empty: nothing to do


UZ = np.array([0, 0, 0, .5, .5, .5, 1, 1, 1.])   # span 3 has zero length
UR = np.array([0, 0, 0, 1, .5, 2, 2, 2.])        # out of order next to span 2


@pytest.mark.parametrize(
    "call, match",
    [
        (lambda a: ck.bfunpev(0.5, 0, U8, -1), "'p' must be non-negative: -1"),
        (lambda a: ck.bfunpev(0.5, 5, U8, 2), "'span' out of range: 5"),
        (lambda a: ck.bfunpev(0.5, -1, U8, 2), "'span' out of range: -1"),
        (lambda a: ck.bfunpev(0.5, 0, np.zeros(3), 2), "'span' out of range: 0"),
        (lambda a: ck.bfunpev(0.5, 0, None, 0), "'span' out of range: 0"),
        (lambda a: ck.bfuncev(a, 5, U8, 2), "'span' out of range"),
        (lambda a: ck.bfuncev(a, 0, U8, -1), "'p'"),
        (lambda a: ck.bfunspev(0.5, 1, U8, 2, a), "'span' out of range: 1"),
        (lambda a: ck.bfunspev(0.5, 5, U8, 2, a), "'span' out of range: 5"),
        (lambda a: ck.bfunspev(0.5, 0, U8, -1, a), "'p'"),
        (lambda a: ck.bfunspev(0.5, 2, U8, 2, a[:2]), "'N' is too short: needs 3 values, has 2"),
        (lambda a: ck.bfunspev(0.5, 2, U8, 2, None), "'N' is too short"),
        (lambda a: ck.dbfunspev(0.5, 5, U8, 2, 1, a.reshape(2, 3)), "'span' out of range"),
        (lambda a: ck.dbfunspev(0.5, 2, U8, -1, 1, a.reshape(2, 3)), "'p'"),
        (lambda a: ck.dbfunspev(0.5, 2, U8, 2, -1, a.reshape(2, 3)), "'k' must be non-negative"),
        (lambda a: ck.dbfunspev(0.5, 2, U8, 2, 2, a.reshape(2, 3)), "'nders' is too short"),
        (lambda a: ck.dbfunspev(0.5, 2, U8, 2, 1, a.reshape(3, 2)),
         "'nders' must have p \\+ 1 = 3 columns, not 2"),
        (lambda a: ck.dbfunspev(0.5, 2, U8, 2, 0, None), "'nders' must have"),
    ],
)
def test_basis_refusals(call, match):
    a = np.full(6, -7.0)
    with pytest.raises(ValueError, match=match):
        call(a)
    assert np.all(a == -7.0)


@pytest.mark.parametrize("u, span, U, p", [
    (0.5, 3, UZ, 2),                       # a span of zero length
    (0.5, 2, UR, 2),                       # knots out of order next to the span
    (0.5, 0, np.array([1.0, 0.0]), 0),
])
def test_basis_rows_stay_convex_on_spans_of_zero_length_or_out_of_order(u, span, U, p):
    # The knots are read in order and u is taken into the span: the row is non-negative and
    # sums to one, and the derivative row of order 0 is the same row.
    N = np.empty(p + 1)
    ck.bfunspev(u, span, U, p, N)
    assert np.all(N >= 0.0) and abs(N.sum() - 1.0) < 1e-15
    nders = np.empty((2, p + 1))
    ck.dbfunspev(u, span, U, p, 1, nders)
    np.testing.assert_array_equal(nders[0], N)
    assert np.all(np.isfinite(nders))


def test_native_entries_published():
    assert {"findspan", "findspanmult", "bfunpev", "bfuncev", "bfunspev",
            "dbfunspev"} <= set(ck._entries)

"""Knot insertion, refinement, removal and degree elevation."""

import ctypes
import itertools

import numpy as np
import pytest
from scipy.interpolate import BSpline, insert

from pyzuvo import curvekit as ck, trajforge as tf
import core
from hypothesis import assume, given, settings, strategies as st
from splines import (STAMPED, TolOpt, arr, assert_in_hull, assert_refused, cut_points,
                     inner_points, native, new_knot_places, random_curve, read_in_order,
                     stamped_curve, tolerance_knots, tolerance_parameters, values, view)

U0, P0 = arr(0, 0, 0, 1, 2, 2, 2), arr(0, 1, 2, 3)  # a degree-2 curve
U05, P05 = arr(0, 0, 0, 0.5, 1, 2, 2, 2), arr(0, 0.5, 1.25, 2, 3)  # the same with 0.5 inserted


def info(code):
    return rf"the algorithm failed with 'info' value: {code}$"


@pytest.mark.parametrize(
    "u, r, UQ, Q",
    [
        (0.5, 1, [0, 0, 0, 0.5, 1, 2, 2, 2], [0, 0.5, 1.25, 2, 3]),
        (1.0, 1, [0, 0, 0, 1, 1, 2, 2, 2], [0, 1, 1.5, 2, 3]),
        (0.5, 2, [0, 0, 0, 0.5, 0.5, 1, 2, 2, 2], [0, 0.5, 0.875, 1.25, 2, 3]),
    ],
)
def test_splkins_examples(u, r, UQ, Q):
    outU, outQ = np.full(len(UQ), -9.0), np.full(len(Q), -9.0)
    assert ck.splkins(U0, P0, 2, u, r, outU, outQ) is None
    np.testing.assert_allclose(outU, UQ)
    np.testing.assert_allclose(outQ, Q)


def test_splkref_example():
    Ubar, Q = np.zeros(10), np.zeros(7)
    ck.splkref(U0, P0, 2, arr(0.5, 1, 1.5), Ubar, Q)
    np.testing.assert_allclose(Ubar, [0, 0, 0, 0.5, 1, 1, 1.5, 2, 2, 2])
    np.testing.assert_allclose(Q, [0, 0.5, 1.25, 1.5, 1.75, 2.5, 3])


@pytest.mark.parametrize(
    "call, U, P, result, U_new, P_new",
    [
        (lambda U, P: ck.splkrem(U, P, 2, 0.5, 1), U05, P05, 1, [0, 0, 0, 1, 2, 2, 2], [0, 1, 2, 3]),
        (lambda U, P: ck.splkrem(U, P, 2, 1.0, 1, 0.5), U0, P0, 0, U0, P0),
        (lambda U, P: ck.splkrem(U, P, 2, 1.0, 1, tol=0.5), U0, P0, 0, U0, P0),
        (lambda U, P: ck.splkrem_notol(U, P, 2, 1.0, 1), U0, P0, 1, [0, 0, 0, 2, 2, 2], [0, 1, 3]),
        (lambda U, P: ck.getbndrem(U, P, 2, 1.0), U0, P0, 1.0, U0, P0),
        (lambda U, P: ck.getbndrem(U, P, 2, 0.5), U05, P05, 0.0, U05, P05),
        (lambda U, P: ck.splkrem(U, P, 2, 1.0, 2), arr(0, 0, 0, 1, 1, 2, 2, 2),
         arr(0, 0.5, 1.5, 2.5, 4), 2, [0, 0, 0, 2, 2, 2], [0, 1, 4]),
        (lambda U, P: ck.splksrem(U, P, 2), arr(0, 0, 0, 0.5, 1, 1.5, 2, 2, 2),
         arr(0, 0.25, 1, 2, 3.25, 4), 3, [0, 0, 0, 2, 2, 2], [0, 1, 4]),
        (lambda U, P: ck.splksrem(U, P, 2), arr(0, 0, 0, 2, 2, 2), arr(0, 1, 4), 0,
         [0, 0, 0, 2, 2, 2], [0, 1, 4]),
    ],
)
def test_removal_examples(call, U, P, result, U_new, P_new):
    U, P = U.copy(), P.copy()
    assert call(U, P) == pytest.approx(result, abs=1e-12)
    np.testing.assert_allclose(U[: len(U_new)], U_new)
    np.testing.assert_allclose(P[: len(P_new)], P_new, atol=1e-12)


@pytest.mark.parametrize(
    "U, P, p, t, Uh, Q",
    [
        (arr(0, 0, 1, 1), arr(0, 1), 1, 1, [0, 0, 0, 1, 1, 1], [0, 0.5, 1]),
        (arr(0, 0, 1, 2, 2), arr(0, 1, 0), 1, 1, [0, 0, 0, 1, 1, 2, 2, 2], [0, 0.5, 1, 0.5, 0]),
        (U0, P0, 2, 1, [0, 0, 0, 0, 1, 1, 2, 2, 2, 2], [0, 2 / 3, 7 / 6, 11 / 6, 7 / 3, 3]),
        # degree 0: each constant repeated, every knot one more time per degree
        (arr(0, 1, 2, 3), arr(5, 6, 7), 0, 2, [0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3],
         [5, 5, 5, 6, 6, 6, 7, 7, 7]),
        # a join (interior knot of multiplicity p + 1) is a full break
        (arr(0, 0, 1, 1, 2, 2), arr(0, 1, 5, 3), 1, 1, [0, 0, 0, 1, 1, 1, 2, 2, 2],
         [0, 0.5, 1, 5, 4, 3]),
    ],
)
def test_degelevc_examples(U, P, p, t, Uh, Q):
    outU, outQ = np.full(len(Uh), -9.0), np.full(len(Q), -9.0)
    ck.degelevc(U, P, p, t, outU, outQ)
    np.testing.assert_allclose(outU, Uh)
    np.testing.assert_allclose(outQ, Q, atol=1e-14)


@pytest.mark.parametrize("p", [1, 2, 3, 4])
def test_splkins_matches_scipy(p):
    rng = np.random.default_rng(p)
    U, P = random_curve(rng, p, joins=1)
    x = inner_points(rng, U)
    for u in [rng.uniform(0.1, 1.9), U[p + 2 + p]]:  # a new knot and an existing simple one
        s = int(np.sum(U == u))
        for r in range(1, p - s + 1):
            UQ, Q = np.zeros(len(U) + r), np.zeros(len(P) + r)
            ck.splkins(U, P, p, u, r, UQ, Q)
            ref = insert(u, BSpline(U, P, p), m=r)
            np.testing.assert_allclose(UQ, ref.t)
            np.testing.assert_allclose(Q, ref.c[: len(Q)], atol=1e-12)
            np.testing.assert_allclose(values(UQ, Q, p, x), values(U, P, p, x), atol=1e-12)


@pytest.mark.parametrize("p", [1, 2, 3, 5])
@pytest.mark.parametrize("stamp", STAMPED)
def test_splkins_inserts_among_exact_copies_on_time_stamps(stamp, p):
    """At knots, an ulp, half a tolerance and a tolerance either side of them and between: u
    goes into the span that holds it, or onto a knot within rounding of it, up to p copies
    counted exactly (a knot beyond rounding of u is a knot of its own), and the curve stays
    SciPy's."""
    U, P, B = stamped_curve(stamp, p)
    x = np.linspace(U[0], U[-1], 401)
    for u in cut_points(U, p):
        places = new_knot_places(U, u)
        for r in range(1, p + 1):
            UQ, Q = np.empty(len(U) + r), np.empty(len(P) + r)
            if all(s + r > p for _, _, s in places):
                assert_refused(ck.splkins, (U, P, p, u, r, UQ, Q), ValueError, info(-8))
                break
            try:
                ck.splkins(U, P, p, u, r, UQ, Q)
            except ValueError:  # onto a knot within the tolerance, of too many copies
                assert any(s + r > p for _, _, s in places)
                break
            assert [v for v, _, s in places if np.sum(UQ == v) == s + r], (u, r)
            assert (np.diff(UQ) >= 0).all()
            np.testing.assert_allclose(BSpline(UQ, Q, p)(x), B(x), rtol=0,
                                       atol=1e-12 * np.abs(P).max(), err_msg=repr((u, r)))


C = 1.000000001  # 1.0 reaches it by the span search's rounding, not by the distance's


def test_insertion_reproducers():
    # the count of copies agrees with the span search at the tolerance's rounding tie
    assert ck.findspanmult(1, 1.0, arr(0, 0, 1, C, 3, 3)) == (3, 2)
    # 1.0 has p copies of its own beside C: nothing more can be inserted
    U = arr(0, 0, 0, 0, 1, 1, 1, C, 3, 3, 3, 3)
    assert_refused(ck.splkins, (U, np.arange(8.0), 3, 1.0, 1, np.empty(13), np.empty(9)),
                   ValueError, info(-8))
    # values within rounding of an end are the end, which holds p + 1 copies already; beyond
    # rounding, knots of their own
    for u in (1e-14, 2 - 1e-12):
        UQ, Q = np.full(8, 7.0), np.full(5, 7.0)
        assert_refused(ck.splkins, (U0, P0, 2, u, 1, UQ, Q), ValueError, info(-7))
        assert (UQ == 7.0).all() and (Q == 7.0).all()
    x = np.linspace(0, 2, 201)
    for u in (1e-12, 2 - 1e-8):
        UQ, Q = np.empty(8), np.empty(5)
        ck.splkins(U0, P0, 2, u, 1, UQ, Q)
        assert UQ[3 if u < 1 else 4] == u
        np.testing.assert_allclose(values(UQ, Q, 2, x), values(U0, P0, 2, x), rtol=0, atol=1e-15)


@pytest.mark.parametrize("p", [0, 1, 2, 3, 4])
@pytest.mark.parametrize("joins", [0, 2])
def test_refinement_and_elevation_keep_the_curve(p, joins):
    rng = np.random.default_rng(10 * p + joins)
    U, P = random_curve(rng, p, interior=5, joins=joins)
    x = inner_points(rng, U)
    expected = values(U, P, p, x)

    X = np.sort(rng.uniform(0.05, 1.95, 6))
    Ubar, Q = np.zeros(len(U) + len(X)), np.zeros(len(P) + len(X))
    ck.splkref(U, P, p, X, Ubar, Q)
    np.testing.assert_allclose(values(Ubar, Q, p, x), expected, atol=1e-12)

    for t in (1, 2):
        s = 5  # distinct interior knots
        Uh, Qh = np.zeros(len(U) + t * (s + 2)), np.zeros(len(P) + t * (s + 1))
        ck.degelevc(U, P, p, t, Uh, Qh)
        np.testing.assert_allclose(values(Uh, Qh, p + t, x), expected, atol=1e-11)
        # every knot value gains multiplicity t
        for knot in np.unique(U):
            assert np.sum(Uh == knot) == np.sum(U == knot) + t


@pytest.mark.parametrize("p", [1, 2, 3, 5, 7])
@pytest.mark.parametrize("longest", ["p", "p + 1"])
def test_elevation_with_runs_of_every_length_keeps_the_curve(p, longest):
    # interior runs of 1 to p copies (joints of every continuity), with or without breaks
    rng = np.random.default_rng(p)
    knots = np.sort(rng.uniform(0.1, 1.9, 3 * p + 2))
    mults = rng.integers(1, p + (longest == "p + 1") + 1, size=len(knots))
    U = np.concatenate([[0.0] * (p + 1), np.repeat(knots, mults), [2.0] * (p + 1)])
    P = rng.normal(size=len(U) - p - 1)
    x = inner_points(rng, U)
    for t in (1, 2, 3):
        Uh, Q = np.zeros(len(U) + t * (len(knots) + 2)), np.zeros(len(P) + t * (len(knots) + 1))
        ck.degelevc(U, P, p, t, Uh, Q)
        np.testing.assert_array_equal(Uh, np.repeat(np.unique(U), np.unique(U, return_counts=True)[1] + t))
        np.testing.assert_allclose(values(Uh, Q, p + t, x), values(U, P, p, x), atol=1e-11)
        assert_in_hull(Q, P, p + t, P, f"t = {t}")


@pytest.mark.parametrize("p, t", [(20, 20), (3, 1100)])
def test_elevation_to_degrees_beyond_int_binomials(p, t):
    # the coefficients C(40, i) no longer fit an int, C(1103, i) no longer a double
    U, P = np.array([0.0] * (p + 1) + [1.0] * (p + 1)), np.random.default_rng(0).normal(size=p + 1)
    Uh, Qh = np.zeros(len(U) + 2 * t), np.zeros(len(P) + t)
    ck.degelevc(U, P, p, t, Uh, Qh)
    x = np.linspace(0, 1, 11)
    np.testing.assert_allclose(values(Uh, Qh, p + t, x), values(U, P, p, x), atol=1e-12)


@pytest.mark.parametrize("p", [1, 2, 3, 4])
def test_splksrem_undoes_a_refinement(p):
    rng = np.random.default_rng(100 + p)
    U, P = random_curve(rng, p, interior=4, joins=1)
    X = np.sort(rng.uniform(0.05, 1.95, 5))
    Ubar, Q = np.zeros(len(U) + len(X)), np.zeros(len(P) + len(X))
    ck.splkref(U, P, p, X, Ubar, Q)
    assert ck.splksrem(Ubar, Q, p) == len(X)
    np.testing.assert_allclose(Ubar[: len(U)], U)
    np.testing.assert_allclose(Q[: len(P)], P, atol=1e-9)


def test_splksrem_on_a_run_longer_than_p_plus_one():
    # Three copies of 1 in a degree-1 curve: the scratch holds p + 1 removals.
    U, P = arr(0, 0, 1, 1, 1, 2, 2), arr(0, 1, 7, 1, 0)
    x = arr(0.3, 0.9, 1.4, 1.9)
    expected = values(U, P, 1, x)
    t = ck.splksrem(U, P, 1)
    assert 1 <= t <= 2
    np.testing.assert_allclose(values(U[: 7 - t], P[: 5 - t], 1, x), expected)


def test_removal_counts_removals_only_within_tol():
    rng = np.random.default_rng(7)
    U, P = random_curve(rng, 3, interior=3)
    U2, P2 = np.zeros(len(U) + 2), np.zeros(len(P) + 2)
    u = 1.0
    ck.splkins(U, P, 3, u, 2, U2, P2)
    bound = ck.getbndrem(U2, P2, 3, u)
    assert bound < 1e-12
    assert ck.splkrem(U2, P2, 3, u, 2) == 2
    np.testing.assert_allclose(U2[: len(U)], U)
    np.testing.assert_allclose(P2[: len(P)], P, atol=1e-12)


def removal_moves(call, U, P, p):
    """(t, change): call(U, P) on copies removes t knots in place; change is how far that
    moves the curve over the domain (SciPy's BSpline before, on the knots read in order, and
    after, on the first len(U) - t knots and len(P) - t points)."""
    U2, P2 = U.copy(), P.copy()
    t = call(U2, P2)
    x = np.linspace(U[0], U[-1], 3001)
    before = BSpline.construct_fast(read_in_order(U), P, p)(x)
    after = BSpline(U2[: len(U) - t], P2[: len(P) - t], p)(x)
    return t, np.abs(after - before).max()


def test_removal_of_knots_closer_than_the_tolerance_moves_the_curve_within_it():
    """Interior knots within the knot tolerance of each other are distinct knots: each removal
    is tested on its own knot, so t removals move the curve by at most t * tol."""
    rng = np.random.default_rng(43)
    cases = [(1, 1e6 + arr(0, 0, .0011759369, .0018222965, .0019072726, .0027213682, .004, .004),
              arr(-1.18, .65, 1.17, -1.07, -.09, .20))]
    for _ in range(100):
        p = int(rng.integers(1, 4))
        inner = np.sort(rng.uniform(0.0, 0.004, int(rng.integers(2, 6))))
        U = 1e6 + np.concatenate([[0.0] * (p + 1), inner, [0.004] * (p + 1)])
        cases.append((p, U, rng.normal(size=len(U) - p - 1)))
    total = 0
    for p, U, P in cases:
        u = float(U[p + 1])
        for tol in (1e-11, 0.5):
            for call in (lambda U, P: ck.splksrem(U, P, p, tol),
                         lambda U, P: ck.splkrem(U, P, p, u, 1, tol)):
                t, change = removal_moves(call, U, P, p)
                assert change <= t * tol + 1e-12, (p, U.tolist(), P.tolist(), tol)
                total += t
    assert total > 20


@pytest.mark.parametrize("u, kept, P_new", [
    (1e6 + .5, .5004, [0, -1, .5]),
    (1e6 + .5001, .5004, [0, -1, .5]),
    (1e6 + .5003, .5, [0, 1, .5]),
    (1e6 + .5004, .5, [0, 1, .5]),
])
def test_removal_takes_the_knot_u_names(u, kept, P_new):
    """u names the knot it equals, else the nearer one within the tolerance; its neighbour,
    as close to u within the tolerance, stays."""
    U, P = 1e6 + arr(0, 0, .5, .5004, 1, 1), arr(0, 1, -1, .5)
    assert ck.splkrem_notol(U, P, 1, u, 1) == 1
    np.testing.assert_array_equal(U[:5], 1e6 + arr(0, 0, kept, 1, 1))
    np.testing.assert_array_equal(P[:3], P_new)


@pytest.mark.parametrize("call", [
    lambda U, P: ck.splkrem(U, P, 2, 1.0, 2),
    lambda U, P: ck.splkrem(U, P, 2, 1 - 1e-12, 2),
    lambda U, P: ck.splksrem(U, P, 2),
])
def test_removal_reads_knots_out_of_order_in_order(call):
    # A double knot 1 inserted into a Bezier curve, its second copy written 1e-12 below.
    U, P = arr(0, 0, 0, 1, 1 - 1e-12, 2, 2, 2), arr(0, 0.5, 1.5, 2.5, 4)
    assert call(U, P) == 2
    np.testing.assert_array_equal(U[:6], [0, 0, 0, 2, 2, 2])
    np.testing.assert_allclose(P[:3], [0, 1, 4], atol=1e-12)


@settings(max_examples=200, deadline=None)
@given(knots=tolerance_knots(), data=st.data())
def test_removal_on_accepted_vectors_moves_the_curve_within_tol(knots, data):
    """On knot vectors the knot test accepts (gaps at and below the tolerance, knots out of
    order within it, repeated knots): t removals move the curve (SciPy's, on the knots read in
    order) by at most t * tol; a refusal changes nothing."""
    p, U = knots
    P = np.array(data.draw(st.lists(st.floats(-1, 1), min_size=len(U) - p - 1,
                                    max_size=len(U) - p - 1)))
    tol = data.draw(st.sampled_from([0.0, 1e-11, 1e-3, 0.5]))
    calls = [lambda U, P: ck.splksrem(U, P, p, tol)]
    if len(U) > 2 * p + 2:
        u = float(read_in_order(U)[data.draw(st.integers(p + 1, len(U) - p - 2))])
        num = data.draw(st.integers(1, p + 1))
        calls.append(lambda U, P: ck.splkrem(U, P, p, u, num, tol))
    # within the domain as read: beyond it SciPy extrapolates the end pieces, which a removal
    # may change however little it moves the curve
    V = read_in_order(U)
    x = np.clip(tolerance_parameters(data.draw, U), V[p], V[len(U) - p - 1])
    before = BSpline.construct_fast(V, P, p)(x)
    for call in calls:
        U2, P2 = U.copy(), P.copy()
        try:
            t = call(U2, P2)
        except ValueError as e:
            assert "value: -7" in str(e) or "value: -8" in str(e), e
            np.testing.assert_array_equal(U2, U)
            np.testing.assert_array_equal(P2, P)
            continue
        after = BSpline.construct_fast(read_in_order(U2[: len(U) - t]), P2[: len(P) - t], p)(x)
        # (SciPy's basis gives NaN beside a subnormal span: those points have no oracle)
        seen = np.isfinite(before)
        assert np.abs(after[seen] - before[seen]).max(initial=0.0) <= t * tol + 1e-12, (t, tol)


BIG_U = arr(0, 0, 0, 0, 0, 0, 0.8498615053265581, 1.33, 1.33, 1.33, 1.33, 1.33, 1.33)
BIG_P = arr(1.7e308, -1.7e308, 1.7e308, -1.7e308, 1.7e308, -1.7e308, 1.7e308)
NOT_FINITE = r"^the removal's control points are not finite$"


def inserted(U, P, p, u):
    UQ, Q = np.zeros(len(U) + 1), np.zeros(len(P) + 1)
    ck.splkins(U, P, p, u, 1, UQ, Q)
    return UQ, Q


UPS = arr(0, 0, 0, 1, 2, 2, 2, 2)  # p + 2 end knots, as an insertion of the last knot left
REFUSALS = [
    ("splkins", lambda: (U0, P0, 2, 1.0, 2, np.zeros(8), np.zeros(5)), ValueError, info(-8)),
    ("splkins", lambda: (U0, P0, 2, 0.0, 1, np.zeros(8), np.zeros(5)), ValueError, info(-7)),
    ("splkins", lambda: (U0, P0, 2, 2.0, 1, np.zeros(8), np.zeros(5)), ValueError, info(-7)),
    ("splkins", lambda: (U0, P0, 2, 3.0, 1, np.zeros(8), np.zeros(5)), ValueError, info(-5)),
    ("splkins", lambda: (U0, P0, 2, np.nan, 1, np.zeros(8), np.zeros(5)), ValueError, info(-5)),
    ("splkins", lambda: (U0, P0, -1, 0.5, 1, np.zeros(8), np.zeros(5)), ValueError, info(-2)),
    ("splkins", lambda: (U0, P0, 2, 0.5, 1, np.zeros(7), np.zeros(5)), ValueError, "'UQ'"),
    ("splkins", lambda: (U0, P0, 2, 0.5, 1, np.zeros(8), np.zeros(4)), ValueError, "'Q'"),
    ("splkins", lambda: (U0[:6], P0, 2, 0.5, 1, np.zeros(8), np.zeros(5)), ValueError, "'UP'"),
    ("splkins", lambda: (U0, P0, 2, 0.5, 1, None, None), ValueError, "'UQ'"),
    ("splkref", lambda: (U0, P0, 2, arr(), np.zeros(9), np.zeros(6)), ValueError, info(-6)),
    ("splkref", lambda: (U0, P0, 2, arr(0, 1), np.zeros(9), np.zeros(6)), ValueError, info(-5)),
    ("splkref", lambda: (U0, P0, 2, arr(1, 2), np.zeros(9), np.zeros(6)), ValueError, info(-5)),
    ("splkref", lambda: (U0, P0, 2, arr(1, np.nan), np.zeros(9), np.zeros(6)), ValueError, info(-5)),
    # X not ascending, NaN or outside the domain between its ends
    ("splkref", lambda: (U0, P0, 2, arr(1.5, 0.5), np.zeros(9), np.zeros(6)), ValueError, info(-5)),
    ("splkref", lambda: (U0, P0, 2, arr(0.2, 0.28, 0.26, 0.76), np.zeros(10), np.zeros(7)),
     ValueError, info(-5)),
    ("splkref", lambda: (U0, P0, 2, arr(0.5, np.nan, 1.5), np.zeros(10), np.zeros(7)), ValueError,
     info(-5)),
    ("splkref", lambda: (U0, P0, 2, arr(0.5, 3, 1.5), np.zeros(10), np.zeros(7)), ValueError,
     info(-5)),
    ("splkref", lambda: (U0, P0, 2, arr(0.5, 1), np.zeros(8), np.zeros(6)), ValueError, "'Ubar'"),
    ("splkref", lambda: (U0, P0, 2, arr(0.5, 1), np.zeros(9), np.zeros(5)), ValueError, "'Q'"),
    ("splkrem", lambda: (U05, P05, 2, 0.7, 1), ValueError, info(-7)),
    ("splkrem", lambda: (U05, P05, 2, 0.5, 2), ValueError, info(-8)),
    ("splkrem", lambda: (U05, P05, 2, 0.5, 1, -1.0), ValueError, info(-9)),
    ("splkrem", lambda: (U05, P05, 2, 0.5, 1, np.nan), ValueError, info(-9)),
    ("splkrem", lambda: (U05, P05, 2, 0.0, 1), ValueError, info(-7)),
    ("splkrem", lambda: (U05, P05, 2, 1e-14, 1), ValueError, info(-7)),
    ("splkrem", lambda: (U05, P05, 2, 2.0, 1), ValueError, info(-7)),
    ("splkrem", lambda: (U05, P05, 2, 2.5, 1), ValueError, info(-5)),
    ("splkrem", lambda: (arr(0, 0, 1, 0.5, 2, 2), P05[:4], 1, 0.5, 1), ValueError, info(-3)),
    ("splkrem_notol", lambda: (U05, P05, 2, 0.0, 1), ValueError, info(-7)),
    ("splkrem_notol", lambda: (U05, P05, 2, 0.5, 0), ValueError, info(-8)),
    ("getbndrem", lambda: (U05, P05, 2, 0.0), ValueError, info(-7)),
    ("getbndrem", lambda: (U05, P05, 2, 0.7), ValueError, info(-7)),
    ("getbndrem", lambda: (U05, P05, 2, 3.0), ValueError, info(-5)),
    ("getbndrem", lambda: (U05, P05, -1, 0.5), ValueError, info(-2)),
    ("getbndrem", lambda: (U05, P05, 6, 0.5), ValueError, info(-1)),
    ("getbndrem", lambda: (arr(0, 0, 1, 0.5, 2, 2), P05[:4], 1, 0.5), ValueError, info(-3)),
    ("getbndrem", lambda: (U05[:5], P05, 2, 0.5), ValueError, "'U'"),
    ("splksrem", lambda: (U05, P05, 2, -1.0), ValueError, info(-5)),
    # removals whose control points would leave the double range: only an infinite tolerance
    # accepts them; the second removal of .525, and the sweep after removing the exact knot
    # 0.3, are refused with the removals before them undone
    ("splkrem_notol", lambda: (BIG_U, BIG_P, 5, BIG_U[6], 1), OverflowError, NOT_FINITE),
    ("splkrem", lambda: (BIG_U, BIG_P, 5, BIG_U[6], 1, np.inf), OverflowError, NOT_FINITE),
    ("splksrem", lambda: (BIG_U, BIG_P, 5, np.inf), OverflowError, NOT_FINITE),
    ("splkrem_notol", lambda: (arr(0, 0, 0, .525, .525, 1, 1, 1),
                               arr(0, 1.7e308, -1.7e308, 1e308, 1e308), 2, .525, 2),
     OverflowError, NOT_FINITE),
    ("splksrem", lambda: (*inserted(BIG_U, BIG_P, 5, 0.3), 5, np.inf), OverflowError, NOT_FINITE),
    ("degelevc", lambda: (U0, P0, 2, 0, np.zeros(10), np.zeros(6)), ValueError, info(-5)),
    ("degelevc", lambda: (U0, P0, 2, 2**31 - 1, np.zeros(10), np.zeros(6)), ValueError, info(-5)),
    ("degelevc", lambda: (U0, P0, 2, 1, np.zeros(9), np.zeros(6)), ValueError, "'Uh'"),
    ("degelevc", lambda: (U0, P0, 2, 1, np.zeros(10), np.zeros(5)), ValueError, "'Q'"),
    ("degelevc", lambda: (arr(0, 0, 1, 1, 1, 2, 2), arr(0, 1, 2, 3, 4), 1, 1, np.zeros(12),
                          np.zeros(8)), ValueError, info(-3)),
    ("degelevc", lambda: (arr(0, 1, 1, 2), arr(0, 1, 2), 0, 1, np.zeros(8), np.zeros(6)),
     ValueError, info(-3)),
]


@pytest.mark.parametrize("name, make, exc, text", REFUSALS)
def test_refusals_leave_arrays_unchanged(name, make, exc, text):
    assert_refused(getattr(ck, name), make(), exc, text)


def test_nan_knot_ends_the_removal_sweep(isolated):
    out = isolated(
        """
        import numpy as np
        from pyzuvo import curvekit as ck
        U = np.array([0, 0, 0, 0.5, np.nan, 1.5, 2, 2, 2])
        P = np.array([0, 0.25, 1, 2, 3.25, 4])
        print(ck.splksrem(U, P, 2), ck.splksrem(U, P, 2, np.inf))
        """,
        timeout=30,
    )
    assert out.split() == ["0", "0"]


def test_native_removal_record_defaults():
    fn = native("splkrem", ctypes.c_int32, type(view(U05)), type(view(U05)), ctypes.c_int32,
                ctypes.c_double, ctypes.c_int32, ctypes.POINTER(TolOpt))
    # Knot 1 of U0 needs a tolerance of 1.0: the default 1e-11 refuses it, 2.0 accepts it.
    for record, expected in [(None, 0), (TolOpt(0, 5.0), 0), (TolOpt(1, 2.0), 1)]:
        U, P = U0.copy(), P0.copy()
        ref = ctypes.byref(record) if record is not None else None
        assert fn(view(U), view(P), 2, 1.0, 1, ref) == expected


def test_core_refuses_indices_outside_the_arrays():
    lib, ip, dp, ptr = core.LIB, core.ip, core.dp, core.arr
    UQ, Q, nq, code = np.zeros(8), np.zeros(5), ctypes.c_int(0), ctypes.c_int(0)
    # CurveKnotIns with a span below p
    lib.CurveKnotIns(ip(3), ip(2), ptr(U0), ptr(P0), dp(0.5), ip(1), ip(0), ip(1),
                     ctypes.byref(nq), ptr(UQ), ptr(Q), ctypes.byref(code))
    assert code.value == -6 and not UQ.any()
    # CurveKnotIns told a span k inside a run of p + 1 equal knots: a zero denominator, found
    # before anything is written
    Ut, Pt = np.array([0, 0, 0, 1, 1, 1, 2, 2, 2.0]), np.arange(6.0)
    UQ, Q, nq = np.full(10, 7.0), np.full(7, 7.0), ctypes.c_int(-1)
    lib.CurveKnotIns(ip(5), ip(2), ptr(Ut), ptr(Pt), dp(0.5), ip(4), ip(0), ip(1),
                     ctypes.byref(nq), ptr(UQ), ptr(Q), ctypes.byref(code))
    assert code.value == 2 and nq.value == -1 and np.all(UQ == 7.0) and np.all(Q == 7.0)
    # RemoveCurveKnot with an index that is no span, or copies that reach the first knots
    for r, s, expected in [(9, 1, -6), (1, 1, -6), (3, 2, -7)]:
        U, P, t = U05.copy(), P05.copy(), ctypes.c_int(-1)
        lib.RemoveCurveKnot(ip(4), ip(2), ptr(U), ptr(P), dp(0.5), ip(r), ip(s), ip(1), dp(1.0),
                            ctypes.byref(t), ctypes.byref(code))
        assert code.value == expected and t.value == -1
        np.testing.assert_array_equal(U, U05)
    # GetRemovalBndCurve outside its preconditions gives NaN
    temp, Br = np.zeros(8), ctypes.c_double(0.0)
    lib.GetRemovalBndCurve(ip(4), ip(2), ptr(U05), ptr(P05), dp(0.0), ip(2), ip(3), ptr(temp),
                           ctypes.byref(Br))
    assert np.isnan(Br.value)


def test_degelevc_size_assertion_after_writing(isolated):
    code = """
        import numpy as np
        from pyzuvo import curvekit as ck
        Uh, Q = np.zeros(8), np.full(6, -1.0)
        try:
            ck.degelevc(np.array([0, 0, 1, 2, 2.]), np.array([0, 1, 0.]), 1, 1, Uh, Q)
            print("ran", Q.tolist())
        except AssertionError as e:
            print("assert", repr(str(e)), Q.tolist())
        """
    assert isolated(code).split(" ", 1)[0] == "assert"
    assert isolated(code, optimize=True).strip() == "ran [0.0, 0.5, 1.0, 0.5, 0.0, -1.0]"


def test_splkref_keeps_a_nan_knot_with_new_knots_out_of_order():
    # the new knots read in order leave the old ones as given
    U, X = arr(0, 0, 0, 0, .25, np.nan, .75, 1, 1, 1, 1), arr(.5, .5 - 1e-10)
    Ubar, Q = np.zeros(13), np.zeros(9)
    ck.splkref(U, np.arange(7.0), 3, X, Ubar, Q)
    np.testing.assert_array_equal(Ubar, [0, 0, 0, 0, .25, np.nan, .5, .5, .75, 1, 1, 1, 1])


# Vectors the knot test accepts whose ends the in-order reading would move: a knot within the
# tolerance beyond an end, an end run out of exact order, p + 2 end knots. The raised curve is
# the curve, the new points convex combinations of the old.
EDGE_VECTORS = {
    "beyond the end": (arr(0, 0, .5, 1 + 5e-10, 1, 1), arr(0, 1, 3, 2), 1),
    "before the start": (arr(0, 0, -5e-14, .5, 1, 1), arr(0, 1, 3, 2), 1),
    "p + 2 end knots": (UPS, arr(0, 1, 2, 3, 3), 2),
    "end run out of order": (
        arr(0.001, 0.0010000000000000002, 0.0010000000005, 0.00099999999901, 0.0010000000009999998,
            0.0010000000009999998, 1.001000000001, 1.0009999997006989, 1.001000000501499,
            1.0009999995004988, 1.0009999995004988, 1.0010000000009989),
        arr(0.5267788287322621, -0.4948599095637965, 1.6763438509572701, 0.14686071540884965,
            -0.008828207283018823, 0.9559882142862353, -0.8441692474048671), 4),
}


@pytest.mark.parametrize("name", EDGE_VECTORS)
@pytest.mark.parametrize("t", [1, 3])
def test_elevation_of_vectors_at_the_edge_keeps_the_curve(name, t):
    U, P, p = EDGE_VECTORS[name]
    traj = tf.bspltraj(U, P, p, 0)
    raised = traj.degelev(t)
    assert (raised.start, raised.stop) == (traj.start, traj.stop)
    x = np.linspace(traj.start, traj.stop, 1001)
    np.testing.assert_allclose(raised(x), traj(x), atol=1e-8)
    if name != "end run out of order":  # the last span's knots spread within the tolerance
        np.testing.assert_allclose(raised(x), traj(x), atol=1e-15)
    Q = raised.get_cpts_asarray()
    assert P.min() <= Q.min() and Q.max() <= P.max()


def test_elevation_of_a_knot_beyond_the_end_is_exact():
    Uh, Q = np.zeros(10), np.zeros(7)
    ck.degelevc(*EDGE_VECTORS["beyond the end"], 1, Uh, Q)
    # the knot read as the evaluation reads it, the domain's ends as given
    np.testing.assert_array_equal(Uh, [0, 0, 0, .5, .5] + [1] * 5)
    np.testing.assert_array_equal(Q, [0, .5, 1, 2, 3, 2.5, 2])


def blossom(K, P, p, k, args):
    """The polar form of the piece of the curve (K, P) on span k at the p values `args`
    (de Boor's scheme with one value per level)."""
    d = [P[i] for i in range(k - p, k + 1)]
    for r, u in enumerate(args, 1):
        for i in range(k, k - p + r - 1, -1):
            a = (u - K[i]) / (K[i + p + 1 - r] - K[i])
            d[i - k + p] = (1 - a) * d[i - k + p - 1] + a * d[i - k + p]
    return d[p]


def clamped_form(U, P, p):
    """The curve (U read in order, P) on knots whose first and last p + 1 are the ends of its
    domain: each point the polar form at its knots."""
    K, n = read_in_order(U), len(P) - 1
    C = K.copy()
    C[:p + 1], C[n + 1:] = K[p], K[n + 1]
    Q = P.copy()
    for i in range(min(p, n + 1)):
        Q[i] = blossom(K, P, p, p, C[i + 1:i + p + 1])
        Q[n - i] = blossom(K, P, p, n, C[n - i + 1:n - i + p + 1])
    return C, Q


# End knots spread within the tolerance beyond the domain [1, 3] (d = 1e-10), shaped by degree
SPREAD_ENDS = {
    "first knot below": lambda U, p, d: U.__setitem__(0, 1 - d),
    "start spread": lambda U, p, d: U.__setitem__(slice(0, p), 1 - d * np.arange(p, 0, -1)),
    "end spread": lambda U, p, d: U.__setitem__(slice(-p, None), 3 + d * np.arange(1, p + 1)),
    "both spread": lambda U, p, d: (U.__setitem__(slice(0, p), 1 - d * np.arange(p, 0, -1)),
                                    U.__setitem__(slice(-p, None), 3 + d)),
    "start out of order": lambda U, p, d: U.__setitem__(slice(0, p),
                                                        1 - d * np.roll(np.arange(p, 0, -1), 1)),
}


@pytest.mark.parametrize("shape", SPREAD_ENDS)
@pytest.mark.parametrize("p, t", [(1, 1), (3, 1), (3, 2), (5, 1), (5, 3), (8, 2)])
@pytest.mark.parametrize("full_break", [False, True])
def test_elevation_of_spread_ends_is_that_of_the_clamped_form(shape, p, t, full_break):
    # the same raised curve as that of the curve clamped exactly, whichever scheme raises it
    rng = np.random.default_rng(p + 10 * t)
    inner = list(np.sort(rng.uniform(1.1, 2.9, 2 * p + 2)))
    if full_break:
        inner[p] = [inner[p]] * (p + 1)
    inner = np.hstack(inner)
    U = np.r_[[1.0] * (p + 1), inner, [3.0] * (p + 1)]
    SPREAD_ENDS[shape](U, p, 1e-10)
    P = rng.normal(size=len(U) - p - 1)
    C, Q = clamped_form(U, P, p)
    s = len(np.unique(inner))
    raised, raised_clamped = [(np.zeros(len(U) + t * (s + 2)), np.zeros(len(P) + t * (s + 1)))
                              for _ in range(2)]
    ck.degelevc(U, P, p, t, *raised)
    ck.degelevc(C, Q, p, t, *raised_clamped)
    (Uh, Qh), (Ch, Qc) = raised, raised_clamped
    # the knots as read, the outermost as given
    np.testing.assert_array_equal(Uh[1:-1], Ch[1:-1])
    assert (Uh[0], Uh[-1]) == (U[0], U[-1])
    np.testing.assert_allclose(Qh, Qc, rtol=0, atol=1e-14 * np.abs(P).max())
    assert_in_hull(Qh, P, p + t, P, shape)
    x = np.r_[np.linspace(1, 3, 401), inner]
    np.testing.assert_allclose(values(Ch, Qh, p + t, x), values(read_in_order(U), P, p, x),
                               rtol=0, atol=1e-13 * np.abs(P).max())


@pytest.mark.parametrize("P, t", [([1e308, 1e308], 1), ([1e308, -1e308], 3), ([-1.7e308, 1.7e308], 2)])
def test_elevation_does_not_overflow(P, t):
    Q = tf.bspltraj(arr(0, 0, 1, 1), arr(*P), 1, 0).degelev(t).get_cpts_asarray()
    w = np.linspace(0, 1, t + 2)
    np.testing.assert_allclose(Q, P[0] * (1 - w) + P[1] * w, rtol=1e-15, atol=1e293)


@pytest.mark.parametrize("p, t", [(1, 6), (2, 6), (1, 13), (3, 8)])
def test_elevation_of_a_nan_knot_writes_the_sizes_it_announces(p, t):
    # each NaN is a run of its own, as distintknots counts it: the knots stand, the points are NaN
    U = arr(*([0] * p + [0, .25, np.nan, .75] + [1] * (p + 1)))
    s = 3
    Uh, Q = np.full(len(U) + t * (s + 2) + 4, -7.0), np.full(len(U) - p - 1 + t * (s + 1) + 4, -7.0)
    ck.degelevc(U, np.arange(len(U) - p - 1.0), p, t, Uh[:-4], Q[:-4])
    assert (Uh[-4:] == -7).all() and (Q[-4:] == -7).all()
    assert np.isnan(Q[:-4]).all() and np.isnan(Uh).sum() == 1 + t


@pytest.mark.parametrize("U", [arr(0, 0, 0, 3e-13, 3.5e-13, 1, 1, 1),
                               arr(0, 0, 0, 1e-13, 1.5e-13, 2.5e-13, 2.5e-13, 2.5e-13)])
def test_elevation_of_knots_closer_than_the_tolerance_floor(U):
    P, x = arr(0, 1, -1, 1, 0), np.sort(np.r_[np.linspace(0, U[-1], 101), U])
    for t in (1, 2):
        r = tf.bspltraj(U, P, 2, 0).degelev(t)
        raised = BSpline(r.get_knotvector_asarray(), r.get_cpts_asarray(), 2 + t)
        np.testing.assert_allclose(raised(x), BSpline(U, P, 2)(x), rtol=0, atol=1e-12)


def announced_runs(U, p):
    """s, the runs of interior knots that knotsdegelev announces (it takes Uh of len(U) + s + 2
    values and no other)."""
    for s in range(len(U)):
        try:
            ck.knotsdegelev(U, p, np.empty(len(U) + s + 2))
            return s
        except ValueError:
            pass
    raise AssertionError("knotsdegelev took no size")


@settings(max_examples=300, deadline=None)
@given(knots=tolerance_knots(st.integers(1, 5)), data=st.data())
def test_elevation_by_up_to_eight_on_accepted_vectors(knots, data):
    """On knot vectors the knot test accepts (gaps at and below the tolerance, knots out of
    order within it), some with a NaN knot: the sizes announced are those written (nothing
    past them), the knots of one raise those of knotsdegelev, and without a NaN the curve is
    kept with its new points in the hull of the old."""
    p, U = knots
    U = U.copy()
    if data.draw(st.booleans()):  # ends clamped exactly (a raise by one takes its own way)
        U[:p + 1], U[-p - 1:] = U[0], U[-1]
        assume(not ck.validknots(p, U))
    if len(U) > 2 * p + 2 and data.draw(st.booleans()):
        U[data.draw(st.integers(p + 1, len(U) - p - 2))] = np.nan
    t = data.draw(st.sampled_from([1, 1, 2, 3, 4, 5, 6, 7, 8]))
    P = np.array(data.draw(st.lists(st.floats(-1, 1), min_size=len(U) - p - 1,
                                    max_size=len(U) - p - 1)))
    s = announced_runs(U, p)
    Uh, Q = np.full(len(U) + t * (s + 2) + 3, -7.0), np.full(len(P) + t * (s + 1) + 3, -7.0)
    try:
        ck.degelevc(U, P, p, t, Uh[:-3], Q[:-3])
    except ValueError as e:
        # a knot repeated beyond p + 1, or end knots that spread into each other
        longest = max((len(list(g)) for _, g in itertools.groupby(read_in_order(U)[p + 1:-p - 1])),
                      default=0)
        assert ("value: -3" in str(e) and longest > p + 1) or "leave no span" in str(e), e
        return
    assert (Uh[-3:] == -7).all() and (Q[-3:] == -7).all()
    Uh, Q = Uh[:-3], Q[:-3]
    if t == 1:
        K = np.empty(len(Uh))
        ck.knotsdegelev(U, p, K)
        np.testing.assert_array_equal(K, Uh)
    if np.isnan(U).any():
        assert np.isnan(Q).all()
        return
    assert_in_hull(Q, P, p + t, P, "degelevc")
    # the raised curve is the curve: SciPy on the new knots and on the old ones read in order,
    # on the domain as read (outside it SciPy extrapolates)
    V = read_in_order(U)
    x = np.clip(tolerance_parameters(data.draw, U), V[p], V[-p - 1])
    raised, curve = BSpline.construct_fast(Uh, Q, p + t), BSpline.construct_fast(V, P, p)
    np.testing.assert_allclose(raised(x), curve(x), rtol=0,
                               atol=1e-12 * max(np.abs(P).max(), np.finfo(float).tiny))

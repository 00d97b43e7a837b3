"""Curve join and slice."""

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st
from scipy.interpolate import BSpline, make_interp_spline

from pyzuvo import curvekit as ck
from splines import (EPS, STAMPED, arr, assert_refused, cut_points, inner_points, knot_tol,
                     left_limit, new_knot_places, points_away_from_knots, random_curve,
                     read_in_order, stamped_curve, tolerance_knots, tolerance_parameters, values)

U0, P0 = arr(0, 0, 0, 1, 2, 2, 2), arr(0, 1, 2, 3)


def join(Ul, Pl, Ur, Pr, p):
    UK, PK = np.full(len(Pl) + len(Pr) + p + 1, -9.0), np.full(len(Pl) + len(Pr), -9.0)
    assert ck.splcjoin(Ul, Pl, Ur, Pr, p, UK, PK) is None
    return UK, PK


def slice_(U, P, p, u):
    UK, PK = np.full(len(U) + p + 1, -9.0), np.full(len(P) + p + 1, -9.0)
    nl, nr = ck.splcsli(U, P, p, u, UK, PK)
    left = UK[: nl + p + 2], PK[: nl + 1]
    right = UK[nl + 1 : nl + nr + p + 3], PK[nl + 1 : nl + nr + 2]
    return (nl, nr), left, right, (UK, PK)


@pytest.mark.parametrize(
    "Ur, Pr, UK",
    [
        (arr(2, 2, 2, 3, 4, 4, 4), arr(5, 6, 7, 8), [0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4]),
        (arr(0, 0, 0, 1, 3, 3, 3), arr(5, 6, 7, 8), [0, 0, 0, 1, 2, 2, 2, 3, 5, 5, 5]),
        (arr(7, 7, 7, 8), arr(5.0), [0, 0, 0, 1, 2, 2, 2, 3]),  # one control point
    ],
)
def test_splcjoin_examples(Ur, Pr, UK):
    outU, outP = join(U0, P0, Ur, Pr, 2)
    np.testing.assert_allclose(outU, UK)
    np.testing.assert_allclose(outP, np.concatenate([P0, Pr]))


def test_splcsli_example():
    Q = np.zeros(6)
    ck.splkins(U0, P0, 2, 0.5, 2, np.zeros(9), Q)
    dims, left, right, (UK, PK) = slice_(U0, P0, 2, 0.5)
    assert dims == (2, 3)
    np.testing.assert_allclose(UK, [0, 0, 0, 0.5, 0.5, 0.5, 1, 2, 2, 2])
    np.testing.assert_allclose(PK, [Q[0], Q[1], Q[2], Q[2], Q[3], Q[4], Q[5]])
    np.testing.assert_allclose(left[0], [0, 0, 0, 0.5, 0.5, 0.5])
    np.testing.assert_allclose(right[0], [0.5, 0.5, 0.5, 1, 2, 2, 2])


@pytest.mark.parametrize(
    "U, P, p, u, dims",
    [
        (arr(0, 0, 1, 1, 2, 2), arr(1, 2, 3, 4), 1, 1.0, (1, 1)),  # already broken at u
        (arr(0, 0, 0, 1, 1, 2, 2, 2), arr(1, 2, 3, 4, 5), 2, 1.0, (2, 2)),  # multiplicity p
        (arr(0, 0, 0, 1, 2, 2, 2), P0, 2, 1.0, (2, 2)),
        (arr(0, 1, 2, 3), arr(5, 6, 7), 0, 1.5, (1, 1)),  # degree 0
        (arr(0, 1, 2, 3), arr(5, 6, 7), 0, 1.0, (0, 1)),  # degree 0 at a knot
    ],
)
def test_splcsli_pieces_meet_at_u(U, P, p, u, dims):
    got, left, right, _ = slice_(U, P, p, u)
    assert got == dims
    for Uk, Pk in (left, right):
        assert len(Uk) == len(Pk) + p + 1
    assert left[0][-1] == pytest.approx(u) and right[0][0] == pytest.approx(u)
    assert np.all(left[0][-p - 1 :] == left[0][-1]) and np.all(right[0][: p + 1] == right[0][0])
    x = np.linspace(U[0], U[-1], 41)
    xl, xr = x[x < u], x[x > u]
    np.testing.assert_allclose(values(*left, p, xl), values(U, P, p, xl), atol=1e-12)
    np.testing.assert_allclose(values(*right, p, xr), values(U, P, p, xr), atol=1e-12)


@pytest.mark.parametrize("p", [0, 1, 2, 3, 4])
def test_split_then_join_keeps_the_curve(p):
    rng = np.random.default_rng(p)
    U, P = random_curve(rng, p, interior=4, joins=1)
    u = 1.234
    _, left, right, _ = slice_(U, P, p, u)
    UK, PK = join(*left, *right, p)
    assert np.sum(UK == u) == p + 1
    x = inner_points(rng, UK)
    np.testing.assert_allclose(values(UK, PK, p, x), values(U, P, p, x), atol=1e-12)


def exact_pieces(U, P, p, u, refusable=False):
    """slice_ into arrays of exactly the capacity the caller is told (len(U) + p + 1 and
    len(P) + p + 1), with guards behind them that must stay as they were. When `refusable`,
    a refusal (AssertionError) gives None and must leave the arrays as they were."""
    store_U, store_P = np.full(len(U) + p + 4, 7.0), np.full(len(P) + p + 4, 7.0)
    UK, PK = store_U[:-3], store_P[:-3]
    try:
        nl, nr = ck.splcsli(U, P, p, u, UK, PK)
    except AssertionError:
        if not refusable:
            raise
        assert (store_U == 7.0).all() and (store_P == 7.0).all()
        return None
    assert (store_U[-3:] == 7.0).all() and (store_P[-3:] == 7.0).all()
    return (nl, nr), (UK[: nl + p + 2], PK[: nl + 1]), (UK[nl + 1 : nl + nr + p + 3], PK[nl + 1 : nl + nr + 2])


def assert_cut_at(U, P, p, u, B):
    """The pieces of the cut at u are the curve B on their parts (SciPy on their knots, to
    1e-12 of the curve's scale, and to what the cut's move onto a knot within rounding, x,
    changes), meet at its value at x, end and start with p + 1 exact copies of u and hold their
    knots in order; every derivative at their ends is the curve's on their side of x (none of
    the garbage a span of a few ulps would give); the join of both is the curve again."""
    dims, left, right = exact_pieces(U, P, p, u)
    # the joint is u or the knot within rounding of it, among its exact copies; knots beyond
    # rounding of u stay knots of a piece
    n = len(P) - 1
    places = {(k - s, n + p - k): x for x, k, s in new_knot_places(U, u)}
    assert dims in places, u
    x = places[dims]
    assert (left[0][-p - 1 :] == u).all() and (right[0][: p + 1] == u).all()
    assert (np.diff(left[0]) >= 0).all() and (np.diff(right[0]) >= 0).all()
    grid = np.append(np.linspace(U[0], U[-1], 401), [u, x])
    moved = abs(u - x) * (np.abs(B(grid, 1)).max() if p else 0.0)
    scale = 1e-12 * np.abs(P).max() + moved
    assert left[1][-1] == right[1][0] and abs(left[1][-1] - B(x)) <= 1e-12 * np.abs(P).max()
    xl, xr = grid[grid <= min(u, x)], grid[grid >= max(u, x)]
    np.testing.assert_allclose(BSpline(*left, p)(xl), B(xl), rtol=0, atol=scale, err_msg=repr(u))
    np.testing.assert_allclose(BSpline(*right, p)(xr), B(xr), rtol=0, atol=scale, err_msg=repr(u))
    L, R = BSpline(*left, p), BSpline(*right, p)
    # the pieces' last and first spans, rescaled by the move (relative change |u - x| / width),
    # and the rounding of the control points over them
    width = min(u - left[0][left[0] < u].max(), right[0][right[0] > u].min() - u)
    for nu in range(1, p + 1):
        tol = (np.abs(B(grid, nu)).max() * (1e-8 + 64 * p * p * abs(u - x) / width)
               + 16 * EPS * np.abs(P).max() * (p / width) ** nu)
        assert abs(L(u, nu) - left_limit(B, x, nu)) <= tol, (u, nu)
        assert abs(R(u, nu) - B(x, nu)) <= tol, (u, nu)
    UK, PK = join(*left, *right, p)
    np.testing.assert_allclose(BSpline(UK, PK, p)(grid), B(grid), rtol=0, atol=scale,
                               err_msg=repr(u))


@pytest.mark.parametrize("p", [1, 2, 3, 5])
@pytest.mark.parametrize("stamp", STAMPED)
def test_splcsli_cuts_curves_on_time_stamps_exactly(stamp, p):
    """At knots, an ulp, half a tolerance and a tolerance either side of them and between."""
    U, P, B = stamped_curve(stamp, p)
    for u in cut_points(U, p):
        assert_cut_at(U, P, p, u, B)


# The faults' reproducers: u a tolerance below a knot at 1e5 s (the span search's tie with the
# count of copies); within the tolerance of two distinct knots; at the rounding tie of a knot
# 1 + 1e-9 away; next to knots 1e-13 apart at the start (a left piece of p + 1 points).
CUTS = {
    "a tolerance below a knot": (1e5 + 0.01 * np.arange(40), 3, (1e5 + 0.2) * (1 - 1e-9)),
    "two knots within the tolerance": (
        (arr(1e5, 1e5, 1e5 + .5, 1e5 + .50015, 1e5 + 1, 1e5 + 1), arr(0, 1, -1, .5)), 1,
        1e5 + .500075),
    "rounding tie": ((arr(0, 0, 1, 1.000000001, 3, 3), arr(0, 1, 0, 1)), 1, 1.0),
    "knots below the floor": ((arr(0, 1e-13, 1e-13, .25, .5, .75, 1, 1), arr(0, 1, -1, 2, 0, 1)), 1,
                              1.5e-13),
}


@pytest.mark.parametrize("case", CUTS)
def test_splcsli_reproducers(case):
    data, p, u = CUTS[case]
    if isinstance(data, tuple):
        (U, P), B = data, BSpline(*data, p)
    else:
        B = make_interp_spline(data, np.sin(np.arange(len(data))), k=p)
        U, P = B.t, B.c
    assert_cut_at(U, P, p, u, B)


def test_splcsli_pieces_agree_with_the_curve_on_accepted_vectors():
    """On every accepted knot vector (gaps at and below the tolerance, knots out of order
    within it), at each knot, an ulp and a tolerance either side and drawn parameters: each
    piece holds p + 1 control points or more, reads the curve's knots up to the joint, and
    agrees with the curve away from the knots' bands (SciPy on the knots read in order), to what
    a move of the cut onto a knot within rounding changes. The joint is u. A refusal (within
    the tolerance of an end, or at a knot repeated beyond p + 1) changes nothing; the cuts
    made, counted over all drawn vectors, are many (some vectors are shorter than a few
    tolerances, where every cut is refused)."""
    examples, cuts = 200, []

    @settings(max_examples=examples, deadline=None)
    @given(knots=tolerance_knots(st.integers(1, 5)), data=st.data())
    def check(knots, data):
        p, U = knots
        P = np.array(data.draw(st.lists(st.floats(-1, 1), min_size=len(U) - p - 1,
                                        max_size=len(U) - p - 1)))
        V = read_in_order(U)
        curve = BSpline.construct_fast(V, P, p)
        for u in tolerance_parameters(data.draw, U):
            pieces = exact_pieces(U, P, p, u, refusable=True)
            if pieces is None:
                continue
            (nl, nr), left, right = pieces
            assert nl >= p and nr >= p
            assert left[0][-1] == right[0][0] == u, (u, U.tolist(), left, right)
            moved = knot_tol(u, u) * slope_bound(V, P, p)
            assert (read_in_order(left[0])[: nl + 1] == V[: nl + 1]).all()
            assert (read_in_order(right[0])[p + 1 :] == V[-nr - 1 :]).all()
            for Uk, Pk in (left, right):
                y = points_away_from_knots(data.draw, read_in_order(Uk))
                piece = BSpline.construct_fast(read_in_order(Uk), Pk, p)
                np.testing.assert_allclose(piece(y), curve(y), rtol=0, atol=1e-12 + moved,
                                           err_msg=repr(u))
            cuts.append(u)

    check()
    assert len(cuts) >= 2 * examples, len(cuts)


def slope_bound(V, P, p):
    """A bound of the curve's first derivative: p times its control points' differences over
    the narrowest support width (0 at degree 0, which a move of the cut leaves as it was
    away from the knots)."""
    if p == 0 or len(P) < 2:
        return 0.0
    widths = V[p + 1:len(P) + p] - V[1:len(P)]
    widths = widths[widths > 0]
    with np.errstate(over="ignore"):  # subnormal widths: no bound
        return p * np.abs(np.diff(P)).max() / widths.min() if len(widths) else np.inf


def join_args(**change):
    args = dict(Ul=U0, Pl=P0, Ur=U0, Pr=P0, p=2, UK=np.zeros(11), PK=np.zeros(8))
    args.update(change)
    return args


def slice_args(**change):
    args = dict(U=U0, P=P0, p=2, u=0.5, UK=np.zeros(10), PK=np.zeros(7))
    args.update(change)
    return args


REFUSALS = [
    ("splcjoin", join_args(PK=np.zeros(7)), AssertionError, "^$"),
    ("splcjoin", join_args(UK=np.zeros(12)), AssertionError, "^$"),
    ("splcjoin", join_args(Ul=U0[:6]), AssertionError, "^$"),
    ("splcjoin", join_args(Ur=U0[:6]), AssertionError, "^$"),
    ("splcjoin", join_args(p=-1, Ul=U0[:4], Ur=U0[:4], UK=np.zeros(8)), ValueError, "'p'"),
    ("splcsli", slice_args(u=0.0), AssertionError, "^$"),
    ("splcsli", slice_args(u=2.0), AssertionError, "^$"),
    ("splcsli", slice_args(u=1e-14), AssertionError, "^$"),
    ("splcsli", slice_args(u=2 - 1e-12), AssertionError, "^$"),
    ("splcsli", slice_args(u=np.nan), AssertionError, "^$"),
    ("splcsli", slice_args(U=U0[:6]), AssertionError, "^$"),
    ("splcsli", slice_args(U=arr(0, 0, 1, 1, 1, 1, 2, 2), P=arr(1, 2, 3, 4, 5, 6), p=1,
                           u=1.0), AssertionError, "^$"),  # multiplicity above p + 1
    ("splcsli", slice_args(p=-1, U=U0[:4]), ValueError, "value: -2$"),
    ("splcsli", slice_args(UK=np.zeros(9)), ValueError, "'UK'"),
    ("splcsli", slice_args(PK=np.zeros(6)), ValueError, "'PK'"),
]


@pytest.mark.parametrize("name, args, exc, text", REFUSALS)
def test_refusals_leave_arrays_unchanged(name, args, exc, text):
    assert_refused(getattr(ck, name), args, exc, text)


def test_checks_without_assertions(isolated):
    # Also the knot-vector check before the span search, which a non-clamped vector would
    # send astray: run apart, under a timeout.
    out = isolated(
        """
        import numpy as np
        from pyzuvo import curvekit as ck
        U = np.array([0, 0, 0, 1, 2, 2, 2.]); P = np.array([0, 1, 2, 3.])
        for UK, PK in [(np.zeros(12), np.zeros(8)), (np.zeros(11), np.zeros(7))]:
            try:
                ck.splcjoin(U, P, U, P, 2, UK, PK)
                print("joined")
            except ValueError as e:
                print(e)
        for u, U2 in [(2.0, U), (0.5, np.array([0, 0.2, 0.4, 1, 2, 2, 2.]))]:
            try:
                ck.splcsli(U2, P, 2, u, np.zeros(10), np.zeros(7))
            except Exception as e:
                print(type(e).__name__, e)
        """,
        optimize=True,
        timeout=30,
    )
    assert out.splitlines() == [
        "joined",
        "'PK' is too short: needs 8 values, has 7",
        "AssertionError ",
        "ValueError the algorithm failed with 'info' value: -3",
    ]

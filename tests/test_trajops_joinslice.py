"""trajops join, joins, trajsli and mirror, against SciPy's BSpline."""

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st
from scipy.interpolate import BSpline, make_interp_spline

from pyzuvo import trajforge as tf
from pyzuvo import trajmodel as tm
from pyzuvo import trajops as to
from splines import (OUT_OF_ORDER, STAMPED, clear_of_end_runs, cut_points,
                     drawn_curve_away_from_knots, knot_tol, left_limit, new_knot_places,
                     random_curve, read_in_order, stamped_curve, tolerance_knots)
from trajectories import from_ptrs


def knots(t):
    return list(t.get_knotvector_asarray())


def cpts(t):
    return list(t.get_cpts_asarray())


def curve(rng, p, a=0.0, b=2.0, order=0, joins=0):
    U, P = random_curve(rng, p, joins=joins, a=a, b=b)
    return from_ptrs(U, P, p, order=order), BSpline(U, P, p)


def inside(a, b, count=30):
    """Points of [a, b) away from its end, where a piece evaluates like its source."""
    return np.linspace(a, b, count, endpoint=False)


# ---- join ----

@pytest.mark.parametrize("p", range(5))
def test_join_evaluates_like_both_sides(p):
    rng = np.random.default_rng(p)
    (a, ref_a), (b, ref_b) = curve(rng, p, 0.0, 2.0, order=1), curve(rng, p, 5.0, 6.5, order=1)
    before = a.__getstate__(), b.__getstate__()
    j = to.join(a, b)
    assert type(j) is tm.Trajectory1d
    assert (j.p, j.n, j.order, j.start, j.stop) == (p, a.n + b.n + 1, 1, 0.0, 3.5)
    assert cpts(j) == cpts(a) + cpts(b)
    assert knots(j).count(2.0) == p + 1
    x = inside(0.0, 2.0)
    np.testing.assert_allclose(j(x), ref_a(x), atol=1e-12)
    x = inside(2.0, 3.5)
    np.testing.assert_allclose(j(x), ref_b(x + 3.0), atol=1e-12)
    # At the joint the right side's start value.
    assert j(2.0) == pytest.approx(ref_b(5.0), abs=1e-12)
    assert (a.__getstate__(), b.__getstate__()) == before


@pytest.mark.parametrize("right, expected", [
    ([0, 0, 0, 0, 2, 2, 2, 2.0], [0, 0, 0, 0, 1, 1, 1, 1, 3, 3, 3, 3]),          # moved by 1
    ([5, 5, 5, 5, 5.5, 6, 6, 6, 6], [0, 0, 0, 0, 1, 1, 1, 1, 1.5, 2, 2, 2, 2]),  # moved by -4
    ([1, 1, 1, 1, 3, 3, 3, 3.0], [0, 0, 0, 0, 1, 1, 1, 1, 3, 3, 3, 3]),          # not moved
])
def test_join_translates_the_right_side(right, expected):
    left = from_ptrs([0, 0, 0, 0, 1, 1, 1, 1.0], [1.0, 2, 3, 4], 3)
    r = from_ptrs(right, np.arange(len(right) - 4.0), 3)
    j = to.join(left, r)
    assert knots(j) == expected and j.n == left.n + r.n + 1
    assert cpts(j) == [1, 2, 3, 4] + cpts(r)


def test_join_with_itself():
    t = from_ptrs([0, 0, 1, 1.0], [0.0, 1.0], 1)
    j = to.join(traj2=t, traj1=t)
    assert knots(j) == [0, 0, 1, 1, 2, 2] and cpts(j) == [0, 1, 0, 1]
    assert knots(t) == [0, 0, 1, 1]


LINE = ([0, 0, 1, 1.0], [0.0, 1], 1)


@pytest.mark.parametrize("left, right, text", [
    (LINE, ([0, 0, 0, 1, 1, 1.0], [0.0, 1, 2], 2), r"^the input traiectories must have the same order$"),
    (LINE, LINE + (1,), r"^the trajectories must have the same 'order'$"),
    (([0, 1.0], [1.0], 0), None, "^cannot create an array from a null pointer$"),
])
def test_join_refusals(left, right, text):
    a = from_ptrs(*left)
    b = from_ptrs(*right) if right else tm.Trajectory1d()
    with pytest.raises(ValueError, match=text):
        to.join(a, b)
    with pytest.raises(ValueError, match=text):
        to.join(b, a)


def test_joins():
    t = [from_ptrs([0, 0, 1, 1.0], [float(i), i + 1.0], 1) for i in range(3)]
    assert to.joins(t[0]) is t[0]
    assert to.joins(None) is None
    assert to.joins(*t).__getstate__() == to.join(to.join(t[0], t[1]), t[2]).__getstate__()
    assert knots(to.joins(*t)) == [0, 0, 1, 1, 2, 2, 3, 3]
    with pytest.raises(ValueError, match="^at least 1 item required$"):
        to.joins()
    for args, name in (((t[0], 1.0), "float"), ((None, t[0]), "NoneType"),
                       ((t[0], None), "NoneType"), ((1.0,), "float")):
        with pytest.raises(TypeError, match=rf"^Cannot convert {name} to pyzuvo.trajmodel.Trajectory1d$"):
            to.joins(*args)


# ---- slice ----

@pytest.mark.parametrize("p", range(5))
def test_slice_round_trip(p):
    rng = np.random.default_rng(20 + p)
    t, ref = curve(rng, p, order=2)
    before = t.__getstate__()
    for x in rng.uniform(0.05, 1.95, 4):
        left, right = to.trajsli(t, x)
        assert (left.p, right.p, left.order, right.order) == (p, p, 2, 2)
        assert (left.start, left.stop, right.start, right.stop) == (0.0, x, x, 2.0)
        xs = inside(0.0, x)
        np.testing.assert_allclose(left(xs), ref(xs), atol=1e-12)
        xs = inside(x, 2.0)
        np.testing.assert_allclose(right(xs), ref(xs), atol=1e-12)
        assert right(2.0) == pytest.approx(ref(2.0), abs=1e-12)
        # The pieces join back into the same curve.
        xs = inside(0.0, 2.0, 50)
        np.testing.assert_allclose(to.join(left, right)(xs), ref(xs), atol=1e-12)
    assert t.__getstate__() == before


@pytest.mark.parametrize("p, s", [(p, s) for p in range(1, 5) for s in range(1, p + 2)])
def test_slice_at_a_knot_of_each_multiplicity(p, s):
    U = [0.0] * (p + 1) + [0.5] + [1.0] * s + [1.5] + [2.0] * (p + 1)
    P = np.random.default_rng(p * 10 + s).normal(size=len(U) - p - 1)
    t, ref = from_ptrs(U, P, p), BSpline(np.array(U), P, p)
    left, right = to.trajsli(t, 1.0)
    assert knots(left) == U[:p + 2] + [1.0] * (p + 1)
    assert knots(right) == [1.0] * (p + 1) + U[-(p + 2):]
    assert left.n + right.n == t.n + p - s
    np.testing.assert_allclose(left(inside(0, 1)), ref(inside(0, 1)), atol=1e-12)
    np.testing.assert_allclose(right(inside(1, 2)), ref(inside(1, 2)), atol=1e-12)


def test_slice_at_a_joint_gives_the_joined_sides():
    a = from_ptrs([0, 0, 0, 1, 2, 2, 2.0], [1.0, 2, 3, 4], 2)
    b = from_ptrs([0, 0, 0, 3, 3, 3.0], [5.0, 6, 7], 2)
    left, right = to.trajsli(to.join(a, b), 2.0)
    assert left.__getstate__() == a.__getstate__()
    assert knots(right) == [2, 2, 2, 5, 5, 5] and cpts(right) == cpts(b)


KNOT = 5 / 7  # an interior knot of the cubic through 8 equally spaced points


# x within rounding of a knot (spans far wider than the tolerance: within the tolerance) is that
# knot: the cut is made there, the pieces end and start at x, and no piece keeps a span of the
# few ulps between them.
@pytest.mark.parametrize("x", [
    5 * (1 / 7),                # one ulp below the knot
    np.nextafter(KNOT, 2.0),    # one ulp above
    np.linspace(0, 1, 15)[10],  # 0.7142857142857142 again, another way
    KNOT * (1 - 1e-10),
    KNOT * (1 + 1e-10),
])
def test_slice_within_the_tolerance_of_a_knot_meets_at_x(x):
    xp = np.linspace(0, 1, 8)
    t = tf.fromdata(xp, np.sin(3 * xp), 3, 0)
    assert KNOT in knots(t) and x != KNOT
    left, right = to.trajsli(t, x)
    assert left.stop == right.start == x
    assert KNOT not in knots(left) + knots(right)
    for piece in (left, right):
        gaps = np.diff(knots(piece))
        assert (gaps >= 0).all() and gaps[gaps > 0].min() > 0.1
    assert left(x) == right(x) == pytest.approx(t(KNOT), abs=1e-12)
    B = BSpline(np.array(knots(t)), t.get_cpts_asarray(), 3)
    for nu in (1, 2, 3):  # the curve's sides of the knot, not a span of a few ulps
        assert left(x, nu) == pytest.approx(left_limit(B, KNOT, nu), rel=1e-6)
        assert right(x, nu) == pytest.approx(B(KNOT, nu), rel=1e-6)
    xs = np.linspace(0, 1, 41)
    np.testing.assert_allclose(to.join(left, right)(xs), t(xs), atol=1e-9)


@pytest.mark.parametrize("p", [2, 5])
@pytest.mark.parametrize("stamp", STAMPED)
def test_cut_and_join_keep_curves_on_time_stamps(stamp, p):
    """At knots, an ulp, half a tolerance and a tolerance either side of them and between: the
    pieces take the curve's values on their parts (SciPy) and meet at its value, to what a
    move of the cut onto a knot within rounding changes; joined again they are the curve."""
    U, P, B = stamped_curve(stamp, p)
    t = tf.bspltraj(U, P, p, 0)
    x = np.linspace(U[0], U[-1], 401)
    slope = np.abs(B(x, 1)).max()
    for u in cut_points(U, p):
        moved = max(abs(v - u) for v, _, _ in new_knot_places(U, u))
        scale = 1e-12 * np.abs(P).max() + moved * slope
        left, right = to.trajsli(t, u)
        assert left.stop == right.start == u and left(u) == right(u)
        assert left(u) == pytest.approx(B(u), abs=scale)
        xl, xr = x[x < u], x[x > u]
        np.testing.assert_allclose(left(xl), B(xl), rtol=0, atol=scale, err_msg=repr(u))
        np.testing.assert_allclose(right(xr), B(xr), rtol=0, atol=scale, err_msg=repr(u))
        j = to.join(left, right)
        J = BSpline(j.get_knotvector_asarray(), j.get_cpts_asarray(), p)
        np.testing.assert_allclose(J(x), B(x), rtol=0, atol=scale, err_msg=repr(u))
        # the joint's two sides meet: its p + 1 copies are no jump, also within the tolerance
        np.testing.assert_allclose(j(x), B(x), rtol=0, atol=scale, err_msg=repr(u))


def test_a_piece_shorter_than_the_tolerance_is_refused():
    # 100 Hz for 3 s on epoch seconds: 1.005 s after the start lies within its tolerance
    # (1.7 s), a left piece that the knot test would refuse
    S = make_interp_spline(1.7e9 + 0.01 * np.arange(300), np.sin(0.05 * np.arange(300)), k=3)
    t = tf.bspltraj(S.t, S.c, 3, 0)
    before = t.__getstate__()
    with pytest.raises(AssertionError, match="^$"):
        to.trajsli(t, 1.7e9 + 1.005)
    assert t.__getstate__() == before


@pytest.mark.parametrize("off, h", [(1e5, 0.01), (1.7e9, 0.01), (0.0, 0.1)])
@pytest.mark.parametrize("below", [0.5, 0.999, "ulp"])
def test_a_cut_next_to_a_jump_takes_the_side_the_evaluation_takes(off, h, below):
    """u within the tolerance below a joint c (p + 1 copies, where the value jumps). Within
    rounding of c (an ulp; at offset 0, where the spans are far wider than the tolerance, the
    whole tolerance) u is c: the evaluation takes u's value after the jump and the pieces are
    the curve's two sides, ending and starting at u. Beyond rounding (the tolerance at 1e5 and
    1.7e9 is 5 to 85 % of a span) u is data: the cut is made at u, before the jump. The pieces
    are the curve on their parts and join into it."""
    p = 3
    S = make_interp_spline(off + h * np.arange(1000), np.sin(0.3 * np.arange(1000)), k=p)
    a = tf.bspltraj(S.t, S.c, p, 0)
    t = to.join(a, tf.bspltraj(S.t, -S.c, p, 0))
    c = a.stop
    u = np.nextafter(c, -np.inf) if below == "ulp" else c - below * knot_tol(c, c)
    at_c = below == "ulp" or off == 0.0
    left, right = to.trajsli(t, u)
    assert left.stop == right.start == u and t(u) == pytest.approx(right(u), abs=1e-12)
    assert t(u) == pytest.approx(-S(S.t[0]) if at_c else S(u), abs=1e-9)
    U, P = t.get_knotvector_asarray(), t.get_cpts_asarray()
    B = BSpline(U, P, p)
    for piece, y in ((left, np.linspace(t.start, u, 301)), (right, np.linspace(u, t.stop, 301))):
        Bp = BSpline(piece.get_knotvector_asarray(), piece.get_cpts_asarray(), p)
        y = y[1:-1][np.abs(y[1:-1] - c) > abs(c - u)]
        moved = abs(c - u) * np.abs(S(S.t, 1)).max() if at_c else 0.0
        np.testing.assert_allclose(Bp(y), B(y), rtol=0, atol=1e-12 + moved)
    j = to.join(left, right)
    y = np.linspace(t.start, t.stop, 2001)
    y = y[np.abs(y - c) > abs(c - u)]
    np.testing.assert_allclose(BSpline(j.get_knotvector_asarray(), j.get_cpts_asarray(), p)(y),
                               B(y), rtol=0, atol=1e-12 + moved)
    if at_c:  # the sides as they are stored, the joint at u
        assert (j.get_cpts_asarray() == P).all()
        np.testing.assert_array_equal(j.get_knotvector_asarray(), np.where(U == c, u, U))


@pytest.mark.parametrize("x, left, right", [
    (1.5, ([0, 1, 1.5], [1, 2]), ([1.5, 2, 3], [2, 3])),
    (1.0, ([0, 1], [1]), ([1, 2, 3], [2, 3])),
    (0.25, ([0, 0.25], [1]), ([0.25, 1, 2, 3], [1, 2, 3])),
])
def test_slice_degree_zero(x, left, right):
    t = from_ptrs([0, 1, 2, 3.0], [1.0, 2, 3], 0)
    pieces = to.trajsli(t, x)
    assert [(knots(q), cpts(q)) for q in pieces] == [left, right]


def test_slice_line_and_cubic():
    l, r = to.trajsli(from_ptrs([0, 0, 1, 1.0], [0.0, 2.0], 1), 0.25)
    assert (knots(l), cpts(l), knots(r), cpts(r)) == (
        [0, 0, 0.25, 0.25], [0, 0.5], [0.25, 0.25, 1, 1], [0.5, 2])
    t = from_ptrs([0, 0, 0, 0, 1, 1, 1, 1.0], [1.0, 3, -2, 4], 3)
    l, r = to.trajsli(t, 0.5)
    assert knots(l) == [0] * 4 + [0.5] * 4 and knots(r) == [0.5] * 4 + [1] * 4
    assert l.n == r.n == 3 and cpts(l)[-1] == cpts(r)[0] == pytest.approx(t(0.5))
    # An integer x is taken as a float.
    l, r = to.trajsli(from_ptrs([0, 0, 2, 2.0], [0.0, 2.0], 1), 1)
    assert (l.stop, cpts(r)) == (1.0, [1.0, 2.0]) and type(l.stop) is float


@pytest.mark.parametrize("x, exc, text", [
    (0.0, AssertionError, "^$"),
    (2.0, AssertionError, "^$"),
    (2.0 - 1e-15, AssertionError, "^$"),      # within the knot tolerance of an end
    (1e-14, AssertionError, "^$"),
    (float("nan"), AssertionError, "^$"),
    (2.5, ValueError, r"^'x' out of domain: 2.5$"),
    (-1e-300, ValueError, r"^'x' out of domain: -1e-300$"),
    (float("inf"), ValueError, r"^'x' out of domain: inf$"),
    ("1", TypeError, "must be real number, not str"),
])
def test_slice_refusals(x, exc, text):
    t = from_ptrs([0, 0, 0, 1, 2, 2, 2.0], [1.0, 2, 3, 4], 2)
    with pytest.raises(exc, match=text):
        to.trajsli(t, x)
    with pytest.raises(TypeError, match="not supported between instances of 'float' and 'NoneType'"):
        to.trajsli(tm.Trajectory1d(), 1.0)


def test_slice_end_checks_hold_without_assertions(isolated):
    out = isolated("""
        import struct
        from pyzuvo import trajmodel as tm, trajops as to
        t = tm.Trajectory1d()
        t._dset_data(struct.pack("6d", 0, 0, 0, 1, 1, 1), struct.pack("3d", 1, 2, 3), 2, 2, 0, True)
        for x in (0.0, 1.0, 1.0 - 1e-15, float("nan")):
            try:
                to.trajsli(t, x)
            except AssertionError:
                print("refused")
        left, right = to.trajsli(t, 0.5)
        print(left.stop, right.start)
        """, optimize=True)
    assert out.split() == ["refused"] * 4 + ["0.5", "0.5"]


# ---- mirror ----

def test_mirror_quadratic():
    t = from_ptrs([0, 0, 0, 1, 3, 4, 4, 4.0], [1.0, 2, 3, 5, 8], 2, order=1)
    m = to.mirror(t)
    assert (m.p, m.n, m.order) == (2, 4, 1)
    assert knots(m) == [4, 4, 4, 5, 7, 8, 8, 8] and cpts(m) == [8, 5, 3, 2, 1]
    assert knots(t) == [0, 0, 0, 1, 3, 4, 4, 4] and cpts(t) == [1, 2, 3, 5, 8]


@pytest.mark.parametrize("p", range(5))
def test_mirror_reflects_in_time(p):
    t, ref = curve(np.random.default_rng(30 + p), p, 0.5, 2.0)
    m = to.mirror(t)
    assert (m.start, m.stop) == (2.0, 3.5)
    x = np.linspace(2.0, 3.5, 41)[1:-1]
    np.testing.assert_allclose(m(x), ref(4.0 - x), atol=1e-12)
    twice = to.mirror(m)
    assert cpts(twice) == cpts(t)
    np.testing.assert_allclose(knots(twice), np.array(knots(t)) + 3.0, atol=1e-12)


def assert_same_values(actual, expected, P, where):
    """Values that differ by no more than the knots' rounding over the pieces' widths."""
    np.testing.assert_allclose(actual, expected, rtol=0, atol=1e-6 * max(1.0, np.abs(P).max()),
                               err_msg=where)


def test_mirror_and_join_read_knots_out_of_order_as_the_evaluation():
    t = tf.bspltraj(*OUT_OF_ORDER, 1, 0)
    x = 1 + 5e-9
    assert t(x) == pytest.approx(0.5, abs=1e-6)
    assert to.mirror(t)(2 * t.stop - x) == pytest.approx(t(x), abs=1e-6)
    joined = to.join(t, t)
    assert joined(x) == t(x) and joined(t.stop + x) == pytest.approx(t(x), abs=1e-6)


# (p, U, P): end runs clamped only within the tolerance and out of order. The first: the start
# run, 1e-9 wide at 1, was made the new end exactly (the rounding of the running sum took it
# beyond the tolerance), 0.26 off; the second: inner knots equal to the first (read in order)
# are the new end, so that the mirror ends at the value the curve starts with.
SPREAD_RUNS = [
    (2, [1.0, 1.0000000009999996, 1.00000000099, 1.0000000019800002, 1.0000000029699996,
         1.0000000039799994, 1.0000000029799996], [0, 1, -0.5288965595792526, 5.58e-06]),
    (2, [-1.0, -1.0000000000000002, -1.0000000003, -1.0000000002999998, -1.0000000002999998,
         -2.999998027775064e-10, -3.0002980277750637e-10, -2.999998027775064e-10,
         0.9999999987000002, 1.0000000000000002, 0.9999999997000002], np.arange(8.0)),
]


@pytest.mark.parametrize("p, U, P", SPREAD_RUNS)
def test_mirror_reflects_runs_spread_within_the_tolerance(p, U, P):
    t = tf.bspltraj(np.array(U), np.array(P, dtype=float), p, 0)
    m = to.mirror(t)
    reflected = 2 * t.stop - read_in_order(U)[::-1]
    np.testing.assert_allclose(m.get_knotvector_asarray(), reflected, rtol=0, atol=1e-15)
    # (the middle of the second lies within the tolerance of its triple knot once reflected,
    # where the value jumps: it takes the other side)
    x = np.delete(np.linspace(t.start, t.stop, 9), 4)
    np.testing.assert_allclose([m(v) for v in 2 * t.stop - x], t(x), rtol=0, atol=1e-9)
    assert m(m.stop) == pytest.approx(t(t.start), abs=1e-9)
    assert m(m.start) == pytest.approx(t(t.stop), abs=1e-9)


@settings(max_examples=150, deadline=None)
@given(knots=tolerance_knots(), data=st.data())
def test_mirror_and_join_agree_with_the_evaluation(knots, data):
    """On every accepted knot vector, away from the knots' bands: the mirror takes the curve's
    value at the reflected parameter, and both sides of a join theirs (SciPy on the knots read
    in order for the curve)."""
    p, U, P, x = drawn_curve_away_from_knots(data, knots)
    t = tf.bspltraj(U, P, p, 0)
    curve = BSpline.construct_fast(read_in_order(U), P, p)
    np.testing.assert_allclose(t(x), curve(x), rtol=0, atol=1e-9)
    m = to.mirror(t)
    assert (m.start, m.stop) == (t.stop, 2 * t.stop - t.start)
    # The knots reflected, up to the rounding of their widths, unless that rounding takes a
    # clamped run beyond the tolerance of its end: the runs are then the new ends exactly.
    # (a run that the tolerance at its new place no longer holds alone.)
    reflected = 2 * t.stop - read_in_order(U)[::-1]
    mk = m.get_knotvector_asarray()
    close = np.abs(mk - reflected) <= 1e-12 * max(1.0, abs(t.stop))
    assert close[p + 1:-p - 1].all()
    assert close[:p + 1].all() or np.all(mk[:p + 1] == t.stop)
    assert close[-p - 1:].all() or np.all(mk[-p - 1:] == m.stop)
    # The pieces that read a run made the new end move with it; the others keep the values.
    # Every piece is the curve of the reversed control points on the mirror's knots.
    # Away from the knots at their new place too, where the tolerance may be wider.
    v = 2 * t.stop - x
    band = np.maximum(1e-9 * np.maximum(np.abs(v[:, None]), np.abs(mk[None, :])), 1e-13)
    away = np.all(np.abs(v[:, None] - mk[None, :]) > 3 * band, axis=1)
    xm, v = x[away], v[away]
    kept = clear_of_end_runs(reflected, p, v, not close[:p + 1].all(), not close[-p - 1:].all())
    got = np.array([m(u) for u in v])
    assert_same_values(got[kept], t(xm)[kept], P, "mirror")
    assert cpts(m) == cpts(t)[::-1]
    assert_same_values(got, BSpline.construct_fast(read_in_order(mk), P[::-1], p)(v), P, "mirror")
    a = t.start - max(1.0, abs(t.start) * 1e-6)
    left = tf.bspltraj(np.array([a] * (p + 1) + [t.start] * (p + 1)), np.zeros(p + 1), p, 0)
    joined = to.join(left, t)
    assert joined.stop == t.stop
    # The joint's knots are the left side's end: the right side's pieces that read its first
    # run (the first 2p spans) agree where that run is its first knot exactly.
    if np.any(U[:p + 1] != U[0]):
        x = x[x > read_in_order(U)[2 * p] * (1 + 3e-9 * np.sign(U[2 * p])) + 3e-13]
    if len(x):
        assert_same_values(joined(x), t(x), P, "join")


def test_mirror_bezier_and_empty():
    m = to.mirror(from_ptrs([1, 1, 3, 3.0], [0.0, 5.0], 1))
    assert knots(m) == [3, 3, 5, 5] and cpts(m) == [5, 0]
    with pytest.raises(ValueError, match="^cannot create an array from a null pointer$"):
        to.mirror(tm.Trajectory1d())


def test_join_and_mirror_while_another_thread_replaces_the_arrays(isolated):
    # join's toolkit loop runs without the interpreter lock; the arrays it reads must stay
    # alive while another thread gives the trajectories new ones (a crash or a sanitizer
    # report fails the subprocess).
    out = isolated("""
        import threading, time
        import numpy as np
        from pyzuvo import trajmodel as tm, trajops as to
        p, rng = 3, np.random.default_rng(0)
        U = np.concatenate([[0.0] * 4, np.sort(rng.uniform(0.01, 0.99, 50000)), [1.0] * 4])
        state = (U.tobytes(), rng.normal(size=len(U) - 4).tobytes(), p, len(U) - 5, 0, True)
        a, b = tm.Trajectory1d(), tm.Trajectory1d()
        a._dset_data(*state)
        b._dset_data(*state)
        stop = time.monotonic() + 1.0

        def replace():
            while time.monotonic() < stop:
                b._dset_data(*state)
                a._dset_data(*state)

        worker = threading.Thread(target=replace)
        worker.start()
        count = 0
        while time.monotonic() < stop:
            j = to.join(a, b)
            m = to.mirror(b)
            count += 1
        worker.join()
        print(count > 0, j.n, m.n)
        """)
    assert out.split() == ["True", "100007", "50003"]


class SpyNumpy:
    """Stands in for the module's np: its empty records the call, then makes `made(count)`."""

    float64 = np.float64

    def __init__(self, made):
        self.made, self.calls = made, []

    def empty(self, count, dtype):
        self.calls.append((count, dtype))
        return self.made(count)


@pytest.mark.parametrize("made, exc, text", [
    (lambda count: np.empty(count), None, None),
    (lambda count: 1 / 0, ZeroDivisionError, None),
    (lambda count: np.empty(count - 1), ValueError, "^'spanw' must hold 3 values, not 2$"),
    (lambda count: [0.0] * count, TypeError, "^'spanw' must be an array of float64"),
    (None, AttributeError, "'NoneType' object has no attribute 'empty'"),
])
def test_mirror_makes_its_scratch_through_the_module_numpy(monkeypatch, made, exc, text):
    t = from_ptrs([0, 0, 0, 1, 3, 4, 4, 4.0], [1.0, 2, 3, 5, 8], 2)
    before = t.__getstate__()
    spy = SpyNumpy(made) if made else None
    monkeypatch.setattr(to, "np", spy)
    if exc is None:
        assert knots(to.mirror(t)) == [4, 4, 4, 5, 7, 8, 8, 8]
    else:
        with pytest.raises(exc, match=text):
            to.mirror(t)
    assert spy is None or spy.calls == [(3, np.float64)]
    assert t.__getstate__() == before

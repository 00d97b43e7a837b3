"""No operation reports success with non-finite or descending knots, and no factory or point
condition builds non-finite control points: such calls are refused before anything changes,
and the data of the fits must be finite."""

import numpy as np
import pytest
from hypothesis import assume, given, settings, strategies as st

from pyzuvo import trajforge as tf
from pyzuvo import trajmodel as tm
from pyzuvo import trajops as to
from splines import assert_in_hull, span_points, tolerance_knots
from trajectories import assert_sound, by_state

T = tm.Trajectory1d
nan, inf = float("nan"), float("inf")
XP, FP = np.arange(6.0), np.sin(np.arange(6.0))


def traj(P=(1.0, -1.0, 3.0, 0.5), U=(0, 0, 0, 1, 2, 2, 2.0)):
    return by_state(U, P, 2)


def arr(*values):
    return np.array(values, dtype=float)


def snapshot(a):
    if isinstance(a, T):
        return a.__getstate__()
    if isinstance(a, np.ndarray):
        return a.tobytes()
    return None


K = "must keep the knots finite, in order and clamped, on a domain of finite length longer than the knot tolerance: "

# (function, arguments (made fresh for each case), message)
REFUSED = {
    # transformations, in place and on a copy
    "hscale 0": (T.hscale, lambda: [traj(), 0.0], r"^the scaling factor must be greater than zero: 0\.0$"),
    "hscale -1": (to.hscale, lambda: [traj(), -1.0], "^the scaling factor must be greater than zero: -1.0"),
    "hscale nan": (T.hscale, lambda: [traj(), nan], "the scaling factor must be greater than zero: nan"),
    "hscale inf": (to.hscale, lambda: [traj(), inf], f"^the scaling factor {K}inf$"),
    "hscale overflow": (T.hscale, lambda: [traj(), 1e308], f"the scaling factor {K}1e\\+308"),
    "hscale collapse": (T.hscale, lambda: [traj(U=(1, 1, 1, 2, 3, 3, 3.0)), 1e-300], "the scaling factor " + K),
    "hscale too short": (T.hscale, lambda: [traj(), 1e-14], "the scaling factor " + K),
    "rshift nan": (T.rshift, lambda: [traj(), nan], f"^'x' {K}nan$"),
    "rshift inf": (to.rshift, lambda: [traj(), -inf], f"'x' {K}-inf"),
    "rshift overflow": (to.rshift, lambda: [traj(U=(0, 0, 0, 1, 1e308, 1e308, 1e308)), 1e308], "'x' " + K),
    "ashift nan": (T.ashift, lambda: [traj(), nan], f"'x' {K}nan"),
    # knots the evaluation refuses (an unclamped start) need not become usable, but stay finite
    "rshift inf unclamped": (T.rshift, lambda: [traj(U=(0, 0.5, 0.5, 1, 2, 2, 2.0)), inf], f"'x' {K}inf"),
    "ashift inf": (to.ashift, lambda: [traj(), inf], f"'x' {K}inf"),
    "adapt too short": (T.adapt, lambda: [traj(), 0.0, 1e-14], r"^'stop' must be strictly greater than 'start'$"),
    "adapt far out": (to.adapt, lambda: [traj(), 1e15, 1e15 + 0.5], "^'stop' must be strictly greater than 'start'$"),
    "adapt overflow": (to.adapt, lambda: [traj(), -1e308, 1e308], f"'start' and 'stop' {K}1e\\+308"),
    # new trajectories whose knots would overflow
    "mirror overflow": (to.mirror, lambda: [tf.bspltraj(arr(0, 0, 1e308, 1e308), arr(0, 1), 1, 0)],
                        "^the mirrored trajectory would have knots that the evaluation refuses: they must be finite"),
    "join overflow": (to.join, lambda: [tf.bspltraj(arr(0, 0, 1e308, 1e308), arr(0, 1), 1, 0)] * 2,
                      "^the joined trajectory would have knots that the evaluation refuses: they must be finite"),
    "join overflow unclamped": (to.join, lambda: [by_state(arr(0, 0.5, 1e308, 1e308), arr(0, 1), 1)] * 2,
                                "^the joined trajectory would have knots that the evaluation refuses"),
    # point conditions
    "setValueAm factor": (T.setValueAm, lambda: [traj(P=(1e-300,) * 4), (1.0, 1e300, 0)],
                          "^'p' must give a scaling factor that keeps the control points finite: inf$"),
    "setValueAm product": (to.setValueAm, lambda: [traj(P=(1.0, 1e300, 1.0, 1.0)), (0.0, 1e10, 0)],
                           "'p' must give a scaling factor that keeps the control points finite: 10000000000.0"),
    "setValueTr shift": (T.setValueTr, lambda: [traj(P=(-1e308,) * 4), (1.0, 1e308, 0)],
                         "'p' must give a shift that keeps the control points finite: inf"),
    # closed forms: infinite ends, a length that overflows, values that overflow
    "constant inf": (tf.constant, lambda: [0.0, inf, 3, 0, 1.0], r"^'stop' - 'start' must be finite: inf$"),
    "zeros -inf": (tf.zeros, lambda: [-inf, 0.0, 1, 0], "'stop' - 'start' must be finite: inf"),
    "ones length": (tf.ones, lambda: [-1e308, 1e308, 1, 0], "'stop' - 'start' must be finite: inf"),
    "constant length": (tf.constant, lambda: [-1e308, 1e308, 3, 0, 1.0], "'stop' - 'start' must be finite"),
    "lin1p length": (tf.lin1p, lambda: [-1e308, 1e308, 1, 0, (0.0, 0.0), 1.0], "'stop' - 'start' must be finite"),
    "lin1p overflow": (tf.lin1p, lambda: [0.0, 1e308, 1, 0, (0.0, 0.0), 10.0],
                       "^'pt' and 'm' must give finite knots and control points$"),
    "lin2p slope": (tf.lin2p, lambda: [0.0, 1.0, 1, 0, (0.0, 0.0), (5e-324, 1.0)],
                    "'pt1' and 'pt2' must give finite knots and control points"),
    "lin2p inf": (tf.lin2p, lambda: [0.0, inf, 1, 0, (0.0, 0.0), (1.0, 1.0)], "'stop' - 'start' must be finite"),
    "zeros too short": (tf.zeros, lambda: [0.0, 1e-14, 3, 0], r"^'stop' must be greater than 'start'$"),
    "constant subnormal": (tf.constant, lambda: [0.0, 5e-324, 3, 0, 1.0], "^'stop' must be greater than 'start'$"),
    "lin2p far out": (tf.lin2p, lambda: [1e15, 1e15 + 0.5, 1, 0, (0.0, 0.0), (1.0, 1.0)],
                      "^'stop' must be greater than 'start'$"),
    "polytraj length": (tf.polytraj, lambda: [-1e308, 1e308, 3, 0, arr(1, 2, 3)], "'stop' - 'start' must be finite"),
    "polytraj overflow": (tf.polytraj, lambda: [0.0, 1e300, 3, 0, arr(1, 2, 3)],
                          "'c' must give finite knots and control points"),
    "polytraj line": (tf.polytraj, lambda: [0.0, 1e308, 1, 0, arr(10, 0)], "'c' must give finite"),
    # the fits: non-finite data, and finite data that the solve cannot turn into a curve
    "fromdata xp nan p 1": (tf.fromdata, lambda: [arr(0, nan, 1), arr(0, 1, 2), 1, 0], r"^'xp' must be finite: nan$"),
    "fromdata xp inf": (tf.fromdata, lambda: [arr(0, 1, 2, inf), arr(0, 1, 2, 3), 3, 0], "'xp' must be finite: inf"),
    "fromdata fp": (tf.fromdata, lambda: [XP.copy(), arr(0, 1, inf, 3, 4, 5), 3, 0], "'fp' must be finite: inf"),
    "fromdata dy": (tf.fromdata, lambda: [XP.copy(), FP.copy(), 3, 0, True, (0.0, nan)], "'dy' must be finite: nan"),
    "fromdata p 1 short domain": (tf.fromdata, lambda: [np.linspace(1e6, 1e6 + 1e-9, 7), np.sin(np.arange(7.0)), 1, 0],
                                  "^the new trajectory would have knots that the evaluation refuses"),
    "fromdata solve": (tf.fromdata, lambda: [arr(0, 1, 2), arr(0, 1.7e308, -1.7e308), 2, 0],
                       "^'xp' and 'fp' must give finite knots and control points$"),
    "fromdatatdma fp": (tf.fromdatatdma, lambda: [XP.copy(), arr(0, 1, 2, 3, 4, nan), 0], "'fp' must be finite: nan"),
    "fromdatatdma dy": (tf.fromdatatdma, lambda: [XP.copy(), FP.copy(), 0, (-inf, 0.0)], "'dy' must be finite: -inf"),
    "fromdatawaed fp": (tf.fromdatawaed, lambda: [XP.copy(), arr(nan, 1, 2, 3, 4, 5), 3, 0, None, None],
                        "'fp' must be finite: nan"),
    "fromdatawaed Ds": (tf.fromdatawaed, lambda: [XP.copy(), FP.copy(), 3, 0, arr(nan), None], "'Ds' must be finite: nan"),
    "fromdatawaed De": (tf.fromdatawaed, lambda: [XP.copy(), FP.copy(), 3, 0, arr(1), arr(1, inf)],
                        "'De' must be finite: inf"),
    "sintraj amp": (tf.sintraj, lambda: [XP * 30, 3, 0, nan], "^'amp' must be finite: nan$"),
    "costraj ph": (tf.costraj, lambda: [XP * 30, 3, 0, 1.0, inf], "'ph' must be finite: inf"),
    "sintraj k": (tf.sintraj, lambda: [XP * 30, 3, 0, 1.0, 0.0, -inf], "'k' must be finite: -inf"),
    "sintraj overflow": (tf.sintraj, lambda: [XP * 30, 3, 0, 1.0, 0.0, 1e307],
                         "'amp', 'ph' and 'k' must give finite values and derivatives of the wave"),
}


@pytest.mark.parametrize("name", REFUSED)
def test_refused_before_anything_changes(name):
    function, make, text = REFUSED[name]
    args = make()
    before = [snapshot(a) for a in args]
    with pytest.raises(ValueError, match=text):
        function(*args)
    assert [snapshot(a) for a in args] == before


@pytest.mark.parametrize("scale", [
    lambda t, k: (t.hscale(k), t)[1],
    lambda t, k: to.hscale(t, k),
])
def test_scaling_keeps_a_clamped_start_in_order(scale):
    # k * a - (k - 1) * a rounds 2 ulp below a: the second knot may not fall below the first.
    a, b, k = 4.135598566646708, 5.981923836395746, 6.886779216340706
    r = scale(tf.bspltraj(arr(a, a, b, b), arr(-1.5, -7.5), 1, 0), k)
    U = r.get_knotvector_asarray()
    assert U[0] == U[1] == a and U[2] == U[3] == pytest.approx(k * b - (k - 1.0) * a)
    assert_sound(r)


CLAMPED = (np.array([.1] * 4 + [.5, .7] + [1.1] * 4), np.array([1., 2, -1, 3, .5, 2]), 3)


@pytest.mark.parametrize("change", [
    lambda t: (t.hscale(3.0), t)[1],
    lambda t: to.hscale(t, 3.0),
    lambda t: (t.adapt(0.3, 7.7), t)[1],
    lambda t: to.adapt(t, -2.9, 1e3),
    lambda t: to.ashift(t, 0.7),
    lambda t: to.rshift(t, 1 / 3),
])
def test_transformed_ends_stay_exactly_clamped(change):
    # Rounding of k * u - (k - 1) * u0 would put the clamped knots an ulp off their end.
    U, P, p = CLAMPED
    r = change(tf.bspltraj(U.copy(), P.copy(), p, 0))
    V = r.get_knotvector_asarray()
    assert np.all(V[:p + 1] == V[0]) and np.all(V[-p - 1:] == V[-1])
    assert r(r.start) == P[0]
    assert r.derivative().start == r.start and r.derivative().stop == r.stop
    assert_sound(r)


WIDEST = 8.98e307   # [-WIDEST, WIDEST] is about as long as a double can measure


@pytest.mark.parametrize("identity", [
    lambda t: (t.rshift(0.0), t)[1],
    lambda t: (t.hscale(1.0), t)[1],
    lambda t: to.rshift(t, 0.0),
    lambda t: to.hscale(t, 1.0),
    lambda t: (t.adapt(-WIDEST, WIDEST), t)[1],
    lambda t: to.adapt(t, -WIDEST, WIDEST),
])
def test_identity_transformations_succeed_on_the_widest_domain(identity):
    t = tf.bspltraj(arr(-WIDEST, -WIDEST, 0, WIDEST, WIDEST), arr(1, 2, 3), 1, 0)
    before = t.__getstate__()
    assert identity(t).__getstate__() == before


# A domain whose length overflows leaves no place to measure a parameter by: the knot test
# refuses it wherever knots are tested, and no operation makes one.
WIDE = arr(-1e308, -1e308, 1e308, 1e308)
REFUSED_KNOTS = "on a domain of finite length longer than the knot tolerance"


@pytest.mark.parametrize("call, text", [
    (lambda: tf.bspltraj(WIDE, arr(1, 1), 1, 0), "^inconsistent 'knots' vector$"),
    (lambda: by_state(WIDE, arr(1, 1), 1)(0.0), "'info' value: -3$"),
    (lambda: by_state(WIDE, arr(1, 1), 1).derivative(), "'info' value: -3$"),
    (lambda: tf.constant(-1e308, 1e308, 1, 0, 1.0), r"^'stop' - 'start' must be finite: inf$"),
    (lambda: tf.bspltraj(arr(-1e308, -1e308, 0, 0), arr(1, 1), 1, 0).hscale(2.0), REFUSED_KNOTS),
    (lambda: to.hscale(tf.bspltraj(arr(-1e308, -1e308, 0, 0), arr(1, 1), 1, 0), 2.0), REFUSED_KNOTS),
    (lambda: tf.bspltraj(arr(0, 0, 2, 2), arr(1, 1), 1, 0).adapt(-1e308, 1e308), REFUSED_KNOTS),
])
def test_domain_longer_than_the_double_range_is_refused(call, text):
    with pytest.raises(ValueError, match=text):
        call()


# ---- usable in, usable out ----
#
# Trajectories that the evaluation accepts, whose knots are equal or ordered only within the
# knot tolerance, through every operation that commits knots: each success evaluates over its
# whole domain, each refusal leaves the inputs as they were.

def bspl(U, P, p):
    return tf.bspltraj(np.array(U, float), np.array(P, float), p, 0)


def tight():        # a cut at its first interior knot leaves a piece as short as the tolerance
    return bspl([1e6] * 4 + [1e6 + 1e-3] + [1e6 + 1] * 4, range(5), 3)


def beside():       # cut 1e-12 after its interior knot 0.3
    return bspl([0] * 4 + [0.3] + [1] * 4, range(5), 3)


def right_piece():  # starts at 0.3, then 3 x 0.300000000001
    return to.trajsli(beside(), 0.3 + 1e-12)[1]


def near_clamped():  # second knot 1e-14 from the first
    return bspl([0, 1e-14, 1, 1], [0, 1], 1)


def straddled():    # two knots 8e-10 apart, each within the tolerance of 0.5
    return bspl([0] * 4 + [0.5 - 4e-10, 0.5 + 4e-10] + [1] * 4, range(6), 3)


def descending(a=-0.5):  # 1 - 1e-10 after 1: in order only within the tolerance at 1
    return bspl([a, a, 1, 1 - 1e-10, 2, 2], range(4), 1)


def spread_start():  # clamped start 0, 1e-13, -1e-13: each within the tolerance of the first
    return by_state([0, 1e-13, -1e-13, 0.5, 1, 1, 1], [1.0, 2, 3, 4], 2)


def with_nan():     # an interior NaN knot, which the evaluation lets pass
    return by_state([0, 0, 0.5, np.nan, 1, 1], [1.0, 2, 3, 4], 1)


CUT = r"^'x' cannot cut the trajectory: "

# (inputs, operation (None: in place), refusal or None)
ROUTES = {
    "slice tight": (lambda: [tight()], lambda t: to.trajsli(t, 1e6 + 1e-3), CUT + r"1000000\.001$"),
    "slice straddled": (lambda: [straddled()], lambda t: to.trajsli(t, 0.5), None),
    # x within the tolerance of both knots around it: the start knot it is close to stays a
    # knot of the left piece, which keeps p + 1 control points
    "slice among the start knots": (lambda: [bspl([0, 1e-13, 2e-13, 3e-13], [0, 1], 1)],
                                    lambda t: to.trajsli(t, 1.5e-13), None),
    "slice beside": (lambda: [beside()], lambda t: to.trajsli(t, 0.3 + 1e-12), None),
    "slice near start": (lambda: [beside()], lambda t: to.trajsli(t, 2e-13), None),
    "hscale piece": (lambda: [right_piece()], lambda t: t.hscale(1e5), None),
    "hscale piece copy": (lambda: [right_piece()], lambda t: to.hscale(t, 1e5), None),
    "ashift piece": (lambda: [right_piece()], lambda t: t.ashift(0.0), None),
    "ashift piece copy": (lambda: [right_piece()], lambda t: to.ashift(t, 0.0), None),
    "adapt piece": (lambda: [right_piece()], lambda t: t.adapt(0.0, 1e4), None),
    "adapt piece copy": (lambda: [right_piece()], lambda t: to.adapt(t, 0.0, 1e4), None),
    "rshift piece copy": (lambda: [right_piece()], lambda t: to.rshift(t, -0.3), None),
    "hscale near clamped": (lambda: [near_clamped()], lambda t: t.hscale(1e6), None),
    "hscale near clamped copy": (lambda: [near_clamped()], lambda t: to.hscale(t, 1e6), None),
    "join near clamped": (lambda: [near_clamped()] * 2, to.join, None),
    "mirror piece": (lambda: [right_piece()], to.mirror, None),
    # the knots read in order move in order, though 1 - 1e-10 after 1 would not
    "rshift descending": (lambda: [descending()], lambda t: t.rshift(-1.0), None),
    "ashift descending copy": (lambda: [descending()], lambda t: to.ashift(t, -1.5), None),
    "adapt descending copy": (lambda: [descending()], lambda t: to.adapt(t, -1.5, 1.0), None),
    # the right curve's knots read in order, as its evaluation reads them, move in order
    "join descending": (lambda: [bspl([-1.5, -1.5, -1, -1], [0, 1], 1), descending(0.0)], to.join, None),
    # the derivative's knots are those read in order, on the same domain
    "derivative spread start": (lambda: [spread_start()], T.derivative, None),
    "derivative spread start copy": (lambda: [spread_start()], to.derivative, None),
    "hscale spread start": (lambda: [spread_start()], lambda t: t.hscale(1e6), None),
    "rshift nan knot": (lambda: [with_nan()], lambda t: t.rshift(1.0), None),
    "join nan knot": (lambda: [with_nan()] * 2, to.join, None),
    # the NaN would spread to finite knots
    "mirror nan knot": (lambda: [with_nan()], to.mirror, "^the mirrored trajectory would have knots that"),
    "degelev nan knot": (lambda: [with_nan()], T.degelev, "^the elevated trajectory would have knots that"),
}


# Results whose every knot is known: each one written (a NaN knot kept where the refinement
# copies it), and an elevation sized by the same runs of knots as the routine writes.
NAN_KNOTS = [0] * 5 + [nan] + [1] * 5
WRITTEN = {
    "knotref nan knot at the end": (lambda: by_state(NAN_KNOTS, np.arange(6.0), 4),
                                    lambda t: t.knotref(arr(0.9999999999999999)),
                                    [0] * 5 + [0.9999999999999999, nan] + [1] * 5),
    "knotref nan knot": (lambda: by_state(NAN_KNOTS, np.arange(6.0), 4), lambda t: t.knotref(arr(0.5)),
                         [0] * 5 + [nan, 0.5] + [1] * 5),
    "knotref two nan knots": (lambda: by_state([0, 0, 0, nan, nan, .4, 1, 1, 1], np.arange(6.0), 2),
                              lambda t: t.knotref(arr(.1, .3, .5, .9)),
                              [0, 0, 0, nan, nan, .1, .3, .4, .5, .9, 1, 1, 1]),
    # the interior knot is the same double as the last start knot: one run of its own; the
    # first span starts where the evaluation starts it, at the last start knot
    "degelev start within the tolerance": (lambda: bspl([0, 1e-13, 1e-13, 2e-13, 2e-13], [0, 1, 2], 1),
                                           T.degelev, [0] + [1e-13] * 4 + [2e-13] * 3),
    "degelev 2 start within the tolerance": (
        lambda: bspl([0, 1e-13, 1e-13, 1e-13, .5, 1, 1, 1], range(5), 2), lambda t: t.degelev(2),
        [0] + [1e-13] * 7 + [.5] * 3 + [1] * 5),
}


@pytest.mark.parametrize("name", WRITTEN)
def test_every_knot_of_a_result_is_written(name):
    make, operation, knots = WRITTEN[name]
    t = make()
    before = snapshot(t)
    r = operation(t)
    assert snapshot(t) == before
    np.testing.assert_array_equal(r.get_knotvector_asarray(), knots)
    assert r.n + r.p + 2 == len(knots)
    if not np.isnan(knots).any():   # the same curve inside the domain
        # (between the start knots, tolerantly equal, the two end runs differ)
        U = t.get_knotvector_asarray()
        x = np.linspace(t.start, t.stop, 9)[1:-1]
        x = x[x >= U[t.p]]
        np.testing.assert_allclose(r(x), t(x), rtol=1e-12, atol=1e-12)


def evaluates_everywhere(t):
    for x in (t.start, 0.5 * (t.start + t.stop), t.stop):
        assert isinstance(t(x), float)


@pytest.mark.parametrize("name", ROUTES)
def test_usable_in_usable_out(name):
    make, operation, refusal = ROUTES[name]
    args = make()
    for a in args:
        evaluates_everywhere(a)
    before = [snapshot(a) for a in args]
    if refusal:
        with pytest.raises(ValueError, match=refusal):
            operation(*args)
        assert [snapshot(a) for a in args] == before
        return
    out = operation(*args)
    for r in out if isinstance(out, tuple) else [args[0] if out is None else out]:
        evaluates_everywhere(r)


def test_clamped_ends_within_the_tolerance_become_exact():
    t = near_clamped()
    t.hscale(1e6)
    assert t.get_knotvector_asarray().tolist() == [0, 0, 1e6, 1e6]
    r = to.ashift(right_piece(), 0.0)
    assert np.all(r.get_knotvector_asarray()[:4] == 0.0)


# ---- every operation that commits knots, on knots at the tolerance's edge ----

def mid(t):
    return 0.5 * (t.start + t.stop)


def interior_knot(t):
    """The middle one of the knots farther than the knot tolerance from both ends (a draw
    without one is discarded)."""
    U = t.get_knotvector_asarray()
    tol = np.maximum(1e-9 * np.maximum(np.abs(U), max(abs(t.start), abs(t.stop))), 1e-13)
    inside = U[(U - t.start > tol) & (t.stop - U > tol)]
    assume(len(inside))
    return float(inside[len(inside) // 2])


ANY, SMOOTH = st.integers(0, 5), st.integers(1, 5)

# name: (degrees the operation accepts, operation with `k` a number drawn for it (an in-place
# one returns None), the factor of the control points whose hull holds the result's, or None
# where the new control points are no convex combination of the old ones)
COMMITS = {
    "derivative": (SMOOTH, lambda t, k: t.derivative(), None),
    "antiderivative": (ANY, lambda t, k: t.antiderivative(), None),
    "degelev": (ANY, lambda t, k: t.degelev(), 1.0),
    "knotins": (SMOOTH, lambda t, k: t.knotins(mid(t), 1), 1.0),
    "knotref": (ANY, lambda t, k: t.knotref(np.array([mid(t)])), 1.0),
    "knotrem": (SMOOTH, lambda t, k: t.knotrem(interior_knot(t), 1), None),
    "knotsrem": (SMOOTH, lambda t, k: t.knotsrem(), None),
    "sum": (ANY, lambda t, k: t + t, 2.0),
    "mirror": (ANY, lambda t, k: to.mirror(t), 1.0),
    "join": (ANY, lambda t, k: to.join(t, t), 1.0),
    "trajsli": (SMOOTH, lambda t, k: to.trajsli(t, mid(t)), 1.0),
    "hscale": (ANY, lambda t, k: to.hscale(t, abs(k) or 1.0), 1.0),
    "rshift": (ANY, lambda t, k: t.rshift(k), 1.0),
    "ashift": (ANY, lambda t, k: to.ashift(t, k), 1.0),
    "adapt": (ANY, lambda t, k: t.adapt(k, k + 1.0), 1.0),
}


def assert_sound_at_knots(t):
    """At each knot of t and one ulp either side, the value lies in the hull of the control
    points of its span and the derivatives are finite. A derivative across knots of subnormal
    spacing exceeds the double range, so its control points may overflow: the checks apply
    where they are finite."""
    U, P = t.get_knotvector_asarray(), t.get_cpts_asarray()
    xs = np.unique(np.clip(np.concatenate([np.nextafter(U, -inf), U, np.nextafter(U, inf)]),
                           t.start, t.stop))
    values = t(xs)
    for x, v in zip(xs, values):
        hull = span_points(U, P, t.p, x)
        if np.isfinite(hull).all():
            assert_in_hull([v, t(x)], hull, t.p, P[np.isfinite(P)], f"{U.tolist()} at {x!r}")
    if np.isfinite(P).all():
        derivatives = [t(x, nu) for x in xs for nu in range(1, t.p + 2)]
        assert np.isfinite(derivatives).all(), U.tolist()


@pytest.mark.parametrize("name", COMMITS)
@settings(max_examples=40)
@given(data=st.data(), k=st.sampled_from([-1e6, -1.0, 1e-9, 0.5, 3.0, 1e5]))
def test_every_commit_of_knots_is_sound_or_refused(name, data, k):
    """Each result evaluates in the hull of its control points, which lie in the hull of the
    inputs' where the operation combines them convexly; each refusal changes nothing."""
    degrees, operation, factor = COMMITS[name]
    p, U = data.draw(tolerance_knots(degrees))
    P = np.linspace(-1.0, 1.0, len(U) - p - 1)
    t = tf.bspltraj(U, P, p, 1)
    before = t.__getstate__()
    try:
        out = operation(t, k)
    except (ValueError, ZeroDivisionError, AssertionError):
        assert t.__getstate__() == before
        return
    for r in out if isinstance(out, tuple) else [t if out is None else out]:
        if factor is not None:
            assert_in_hull(r.get_cpts_asarray(), factor * P, p, factor * P, name)
        assert_sound_at_knots(r)

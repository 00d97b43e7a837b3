"""Trajectory1d derivative, antiderivative and degree elevation, against SciPy's BSpline."""

from fractions import Fraction

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st
from scipy.interpolate import BSpline

from pyzuvo import trajforge as tf
from pyzuvo import trajmodel as tm
from pyzuvo import trajops as to
from splines import (OUT_OF_ORDER, drawn_curve_away_from_knots, random_curve, read_in_order,
                     tolerance_knots)
from trajectories import from_ptrs


def arrays(t):
    return t.get_knotvector_asarray(), t.get_cpts_asarray()


def state(t):
    return t.__getstate__()


@pytest.mark.parametrize("p", range(6))
def test_results_match_scipy(p):
    rng = np.random.default_rng(10 + p)
    U, P = random_curve(rng, p)
    t, ref = from_ptrs(U, P, p, order=3), BSpline(U, P, p)
    before = state(t)
    x = np.linspace(0, 2, 41)
    for nu in range(p + 1):
        d = t.derivative(nu)
        assert (d.p, d.n, d.order) == (p - nu, t.n - nu, 3 + nu)
        np.testing.assert_allclose(d(x), ref.derivative(nu)(x) if nu else ref(x),
                                   atol=1e-9 * max(1, np.abs(ref(x, nu)).max()))
    for nu in range(4):
        a = t.antiderivative(nu)
        assert (a.p, a.n, a.order) == (p + nu, t.n + nu, 3 - nu)
        assert a.start == 0.0 and a.stop == 2.0
        expected = ref.antiderivative(nu)(x) if nu else ref(x)
        np.testing.assert_allclose(a(x), expected, atol=1e-12)
        for k in range(nu):
            assert abs(a.dpeval(0.0, k)) < 1e-14
    if p:   # the toolkit's degree elevation needs p >= 1
        for nu in (1, 2):
            e = t.degelev(nu)
            s = 4   # distinct interior knots of random_curve
            assert (e.p, e.n, e.order) == (p + nu, t.n + (s + 1) * nu, 3)
            np.testing.assert_allclose(e(x), ref(x), atol=1e-12)
    assert state(t) == before


def test_derivative_curves_read_knots_out_of_order_as_the_evaluation():
    t = tf.bspltraj(*OUT_OF_ORDER, 1, 1)
    x = 1 + 5e-9
    reference = BSpline(read_in_order(OUT_OF_ORDER[0]), OUT_OF_ORDER[1], 1)
    assert reference(x, 1) == pytest.approx(-1e8, rel=1e-6)
    assert t(x, 1) == pytest.approx(reference(x, 1), rel=1e-12)
    assert t.derivative()(x) == pytest.approx(reference(x, 1), rel=1e-12)
    assert t.antiderivative().derivative()(x) == pytest.approx(t(x), rel=1e-12)


def orders_dividing_by_zero(U, P, p):
    """The derivative orders 1 .. p whose control points, computed exactly (fractions) from
    those of the order below on the knots as given, divide by zero: from the first such order
    on, all."""
    Q = [Fraction(v) for v in P]
    for k in range(1, p + 1):
        try:
            Q = [(p - k + 1) * (Q[i + 1] - Q[i]) / (Fraction(U[i + p + 1]) - Fraction(U[i + k]))
                 for i in range(len(Q) - 1)]
        except ZeroDivisionError:
            return list(range(k, p + 1))
    return []


@settings(max_examples=150, deadline=None)
@given(knots=tolerance_knots(), data=st.data())
def test_derivative_curves_agree_with_the_evaluation(knots, data):
    """On every accepted knot vector, away from the knots' bands: each derivative curve is the
    curve's derivative of that order as the evaluation gives it (and as SciPy gives it on the
    knots read in order), on the same domain; so is the antiderivative SciPy's."""
    p, U, P, x = drawn_curve_away_from_knots(data, knots)
    t = tf.bspltraj(U, P, p, 1)
    K = read_in_order(U)
    reference = BSpline.construct_fast(K, P, p)
    # Orders whose control points divide by zero in exact arithmetic on the knots as given are
    # refused, and only those; every other order is checked, unless its derivative leaves the
    # double range (knots a few ulps apart near zero).
    gaps = np.diff(K)
    refused = orders_dividing_by_zero(U, P, p)
    zero = []
    for nu in range(1, p + 1):
        try:
            d = t.derivative(nu)
        except ZeroDivisionError:
            zero.append(nu)
            continue
        except OverflowError:
            assert gaps[gaps > 0].min() ** nu < 1e-300
            continue
        assert (d.start, d.stop) == (t.start, t.stop)
        expected = t(x, nu)
        scale = max(1.0, np.abs(d.get_cpts_asarray()).max())
        np.testing.assert_allclose(d(x), expected, rtol=1e-9, atol=1e-12 * scale)
        np.testing.assert_allclose(expected, reference(x, nu), rtol=1e-6, atol=1e-9 * scale)
        # On the bands of the end runs too, where both take the end's value (unless the span
        # at an end is so narrow that the order's value there is rounding, which the spread
        # run puts inside the derivative curve's domain).
        ends = np.clip(np.r_[U[U <= K[p]], K[p], U[U >= K[-p - 1]], K[-p - 1]], U[0], U[-1])
        if min(gaps[gaps > 0][0], gaps[gaps > 0][-1]) > 1e-6 * (K[-1] - K[0]):
            np.testing.assert_allclose([d(u) for u in ends], [t(u, nu) for u in ends],
                                       rtol=1e-6, atol=1e-9 * scale)
    assert zero == refused
    a = t.antiderivative()
    assert (a.start, a.stop) == (t.start, t.stop)
    np.testing.assert_allclose(a(x), reference.antiderivative()(x), rtol=1e-9,
                               atol=1e-12 * (t.stop - t.start))


# p = 2 at 1000 (tolerance 1e-6), both end runs spread by 3e-7, the inner knot before the end
# run equal to its first knot (read in order): the second derivative, of degree 0, keeps that
# span of zero width at its end (it took the difference across it, 0, on the end's band).
SPREAD_END = ([1000.0, 1000.0, 1000.0000003, 1000.0000013000003, 1000.0000023000001,
               1000.0000016000004, 1000.0000026000002, 1000.0000026000001],
              [0, -0.0118677713166766, -0.37640525803072034, 1.0, 0])


@pytest.mark.parametrize("derivative", [tm.Trajectory1d.derivative, to.derivative])
def test_derivatives_agree_with_the_evaluation_on_spread_ends(derivative):
    U, P = np.array(SPREAD_END[0]), np.array(SPREAD_END[1])
    t = tf.bspltraj(U, P, 2, 0)
    tol = 1e-9 * np.abs(U)
    x = np.unique(np.clip(np.r_[U, U - tol, U + tol, np.nextafter(U, np.inf)], U[0], U[-1]))
    for nu in (1, 2):
        d = derivative(t, nu)
        assert (d.start, d.stop) == (t.start, t.stop)
        want = [t(u, nu) for u in x]
        np.testing.assert_allclose([d(u) for u in x], want, rtol=1e-9, atol=0)


@pytest.mark.parametrize("derivative", [tm.Trajectory1d.derivative, to.derivative])
def test_derivative_beyond_the_double_range_is_refused(derivative):
    # knots 1e-100 apart: the fifth differences are of the order of 1e500
    U = np.array([0.0] * 6 + [1e-100, 2e-100, 3e-100, 5e-100] + [1.0] * 6)
    t = tf.bspltraj(U, np.array([0, 1, 0, 1, 0, 1, 0, 1, 0, 1.0]), 5, 0)
    before = state(t)
    with pytest.raises(OverflowError, match="^the derivative's control points are not finite$"):
        derivative(t, 5)
    assert state(t) == before
    assert np.isfinite(derivative(t, 1).get_cpts_asarray()).all()


def test_line_and_constant():
    line = from_ptrs([0, 0, 1, 1.0], [0.0, 1.0], 1, order=2)
    d = line.derivative()
    assert (d.p, d.n, d.order) == (0, 0, 3)
    assert list(d.get_knotvector_asarray()) == [0, 1] and list(d.get_cpts_asarray()) == [1]
    e = line.degelev()
    assert (e.p, e.order) == (2, 2)
    assert list(e.get_knotvector_asarray()) == [0, 0, 0, 1, 1, 1]
    assert list(e.get_cpts_asarray()) == [0, 0.5, 1]
    const = from_ptrs([0, 1.0], [1.0], 0, order=1)
    a = const.antiderivative()
    assert (a.p, a.n, a.order) == (1, 1, 0)
    assert list(a.get_knotvector_asarray()) == [0, 0, 1, 1] and list(a.get_cpts_asarray()) == [0, 1]


def test_zero_order_copies():
    t = from_ptrs([0, 0, 0.5, 1, 1.0], [1.0, 2.0, 0.0], 1, order=1)
    for r in (t.derivative(0), t.antiderivative(0)):
        assert state(r)[:5] == state(t)[:5] and state(r)[5] is True


@pytest.mark.parametrize("call, exc, text", [
    (lambda t: t.derivative(-1), ValueError, r"^'nu' must be greater than or equal to zero: -1$"),
    (lambda t: t.antiderivative(-2), ValueError, r"^'nu' must be greater than or equal to zero: -2$"),
    (lambda t: t.antiderivative(2), ValueError, r"^negative 'order' not allowed$"),
    (lambda t: t.derivative(4), ValueError, r"^the algorithm failed with 'info' value: -5$"),
    (lambda t: t.degelev(-1), ValueError, r"^'nu' must be non-negative number$"),
    (lambda t: t.degelev(0), ValueError, r"^the algorithm failed with 'info' value: -5$"),
    (lambda t: t.degelev(2**31), OverflowError, "value too large to convert to int"),
    (lambda t: t.derivative(2, 3), TypeError, r"takes at most 1 positional argument \(2 given\)"),
    (lambda t: t.degelev(mu=1), TypeError, "unexpected keyword argument 'mu'"),
    (lambda t: t.derivative(1, nu=1), TypeError, "multiple values for keyword argument 'nu'"),
])
def test_errors(call, exc, text):
    t = from_ptrs([0, 0, 0, 0, 0.5, 1, 1, 1, 1.0], [0, 1, 2, 3, 4.0], 3, order=1)
    before = state(t)
    with pytest.raises(exc, match=text):
        call(t)
    assert state(t) == before


def test_double_knot_derivative_meets_a_zero_denominator():
    t = from_ptrs([0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1.0], [0, 1, 2, 3, 4, 5.0], 3)
    assert t.derivative(2).p == 1
    with pytest.raises(ZeroDivisionError, match="float division by zero"):
        t.derivative(3)


def test_results_that_do_not_fit_are_refused_before_allocation():
    t = from_ptrs([0, 0, 0.5, 1, 1.0], [1.0, 2.0, 0.0], 1, order=4294967295)
    with pytest.raises(MemoryError, match="^memory allocation failed$"):
        t.antiderivative(2**31 - 1)
    with pytest.raises(MemoryError, match="^memory allocation failed$"):
        t.degelev(2**31 - 1)
    with pytest.raises(OverflowError):
        t.derivative(1)   # order + 1 does not fit
    # p + nu and n + nu fit, but the last knot index n + p + 1 does not.
    with pytest.raises(MemoryError, match="^memory allocation failed$"):
        t.antiderivative(2**30 + 1)


def test_defaults_keywords_and_plain_results():
    class Sub(tm.Trajectory1d):
        pass

    t = Sub()
    t._dset_data(np.array([0, 0, 0, 1, 1, 1.0]).tobytes(), np.array([0, 1, 3.0]).tobytes(), 2, 2,
                 1, True)
    for name in ("derivative", "antiderivative", "degelev"):
        results = [getattr(t, name)(), getattr(t, name)(1), getattr(t, name)(nu=1),
                   getattr(t, name)(1.9)]
        assert all(type(r) is tm.Trajectory1d for r in results)
        assert all(state(r) == state(results[0]) for r in results)


def test_empty_receiver():
    t = tm.Trajectory1d()
    for name in ("derivative", "antiderivative", "degelev"):
        with pytest.raises(ValueError, match="null pointer"):
            getattr(t, name)(0)


def test_derivative_of_inner_knots_spread_below_the_start_is_usable():
    # each knot within the tolerance of the one before, the second interior one two tolerances
    # below the start: the derivative's knots stay in its domain
    U = np.array([1e6, 999999.9990000002, 999999.9980100002, 1000000.9990100011, 1000000.9980100002])
    t = tf.bspltraj(U, np.array([0.0, 1.0, 3.0]), 1, 0)
    d = t.derivative()
    assert (d.start, d.stop) == (t.start, t.stop)
    assert d(1e6 + 0.5) == t(1e6 + 0.5, 1)

"""trajforge factories from knots and control points and from data points: interpolation
through the data and its end conditions, coefficients against SciPy on the same knots, and
the order of the checks."""

import numpy as np
from hypothesis import given, settings, strategies as st
import pytest
from scipy.interpolate import CubicSpline, make_interp_spline

from pyzuvo import trajforge as tf
from splines import TIME_STAMPS, arr, data_scale, spaced_data, time_stamps
from trajectories import same


def knots(t):
    return t.get_knotvector_asarray()


def cpts(t):
    return t.get_cpts_asarray()


def derivs(t, x, upto):
    """Derivatives of orders 1 .. upto at x."""
    return np.array([t.dpeval(x, j) for j in range(1, upto + 1)])


@pytest.fixture
def data():
    rng = np.random.default_rng(7)
    xp = np.cumsum(rng.uniform(0.2, 1.0, 12))
    return xp, np.sin(xp) + rng.normal(scale=0.1, size=xp.size)


# ---- bspltraj ----

def test_bspltraj_copies_a_valid_spline():
    U, P = arr(0, 0, 0, 1, 1, 1), arr(0, 1, 0)
    t = tf.bspltraj(U, P, 2, 0)
    assert (t.p, t.n, t.order, t.start, t.stop) == (2, 2, 0, 0.0, 1.0)
    U[:] = 5.0
    P[:] = 5.0
    np.testing.assert_array_equal(knots(t), [0, 0, 0, 1, 1, 1])
    np.testing.assert_array_equal(cpts(t), [0, 1, 0])
    assert t(0.5) == 0.5
    # Degree 0: piecewise constant, no end conditions; a decrease within the tolerance passes.
    step = tf.bspltraj(arr(0, 1, 2), arr(3, 4), 0, 2)
    assert (step(0.5), step(1.5), step.order) == (3.0, 4.0, 2)
    tf.bspltraj(arr(0, 0, 1, 1 - 1e-12, 2, 2), arr(0, 1, 2, 3), 1, 0)


@pytest.mark.parametrize("U, P, p, order, exc, text", [
    (None, None, -1, 0, ValueError, r"^'p' must be greater than or equal to zero$"),
    (arr(0, 0, 0, 1, 1), arr(0, 1, 0), 2, 0, ValueError, r"^inconsistent 'knots' vector$"),
    (arr(0, 0, 0, 1, 1, 1, 1), arr(0, 1, 0), 2, 0, ValueError, "inconsistent 'knots' vector"),
    (arr(0, 0, 0, 0.6, 0.4, 1, 1, 1), arr(0, 1, 0, 1, 0), 2, 0, ValueError,
     "inconsistent 'knots' vector"),
    (arr(0, 0, 0, np.nan, 1, 1, 1), arr(0, 1, 0, 1), 2, 0, ValueError, "inconsistent 'knots' vector"),
    # Fewer than p + 1 control points, even over equal knots, or none at all.
    (arr(1, 1, 1, 1), arr(0, 0), 2, 0, ValueError, "inconsistent 'knots' vector"),
    (arr(1, 1, 1), None, 2, 0, ValueError, "inconsistent 'knots' vector"),
    (arr(0, 0, 0, 1, 1, 1), arr(0, 1, 0), 2, -1, ValueError,
     r"^'order' value must be greater than or equal to zero: -1$"),
    (arr(0, 0, 1, 1), arr(0, 1), 2**31 - 1, 0, ValueError, "inconsistent 'knots' vector"),
])
def test_bspltraj_refusals(U, P, p, order, exc, text):
    with pytest.raises(exc, match=text):
        tf.bspltraj(U, P, p, order)


# ---- fromdata ----

@pytest.mark.parametrize("p", [1, 2, 3, 5])
def test_fromdata_interpolates_like_scipy(data, p):
    xp, fp = data
    t = tf.fromdata(xp, fp, p, 1)
    assert (t.p, t.n, t.order, t.start, t.stop) == (p, len(xp) - 1, 1, xp[0], xp[-1])
    np.testing.assert_allclose(t(xp), fp, atol=1e-12)
    ref = make_interp_spline(xp, fp, k=p, t=knots(t))
    np.testing.assert_allclose(cpts(t), ref.c, rtol=1e-10, atol=1e-12)
    if p == 1:
        np.testing.assert_array_equal(cpts(t), fp)
        np.testing.assert_array_equal(knots(t), np.r_[xp[0], xp, xp[-1]])


@pytest.mark.parametrize("p", [2, 3, 4])
def test_fromdata_with_end_slopes(data, p):
    xp, fp = data
    dy = (0.7, -1.3)
    t = tf.fromdata(xp, fp, p, 0, True, dy)
    assert (t.p, t.n) == (p, len(xp) + 1)
    np.testing.assert_allclose(t(xp), fp, atol=1e-12)
    np.testing.assert_allclose([t.dpeval(xp[0], 1), t.dpeval(xp[-1], 1)], dy, atol=1e-10)
    ref = make_interp_spline(xp, fp, k=p, t=knots(t), bc_type=([(1, dy[0])], [(1, dy[1])]))
    np.testing.assert_allclose(cpts(t), ref.c, rtol=1e-10, atol=1e-12)


def test_fromdata_minimal_case_and_ignored_slopes():
    t = tf.fromdata(arr(0, 1, 2, 3), arr(0, 1, 0, 1), 3, 0)
    np.testing.assert_array_equal(knots(t), [0, 0, 0, 0, 3, 3, 3, 3])
    np.testing.assert_allclose(t(arr(0, 1, 2, 3)), [0, 1, 0, 1], atol=1e-14)
    assert same(tf.fromdata(arr(0, 1, 2, 3), arr(0, 1, 0, 1), 3, 0, dy=(4.0, 5.0)), t)


FOUR = arr(0, 1, 2, 3)


@pytest.mark.parametrize("xp, fp, p, kw, text", [
    (FOUR, arr(0, 1, 0), 2, {}, r"^'fp' must have the same length as 'xp'$"),
    # The length first, then the order of xp.
    (arr(0, 2, 1, 3), arr(0, 1), 2, {}, "'fp' must have the same length as 'xp'"),
    (arr(0, 1, 1, 3), FOUR, 2, {}, r"^'xp' must be increasing$"),
    (FOUR, FOUR, 0, {}, r"^inconsistent 'p' value$"),
    (FOUR, FOUR, 1, {"clamp": True}, "inconsistent 'p' value"),
    (FOUR, FOUR, 4, {}, r"^degree inconsistent with the number of data points$"),
    (FOUR, FOUR, 2, {"clamp": True}, "degree inconsistent with the number of data points"),
    (None, None, 1, {}, "degree inconsistent with the number of data points"),
    (FOUR, FOUR, 2**31 - 1, {}, "degree inconsistent with the number of data points"),
    (FOUR, FOUR, 3, {"order": -3}, r"^'order' value must be greater than or equal to zero: -3$"),
])
def test_fromdata_refusals(xp, fp, p, kw, text):
    kw.setdefault("order", 0)
    with pytest.raises(ValueError, match=text):
        tf.fromdata(xp, fp, p, **kw)


# ---- fromdatatdma ----

def test_fromdatatdma_matches_the_cubic_spline_with_the_same_slopes(data):
    xp, fp = data
    dy = (0.4, -2.0)
    t = tf.fromdatatdma(xp, fp, 2, dy)
    m = len(xp)
    assert (t.p, t.n, t.order) == (3, m + 1, 2)
    np.testing.assert_array_equal(knots(t), np.r_[[xp[0]] * 3, xp, [xp[-1]] * 3])
    ref = make_interp_spline(xp, fp, k=3, t=knots(t), bc_type=([(1, dy[0])], [(1, dy[1])]))
    np.testing.assert_allclose(cpts(t), ref.c, rtol=1e-10, atol=1e-12)
    x = np.linspace(xp[0], xp[-1], 101)
    np.testing.assert_allclose(t(x), CubicSpline(xp, fp, bc_type=((1, dy[0]), (1, dy[1])))(x),
                               atol=1e-11)
    np.testing.assert_allclose([t.dpeval(xp[0], 1), t.dpeval(xp[-1], 1)], dy, atol=1e-10)


def test_fromdatatdma_six_points_default_slopes_and_cubic_data():
    xp = arr(0, 0.5, 1.5, 2, 3, 4)
    t = tf.fromdatatdma(xp, np.cos(xp), 0)
    assert (len(knots(t)), len(cpts(t))) == (12, 8)
    np.testing.assert_allclose(t(xp), np.cos(xp), atol=1e-14)
    P = cpts(t)
    assert P[1] == P[0] and P[-2] == P[-1]
    cubic = np.polynomial.Polynomial([1.0, -2.0, 0.5, 0.25])
    d = cubic.deriv()
    t = tf.fromdatatdma(xp, cubic(xp), 0, (d(xp[0]), d(xp[-1])))
    x = np.linspace(0, 4, 57)
    np.testing.assert_allclose(t(x), cubic(x), atol=1e-12)


@pytest.mark.parametrize("xp, fp, order, text", [
    (arr(0, 1, 2, 3, 4, 5), arr(0, 1, 2, 3, 4), 0, "'fp' must have the same length as 'xp'"),
    (arr(0, 1, 1, 3, 4), arr(0, 1, 2, 3, 4), 0, "'xp' must be increasing"),
    (arr(0, 1, 2, 3, 4), arr(0, 1, 2, 3, 4), 0, r"^too few data points$"),
    (None, None, 0, "too few data points"),
    (arr(0, 1, 2, 3, 4, 5), arr(0, 1, 2, 3, 4, 5), -1, "'order' value must be greater"),
])
def test_fromdatatdma_refusals(xp, fp, order, text):
    with pytest.raises(ValueError, match=text):
        tf.fromdatatdma(xp, fp, order)


# ---- fromdatawaed ----

@pytest.mark.parametrize("p, k, l", [(2, 1, 0), (3, 2, 1), (4, 0, 3), (5, 4, 4)])
def test_fromdatawaed_meets_every_end_derivative(data, p, k, l):
    xp, fp = data
    Ds, De = np.linspace(1, -1, k), np.linspace(-2, 2, l)
    t = tf.fromdatawaed(xp, fp, p, 0, Ds, De)
    assert (t.p, t.n) == (p, len(xp) + k + l - 1)
    np.testing.assert_allclose(t(xp), fp, atol=1e-11)
    np.testing.assert_allclose(derivs(t, xp[0], k), Ds, atol=1e-8)
    np.testing.assert_allclose(derivs(t, xp[-1], l), De, atol=1e-8)
    ref = make_interp_spline(xp, fp, k=p, t=knots(t),
                             bc_type=(list(enumerate(Ds, 1)) or None, list(enumerate(De, 1)) or None))
    np.testing.assert_allclose(cpts(t), ref.c, rtol=1e-9, atol=1e-10)


def test_fromdatawaed_small_cases():
    t = tf.fromdatawaed(arr(0, 1), arr(0, 1), 2, 0, arr(0), None)
    np.testing.assert_array_equal(knots(t), [0, 0, 0, 1, 1, 1])
    np.testing.assert_allclose(cpts(t), [0, 0, 1], atol=1e-15)
    # Three points with one derivative give the four control points degree 3 needs.
    assert tf.fromdatawaed(arr(0, 1, 2), arr(0, 1, 0), 3, 0, arr(1), None).n == 3
    xp, fp = np.arange(7.0), np.cos(np.arange(7.0))
    assert same(tf.fromdatawaed(xp, fp, 3, 1, arr(), arr()), tf.fromdata(xp, fp, 3, 1))


@pytest.mark.parametrize("xp, p, Ds, De, text", [
    (arr(0, 2, 1, 3), 2, None, None, "'xp' must be increasing"),
    (FOUR, 1, None, None, r"^inconsistent 'p' value$"),
    (arr(0, 1, 2), 3, None, None, "degree inconsistent with the number of data points"),
    (arr(0, 1), 3, arr(1, 2), None, "degree inconsistent with the number of data points"),
    (FOUR, 2, arr(1, 2), None, r"^the maximum constrained derivative must be less than 'p'$"),
    (FOUR, 2, None, arr(1, 2, 3), "the maximum constrained derivative must be less than 'p'"),
])
def test_fromdatawaed_refusals(xp, p, Ds, De, text):
    with pytest.raises(ValueError, match=text):
        tf.fromdatawaed(xp, np.zeros(len(xp)), p, 0, Ds, De)
    with pytest.raises(ValueError, match="'fp' must have the same length as 'xp'"):
        tf.fromdatawaed(xp, np.zeros(len(xp) + 1), p, 0, Ds, De)


# ---- time stamps closer together than the knot tolerance ----

@pytest.mark.parametrize("offset, spacing", TIME_STAMPS)
@pytest.mark.parametrize("p", [2, 3, 5])
def test_time_stamps_fit_as_scipy_does(offset, spacing, p):
    """Every factory fits strictly increasing stamps of any spacing with SciPy's curve on the
    same knots (SciPy working on the stamps less the offset): at the data and between them."""
    xp, s = time_stamps(offset, spacing)
    fp = np.sin(6 * np.pi * s / s[-1]) + 0.5 * np.cos(np.arange(len(s)))
    dy = (0.5, -0.25)
    slopes = ([(1, dy[0])], [(1, dy[1])])
    fits = [(tf.fromdata(xp, fp, p, 0), None),
            (tf.fromdata(xp, fp, p, 0, True, dy), slopes),
            (tf.fromdatawaed(xp, fp, p, 0, arr(dy[0]), arr(dy[1])), slopes)]
    if p == 3:
        fits.append((tf.fromdatatdma(xp, fp, 0, dy), slopes))
    x = np.sort(np.r_[xp, (xp[1:] + xp[:-1]) / 2])
    for t, bc in fits:
        ref = make_interp_spline(s, fp, k=p, t=knots(t) - offset, bc_type=bc)
        np.testing.assert_allclose(cpts(t), ref.c, rtol=0, atol=1e-12)
        np.testing.assert_allclose(t(x), ref(x - offset), rtol=0, atol=1e-12)
        np.testing.assert_allclose(t(xp), fp, rtol=0, atol=1e-12)


@settings(max_examples=150, deadline=None)
@given(data=spaced_data(least=7), p=st.integers(2, 4))
def test_a_factory_that_returns_passes_through_its_data(data, p):
    """Every data factory either refuses (a singular system) or returns a trajectory that
    takes every datum within 1e-7 of the data's scale."""
    x, f = data
    dy = (0.5, -2.0)
    fits = [(lambda: tf.fromdata(x, f, p, 0), []),
            (lambda: tf.fromdata(x, f, p, 0, True, dy), [dy[:1], dy[1:]]),
            (lambda: tf.fromdatatdma(x, f, 0, dy), [dy[:1], dy[1:]]),
            (lambda: tf.fromdatawaed(x, f, p, 0, arr(1.0), arr(-1.0, 0.5)[:p - 1]),
             [[1.0], [-1.0, 0.5][:p - 1]])]
    for make, derivatives in fits:
        try:
            t = make()
        except (Exception, ZeroDivisionError) as e:
            assert type(e) in (Exception, ZeroDivisionError) or "outside the band" in str(e), e
            continue
        miss = np.max(np.abs(t(x) - f))
        assert miss <= 1e-7 * data_scale(f, derivatives, x)

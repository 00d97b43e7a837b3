"""trajforge closed forms: constants, straight lines, polynomials, sine and cosine arcs,
against their formulas, and the order of the checks."""

import math

import numpy as np
import pytest
from numpy.polynomial import Polynomial

from pyzuvo import trajforge as tf
from splines import arr
from trajectories import same


def knots(t):
    return t.get_knotvector_asarray()


def cpts(t):
    return t.get_cpts_asarray()


def single_segment(t, p, start, stop):
    assert (t.p, t.n) == (p, p)
    np.testing.assert_array_equal(knots(t), [start] * (p + 1) + [stop] * (p + 1))


# ---- constants ----

@pytest.mark.parametrize("call, k", [
    (lambda p, o: tf.constant(0.0, 2.0, p, o, 5.0), 5.0),
    (lambda p, o: tf.zeros(0.0, 2.0, p, o), 0.0),
    (lambda p, o: tf.ones(0.0, 2.0, p, o), 1.0),
])
@pytest.mark.parametrize("p", [0, 1, 3])
def test_constants(call, k, p):
    t = call(p, 1)
    single_segment(t, p, 0.0, 2.0)
    assert t.order == 1
    np.testing.assert_array_equal(cpts(t), [k] * (p + 1))
    np.testing.assert_array_equal(t(np.linspace(0, 2, 9)), k)
    if p:
        assert abs(t.dpeval(1.3, 1)) < 1e-12


@pytest.mark.parametrize("args, exc, text", [
    ((1.0, 1.0, 1, 0), ValueError, r"^'stop' must be greater than 'start'$"),
    ((2.0, 1.0, -1, -1), ValueError, r"^'stop' must be greater than 'start'$"),
    ((np.nan, 1.0, 1, 0), ValueError, "'stop' must be greater than 'start'"),
    ((0.0, 1.0, -1, 0), ValueError, r"^'p' must be greater than or equal to zero: -1$"),
    ((0.0, 1.0, 2, -2), ValueError, r"^'order' value must be greater than or equal to zero: -2$"),
    # Degrees whose buffers the 32-bit fields cannot describe: refused before allocating.
    ((0.0, 1.0, 2**31 - 1, 0), MemoryError, r"^memory allocation failed$"),
    ((0.0, 1.0, 2**30, 0), MemoryError, "memory allocation failed"),
])
@pytest.mark.parametrize("factory", ["constant", "zeros", "ones"])
def test_constant_refusals(factory, args, exc, text):
    extra = (3.0,) if factory == "constant" else ()
    with pytest.raises(exc, match=text):
        getattr(tf, factory)(*args, *extra)


# ---- lines ----

@pytest.mark.parametrize("call, P", [
    (lambda: tf.lin1p(0.0, 2.0, 2, 0, (1.0, 1.0), 2.0), [-1, 1, 3]),
    (lambda: tf.lin1p(0.0, 1.0, 1, 0, (10.0, 5.0), 1.0), [-5, -4]),
    (lambda: tf.lin1p(0.0, 1.0, 3, 0, (0.5, 7.0), 0.0), [7, 7, 7, 7]),
    (lambda: tf.lin2p(0.0, 1.0, 3, 1, (0.0, 0.0), (2.0, 4.0)), [0, 2 / 3, 4 / 3, 2]),
])
def test_lines_have_their_control_points_on_the_line(call, P):
    np.testing.assert_allclose(cpts(call()), P, rtol=1e-15, atol=1e-15)


@pytest.mark.parametrize("p", [1, 2, 5])
def test_lines_follow_their_formula(p):
    t = tf.lin2p(-1.0, 3.0, p, 0, (0.5, 2.0), (2.5, -1.0))
    single_segment(t, p, -1.0, 3.0)
    x = np.linspace(-1, 3, 21)
    np.testing.assert_allclose(t(x), 2.0 - 1.5 * (x - 0.5), atol=1e-13)
    assert t.dpeval(0.3, 1) == pytest.approx(-1.5)
    assert abs(t.dpeval(0.3, 2)) < 1e-12
    assert same(t, tf.lin1p(-1.0, 3.0, p, 0, (0.5, 2.0), -1.5))


@pytest.mark.parametrize("call, exc, text", [
    (lambda: tf.lin1p(0.0, 0.0, 1, 0, (0, 0), 1.0), ValueError, "'stop' must be greater than 'start'"),
    (lambda: tf.lin1p(0.0, 1.0, 0, 0, (0, 0), 1.0), ValueError, r"^'p' must be at least 1: 0$"),
    (lambda: tf.lin1p(0.0, 1.0, -3, 0, (0, 0), 1.0), ValueError, r"^'p' must be at least 1: -3$"),
    (lambda: tf.lin1p(0.0, 1.0, 1, -1, (0, 0), 1.0), ValueError, "'order' value must be greater"),
    (lambda: tf.lin1p(0.0, 1.0, 2**31 - 1, 0, (0, 0), 1.0), MemoryError, "memory allocation failed"),
    # The slope test comes before every other; 0.0 and -0.0 are equal.
    (lambda: tf.lin2p(1.0, 0.0, -1, -1, (0.0, 1.0), (-0.0, 2.0)), ZeroDivisionError,
     r"^infinite slope is not allowed$"),
    (lambda: tf.lin2p(1.0, 0.0, 1, 0, (0.0, 1.0), (1.0, 2.0)), ValueError,
     "'stop' must be greater than 'start'"),
])
def test_line_refusals(call, exc, text):
    with pytest.raises(exc, match=text):
        call()


# ---- polynomials ----

@pytest.mark.parametrize("start, stop, p, c, P", [
    (0.0, 1.0, 2, [1, 2, 3], [3, 4, 6]),
    (1.0, 2.0, 2, [1, 0, 0], [0, 0, 1]),
    (0.0, 1.0, 4, [1, 2, 3], [3, 3.5, 4 + 1 / 6, 5, 6]),
])
def test_polytraj_examples(start, stop, p, c, P):
    t = tf.polytraj(start, stop, p, 0, arr(*c))
    single_segment(t, p, start, stop)
    np.testing.assert_allclose(cpts(t), P, rtol=1e-14, atol=1e-14)


def test_polytraj_hands_short_polynomials_to_constant_and_lin1p():
    assert same(tf.polytraj(0.0, 1.0, 3, 0, arr(5)), tf.constant(0.0, 1.0, 3, 0, 5.0))
    # Two coefficients: the line in x itself.
    t = tf.polytraj(1.0, 2.0, 1, 0, arr(2, 1))
    assert same(t, tf.lin1p(1.0, 2.0, 1, 0, (0.0, 1.0), 2.0))
    assert (t(1.0), t(2.0)) == (3.0, 5.0)
    assert tf.polytraj(0.0, 1.0, 2, 0, arr(1, 2, 3))(0.5) == 4.25


@pytest.mark.parametrize("degree", [2, 3, 7, 15, 40])
@pytest.mark.parametrize("dimless", [False, True])
def test_polytraj_follows_the_polynomial(degree, dimless):
    rng = np.random.default_rng(degree)
    c = rng.uniform(-1, 1, degree + 1)
    start, stop = 0.5, 2.0
    t = tf.polytraj(start, stop, degree + 2, 1, c, dimless)
    assert (t.p, t.n, t.order) == (degree + 2, degree + 2, 1)
    x = np.linspace(start, stop, 31)
    s = (x - start) / (stop - start) if dimless else x - start
    np.testing.assert_allclose(t(x), Polynomial(c[::-1])(s), rtol=1e-12, atol=1e-12)


def test_polytraj_of_high_degree_keeps_its_accuracy():
    c = np.zeros(41)
    c[0], c[-1] = 1.0, 0.5
    t = tf.polytraj(0.0, 1.0, 40, 0, c)
    x = np.linspace(0, 1, 101)
    np.testing.assert_allclose(t(x), Polynomial(c[::-1])(x), rtol=1e-13, atol=1e-14)
    assert t(1.0) == 1.5


def test_polytraj_dimless_lines():
    t = tf.polytraj(2.0, 6.0, 3, 0, arr(4, 1), True)
    x = np.linspace(2, 6, 9)
    np.testing.assert_allclose(t(x), 4 * (x - 2) / 4 + 1, atol=1e-14)
    np.testing.assert_allclose(cpts(t), [1, 7 / 3, 11 / 3, 5], atol=1e-14)
    # One coefficient ignores the flag.
    assert same(tf.polytraj(2.0, 6.0, 3, 0, arr(4), True), tf.constant(2.0, 6.0, 3, 0, 4.0))


@pytest.mark.parametrize("start, stop, p, order, c, exc, text", [
    (1.0, 1.0, -5, -5, arr(1, 2, 3, 4), ValueError, "'stop' must be greater than 'start'"),
    (0.0, 1.0, 2, 0, arr(1, 2, 3, 4), ValueError,
     r"^'p' must be greater than or equal to the degree of the polynomial: 2$"),
    (0.0, 1.0, 0, 0, arr(1, 2), ValueError,
     "'p' must be greater than or equal to the degree of the polynomial: 0"),
    (0.0, 1.0, 3, -1, arr(1, 2), ValueError, "'order' value must be greater"),
    (0.0, 1.0, 2, 0, None, ValueError, r"^'c' must hold at least one coefficient$"),
    (0.0, 1.0, -1, 0, arr(), ValueError, "'c' must hold at least one coefficient"),
    (0.0, 1.0, 2**31 - 1, 0, arr(1, 2, 3), MemoryError, "memory allocation failed"),
])
def test_polytraj_refusals(start, stop, p, order, c, exc, text):
    with pytest.raises(exc, match=text):
        tf.polytraj(start, stop, p, order, c)


# ---- sine and cosine arcs ----

def wave_derivative(j, x, amp, ph, k):
    """The j-th derivative of amp * sin((k x + ph) degrees)."""
    kr = math.radians(k)
    return amp * kr**j * math.sin(math.radians(k * x + ph) + j * math.pi / 2)


@pytest.mark.parametrize("amp, ph, k, p, nu", [
    (1.0, 0.0, 1.0, 3, -1), (2.5, 30.0, 2.0, 4, 2), (0.5, -45.0, 3.0, 5, 4), (1.0, 10.0, 1.0, 3, 0),
])
def test_sintraj_meets_the_wave_and_its_end_derivatives(amp, ph, k, p, nu):
    xp = np.linspace(0.0, 120.0, 9)
    t = tf.sintraj(xp, p, 0, amp, ph, k, nu)
    count = p - 1 if nu == -1 else nu
    assert (t.p, t.n) == (p, len(xp) + 2 * count - 1)
    np.testing.assert_allclose(t(xp), amp * np.sin(np.radians(k * xp + ph)), atol=1e-12)
    for j in range(1, count + 1):
        for x in (xp[0], xp[-1]):
            assert t.dpeval(x, j) == pytest.approx(wave_derivative(j, x, amp, ph, k),
                                                   rel=1e-7, abs=1e-12)


def test_sintraj_worked_example_and_costraj():
    xp = arr(0, 30, 60, 90)
    t = tf.sintraj(xp, 3, 0)
    assert (t.p, len(cpts(t))) == (3, 8)
    np.testing.assert_allclose(t(xp), [0, 0.5, math.sqrt(3) / 2, 1], atol=1e-15)
    assert t.dpeval(0.0, 1) == pytest.approx(math.pi / 180, rel=1e-12)
    assert t.dpeval(90.0, 2) == pytest.approx(-(math.pi / 180) ** 2, rel=1e-9)
    assert same(tf.costraj(xp, 3, 0), tf.sintraj(xp, 3, 0, ph=90.0))
    assert same(tf.costraj(xp, 3, 0, ph=-90.0), t)
    assert same(tf.sintraj(xp, 3, 0, nu=-1), t)
    assert tf.sintraj(xp, 3, 0, amp=2.0, k=2.0).dpeval(0.0, 1) == pytest.approx(4 * math.pi / 180)


@pytest.mark.parametrize("xp, p, order, nu, text", [
    (arr(3, 2, 1, 0), 3, 0, -2, r"^'nu' must be greater than zero$"),
    (arr(0, 1, 2, 3), 0, 0, -1, "negative dimensions are not allowed"),
    (arr(0, 1, 1, 3), 3, 0, -1, r"^'xp' must be increasing$"),
    (arr(0, 1, 2, 3), -1, 0, 1, r"^'p' must be greater than or equal to zero$"),
    (arr(0, 1, 2), 3, 0, -1, r"^degree inconsistent with the number of data points$"),
    (None, 2, 0, -1, "degree inconsistent with the number of data points"),
    (arr(0, 1, 2, 3), 3, -4, -1, r"^'order' value must be greater than or equal to zero: -4$"),
    (arr(0, 1, 2, 3), 1, 0, -1, r"^inconsistent 'p' value$"),
    (arr(0, 1, 2, 3), 0, 0, 1, "inconsistent 'p' value"),
    (arr(0, 1, 2, 3), 3, 0, 3, r"^the maximum constrained derivative must be less than 'p'$"),
    # A huge count is refused before any array of that size is made.
    (arr(0, 1, 2, 3), 3, 0, 2**31 - 1, "the maximum constrained derivative must be less than 'p'"),
])
@pytest.mark.parametrize("factory", [tf.sintraj, tf.costraj])
def test_arc_refusals(factory, xp, p, order, nu, text):
    with pytest.raises(ValueError, match=text):
        factory(xp, p, order, nu=nu)

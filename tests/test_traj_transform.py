"""Trajectory1d transformations in place: rshift, ashift, hscale, adapt and the native
c_shift and c_hscale; identities in place and copying (trajops)."""

import ctypes
from fractions import Fraction

import numpy as np
import pytest
from hypothesis import assume, given, settings, strategies as st
from scipy.interpolate import BSpline

from pyzuvo import curvekit as ck
from pyzuvo import trajforge as tf
from pyzuvo import trajmodel as tm
from pyzuvo import trajops as to
from splines import (clear_of_end_runs, knot_tol, points_away_from_knots, random_curve,
                     read_in_order, tolerance_knots)
from trajectories import IDENTITIES, from_ptrs, table_slot

KNOTS = [0, 0, 0, 1, 2, 2, 2.0]
CPTS = [1.0, -1.0, 3.0, 0.5]


def traj(knots=KNOTS):
    return from_ptrs(knots, CPTS, 2, order=1)


def knots(t):
    return t.get_knotvector_asarray().tolist()


@pytest.mark.parametrize("call, before, after", [
    (lambda t: t.rshift(2.5), KNOTS, [2.5, 2.5, 2.5, 3.5, 4.5, 4.5, 4.5]),
    (lambda t: t.rshift(0.0), KNOTS, KNOTS),
    (lambda t: t.hscale(1.0), [0.3, 0.3, 0.3, 0.7, 1.1, 1.1, 1.1], [0.3, 0.3, 0.3, 0.7, 1.1, 1.1, 1.1]),
    (lambda t: t.hscale(2.0), KNOTS, [0, 0, 0, 2, 4, 4, 4]),
    (lambda t: t.hscale(2.0), [1, 1, 1, 2, 3, 3, 3.0], [1, 1, 1, 3, 5, 5, 5]),
    (lambda t: t.ashift(-1.0), KNOTS, [-1, -1, -1, 0, 1, 1, 1]),
    (lambda t: t.ashift(t.start), [0.3, 0.3, 0.3, 0.7, 1.1, 1.1, 1.1], [0.3, 0.3, 0.3, 0.7, 1.1, 1.1, 1.1]),
    (lambda t: t.adapt(0.0, 1.0), [2, 2, 2, 3, 6, 6, 6.0], [0, 0, 0, 0.25, 1, 1, 1]),
    (lambda t: t.adapt(2.0, 10.0), [2, 2, 2, 3, 6, 6, 6.0], [2, 2, 2, 4, 10, 10, 10]),
    (lambda t: t.adapt(stop=3.0, start=1.0), KNOTS, [1, 1, 1, 2, 3, 3, 3]),
])
def test_new_knots(call, before, after):
    t = traj(before)
    assert call(t) is None
    assert knots(t) == after
    assert t.get_cpts_asarray().tolist() == CPTS and (t.p, t.n, t.order) == (2, 3, 1)


@pytest.mark.parametrize("p", [0, 1, 3, 5])
def test_curve_moves_with_its_domain(p):
    rng = np.random.default_rng(p)
    U, P = random_curve(rng, p)
    t = from_ptrs(U, P, p)
    x = np.linspace(0.0, 2.0, 33)
    y = t(x)
    t.rshift(2.5)
    np.testing.assert_allclose(t(x + 2.5), y, atol=1e-12)
    t.adapt(-1.0, 3.0)
    assert (t.start, t.stop) == (-1.0, 3.0)
    np.testing.assert_allclose(t(2 * x - 1), y, atol=1e-12)
    t.hscale(0.5)
    t.ashift(0.0)
    assert t.start == 0.0 and t.stop == pytest.approx(2.0)
    np.testing.assert_allclose(t(x[:-1]), y[:-1], atol=1e-12)


@settings(max_examples=100, deadline=None)
@given(knots=tolerance_knots(), name=st.sampled_from(sorted(IDENTITIES)))
def test_identity_keeps_every_knot(knots, name):
    """Clamped runs equal to their ends only within the tolerance, and knots out of order
    within it, are the curve's own: an identity, in place or copying, leaves each of them, and
    so the curve."""
    p, U = knots
    t = tf.bspltraj(U, np.linspace(-1.0, 1.0, len(U) - p - 1), p, 0)
    before = t.__getstate__()
    in_place, copying = IDENTITIES[name]
    r = copying(t)
    assert r is not t and r.__getstate__() == before == t.__getstate__()
    in_place(t)
    assert t.__getstate__() == before


# p = 2, the last run equal to 1 within the tolerance: rewriting it as 1 moves the last piece.
NEAR_END = [0, 0, 0, 1 - 2e-10, 1 - 1e-10, 1 - 5e-10, 1.0]


@pytest.mark.parametrize("form", [0, 1], ids=["in place", "copying"])
@pytest.mark.parametrize("name", sorted(IDENTITIES))
def test_identity_keeps_the_curve_near_its_end(name, form):
    t = tf.bspltraj(np.array(NEAR_END), np.array([0, 1, 0, 1.0]), 2, 0)
    x = np.linspace(1 - 2e-10, 1 - 1e-10, 5)
    y = t(x)
    r = IDENTITIES[name][form](t) or t
    assert knots(r) == NEAR_END
    assert r(x).tolist() == y.tolist()


@pytest.mark.parametrize("call, exc, text", [
    (lambda t: t.adapt(1.0, 1.0), ValueError, r"^'stop' must be strictly greater than 'start'$"),
    (lambda t: t.adapt(1.0, 0.0), ValueError, r"^'stop' must be strictly greater than 'start'$"),
    (lambda t: t.adapt(float("nan"), 1.0), ValueError, r"^'stop' must be strictly greater than 'start'$"),
    (lambda t: t.adapt(0.0, float("nan")), ValueError, r"^'stop' must be strictly greater than 'start'$"),
    (lambda t: t.adapt(0.0, float("inf")), ValueError, r"^'start' and 'stop' must give a finite scaling factor: inf$"),
    (lambda t: t.adapt(-float("inf"), 0.0), ValueError, "finite scaling factor"),
    # the factor 1e308 is finite, the knots it makes are not
    (lambda t: t.adapt(-1e308, 1e308), ValueError, r"^'start' and 'stop' must keep the knots finite.*: 1e\+308$"),
    (lambda t: t.adapt(0.0), TypeError, r"takes exactly 2 positional arguments \(1 given\)"),
    (lambda t: t.rshift(x=1.0), TypeError, r"^rshift\(\) takes no keyword arguments$"),
    (lambda t: t.hscale(1.0, 2.0), TypeError, r"takes exactly 1 positional argument \(2 given\)"),
    (lambda t: t.ashift("1"), TypeError, "must be real number"),
])
def test_refusals_change_nothing(call, exc, text):
    t = traj()
    with pytest.raises(exc, match=text):
        call(t)
    assert knots(t) == KNOTS


def test_trajectory_without_arrays_or_domain_length():
    empty = tm.Trajectory1d()
    empty.rshift(1.0)
    empty.hscale(2.0)
    for call in (lambda: empty.ashift(1.0), lambda: empty.adapt(0.0, 1.0)):
        with pytest.raises(TypeError):
            call()
    flat = from_ptrs([1, 1, 1, 1.0], [0, 1.0], 1)
    with pytest.raises(ZeroDivisionError, match="^float division by zero$"):
        flat.adapt(0.0, 1.0)
    assert knots(flat) == [1, 1, 1, 1]


def test_properties_of_a_subclass_are_used():
    class Shifted(tm.Trajectory1d):
        start = 1.0

    t = Shifted()
    t.__setstate__(traj().__getstate__())
    t.ashift(3.0)
    assert knots(t) == [2, 2, 2, 3, 4, 4, 4]


def slot(index, *argtypes):
    return table_slot(tm.Trajectory1d, index, None, ctypes.py_object, *argtypes)


def test_native_slots_and_override_dispatch():
    c_shift, c_hscale = slot(20, ctypes.c_double), slot(23, ctypes.c_double)
    rshift = slot(21, ctypes.c_double, ctypes.c_int32)
    adapt = slot(25, ctypes.c_double, ctypes.c_double, ctypes.c_int32)
    t = traj()
    c_shift(t, 1.0)
    c_hscale(t, 3.0)
    assert knots(t) == [1, 1, 1, 4, 7, 7, 7]
    c_shift(tm.Trajectory1d(), 1.0)
    c_hscale(tm.Trajectory1d(), 2.0)
    seen = []

    class Sub(tm.Trajectory1d):
        def rshift(self, x):
            seen.append(("rshift", x))

        def adapt(self, start, stop):
            seen.append(("adapt", start, stop))

    s = Sub()
    s.__setstate__(traj().__getstate__())
    rshift(s, 2.0, 0)
    adapt(s, 0.0, 4.0, 0)
    assert seen == [("rshift", 2.0), ("adapt", 0.0, 4.0)] and knots(s) == KNOTS
    rshift(s, 2.0, 1)
    adapt(s, 0.0, 4.0, 1)
    assert knots(s) == [0, 0, 0, 2, 4, 4, 4]
    with pytest.raises(ValueError, match="'stop' must be strictly greater"):
        adapt(t, 1.0, 1.0, 1)


# p = 2, knots out of exact order within the tolerance, read in order as
# [1000] * 4 + [1000.2499990000003] * 3: each transform maps them so (it refused the scaling).
SCALED_OUT_OF_ORDER = [1000, 1000, 1000, 999.9999990000003, 1000.2499990000003, 1000.2499980097529,
                1000.2499990000003]

# name: (transform of t with its argument a, the parameter map x -> y for t on [u0, um]),
# each by the method in place and by the copying function.
TRANSFORMS = {
    "rshift": (lambda t, a: t.rshift(a), lambda x, a, u0, um: x + a),
    "to.rshift": (lambda t, a: to.rshift(t, a), lambda x, a, u0, um: x + a),
    "hscale": (lambda t, a: t.hscale(a), lambda x, a, u0, um: a * x - (a - 1.0) * u0),
    "to.hscale": (lambda t, a: to.hscale(t, a), lambda x, a, u0, um: a * x - (a - 1.0) * u0),
    "ashift": (lambda t, a: t.ashift(a), lambda x, a, u0, um: x + (a - u0)),
    "to.ashift": (lambda t, a: to.ashift(t, a), lambda x, a, u0, um: x + (a - u0)),
    "adapt": (lambda t, a: t.adapt(a, a + 2.0), lambda x, a, u0, um: adapted(x, a, u0, um)),
    "to.adapt": (lambda t, a: to.adapt(t, a, a + 2.0), lambda x, a, u0, um: adapted(x, a, u0, um)),
}


def adapted(x, a, u0, um):
    """x on [u0, um] mapped onto [a, a + 2] as adapt maps knots: a + k * (x - u0), the ends
    exact, an identity exact."""
    b = a + 2.0
    k = (b - a) / (um - u0)
    if k == 1.0 and a == u0:
        return x
    y = np.clip(a + k * (np.asarray(x) - u0), a, b)
    return np.where(x == u0, a, np.where(x == um, b, y))


def transformed(name, t, a):
    out = TRANSFORMS[name][0](t, a)
    return t if out is None else out


@pytest.mark.parametrize("name, a", [("hscale", 2.0), ("to.hscale", 2.0), ("rshift", -1.5),
                                     ("to.ashift", 0.0), ("adapt", 10.0), ("to.adapt", -1e6)])
def test_knots_out_of_order_are_mapped_as_read(name, a):
    t = tf.bspltraj(np.array(SCALED_OUT_OF_ORDER), np.array(CPTS), 2, 0)
    x = np.linspace(t.start, t.stop, 9)
    y = t(x)
    r = transformed(name, t, a)
    R = r.get_knotvector_asarray()
    assert np.all(np.diff(R) >= 0) and R[3] == R[0] and R[4] == R[-1]
    mapped = TRANSFORMS[name][1](x, a, x[0], x[-1])
    np.testing.assert_allclose(r(np.clip(mapped, r.start, r.stop)), y, rtol=0, atol=1e-9)


@settings(max_examples=300, deadline=None)
@given(knots=tolerance_knots(), name=st.sampled_from(sorted(TRANSFORMS)),
       a=st.sampled_from([0.5, 2.0, 3.0, -1.5, 1e3]), data=st.data())
def test_transforms_keep_the_curve(knots, name, a, data):
    """Knots clamped or ordered only within the tolerance included: the transformed curve at
    each mapped parameter is the curve at the parameter (SciPy on the knots read in order),
    up to the rounding of the knots' images over the width of the span; a map that leaves the
    new domain no longer than the tolerance is refused and changes nothing."""
    p, U = knots
    n = len(U) - p - 2
    P = np.array(data.draw(st.lists(st.floats(-1, 1), min_size=n + 1, max_size=n + 1)))
    t = tf.bspltraj(U, P, p, 0)
    before = t.__getstate__()
    K = read_in_order(U)
    x = points_away_from_knots(data.draw, U)
    reference = BSpline.construct_fast(K, P, p)(x)
    if len(x):
        np.testing.assert_allclose(t(x), reference, rtol=0, atol=1e-9)
    image = TRANSFORMS[name][1]
    a0, b0 = image(U[0], a, U[0], U[-1]), image(U[-1], a, U[0], U[-1])
    if not b0 - a0 > 2 * max(1e-9 * max(abs(a0), abs(b0)), 1e-13):
        # (a negative factor of hscale included)
        assume(not b0 - a0 > max(1e-9 * max(abs(a0), abs(b0)), 1e-13))  # not at the tie
        with pytest.raises(ValueError):
            transformed(name, t, a)
        assert t.__getstate__() == before
        return
    r = transformed(name, t, a)
    R = r.get_knotvector_asarray()
    assert not ck.validknots(p, R)  # (which answers True for knots it refuses)
    # A run that the map spread beyond the tolerance of its end becomes the new end: the
    # pieces that read it then move; elsewhere the curve stays, its inner knots in order.
    mapped = image(K, a, U[0], U[-1])
    moved = np.any(R[:p + 1] != mapped[:p + 1]), np.any(R[-p - 1:] != mapped[-p - 1:])
    if not any(moved) and not np.array_equal(R, U):  # (a map that moves nothing keeps U)
        assert np.all(np.diff(R) >= 0), (U.tolist(), R.tolist())
    # Away from the knots at the new place too, where the tolerance may be wider.
    y, V = image(x, a, U[0], U[-1]), image(K, a, U[0], U[-1])
    tol = np.maximum(1e-9 * np.maximum(np.abs(y[:, None]), np.abs(V[None, :])), 1e-13)
    away = np.all(np.abs(y[:, None] - V[None, :]) > 3 * tol, axis=1)
    away &= clear_of_end_runs(K, p, x, *moved)
    x, y, reference = x[away], y[away], reference[away]
    k = np.clip(np.searchsorted(K, x, side="right") - 1, p, n)
    width = K[k + 1] - K[k]
    magnitude = max(np.abs(U).max(), np.abs(R).max())
    slack = 64 * (p + 1) * np.finfo(float).eps * magnitude / width + 1e-9
    got = np.array([r(v) for v in np.clip(y, r.start, r.stop)])
    assert np.all(np.abs(got - reference) <= slack), (got - reference, slack)


def exact_image(U, start, stop):
    """start + k * (U - U[0]), k = (stop - start) / (U[-1] - U[0]), in exact fractions."""
    a, u0 = Fraction(start), Fraction(U[0])
    k = (Fraction(stop) - a) / (Fraction(U[-1]) - u0)
    return np.array([float(a + k * (Fraction(u) - u0)) for u in U])


def ulps_apart(V, W):
    return np.abs(V - W) / np.spacing(np.maximum(np.abs(V), np.abs(W)))


EPOCH_KNOTS = np.array([1.7e9] * 4 + [1.7e9 + k for k in range(1, 31)] + [1.7e9 + 31.0] * 4)


@pytest.mark.parametrize("make, start, stop", [
    # 30 s of 100 Hz data onto [0, 1]: k * u - (k - 1) * u0 put the stop an ulp short
    (lambda: tf.fromdata(np.arange(3000) * 0.01, np.sin(np.arange(3000) * 0.01), 3, 0), 0.0, 1.0),
    # epoch seconds: (k - 1) * u0 carries rounding of the magnitude 1.7e9 into every knot
    (lambda: tf.bspltraj(EPOCH_KNOTS, np.sin(np.arange(len(EPOCH_KNOTS) - 4)), 3, 0), 1.0, 1.01),
    # k * u and (k - 1) * u0 cancel to nothing at 1e300: the knots collapsed onto the start
    (lambda: tf.bspltraj(np.array([1e300] * 3 + [1.5e300] + [2e300] * 3), np.array(CPTS), 2, 0),
     0.0, 1.0),
], ids=["100 Hz", "epoch", "1e300"])
@pytest.mark.parametrize("form", ["in place", "copying"])
def test_adapt_lands_exactly_on_the_domain_asked_for(make, start, stop, form):
    t = make()
    U, P, p = t.get_knotvector_asarray().copy(), t.get_cpts_asarray().copy(), t.p
    r = t if form == "in place" else to.adapt(t, start, stop)
    if form == "in place":
        t.adapt(start, stop)
    V = r.get_knotvector_asarray()
    assert (r.start, r.stop) == (start, stop)
    assert np.all(V[:p + 1] == start) and np.all(V[-p - 1:] == stop) and np.all(np.diff(V) >= 0)
    assert ulps_apart(V, exact_image(U, start, stop)).max() <= 2
    assert r(stop) == pytest.approx(P[-1], rel=1e-12) and r(start) == pytest.approx(P[0], rel=1e-12)


@pytest.fixture(scope="module")
def drawn_knots():
    """Uneven knots from 0, multiples of 2**-10 so that each offset below holds them exactly,
    and control points away from zero."""
    rng = np.random.default_rng(48)
    inner = np.sort(rng.integers(1, 31 * 1024, size=25)) / 1024.0
    s = np.concatenate([[0.0] * 4, inner, [31.0] * 4])
    return s, 2.0 + np.sin(np.arange(len(s) - 4))


@pytest.mark.parametrize("start, stop", [(1.0, 1.01), (-3.0, 5.0), (1.7e9, 1.7e9 + 60.0)])
@pytest.mark.parametrize("offset", [0.0, 1e5, 1.7e9])
def test_adapted_curve_does_not_depend_on_the_offset_of_its_input(drawn_knots, offset, start, stop):
    s, P = drawn_knots
    t = tf.bspltraj(s + offset, P, 3, 0)
    assert np.array_equal(to.adapt(t, t.start, t.stop).get_knotvector_asarray(), s + offset)
    r = to.adapt(t, start, stop)
    assert (r.start, r.stop) == (start, stop)
    # The same curve adapted from the offset 0, where the parameters map exactly: r at x is
    # the curve at s = (x - start) / k.
    x = np.linspace(start, stop, 101)
    reference = BSpline.construct_fast(s, P, 3)((x - start) * (31.0 / (stop - start)))
    np.testing.assert_allclose(r(x), reference, rtol=1e-12 if start < 1e9 else 1e-6)
    np.testing.assert_allclose(r(x), to.adapt(tf.bspltraj(s, P, 3, 0), start, stop)(x),
                               rtol=1e-12)


@settings(max_examples=300, deadline=None)
@given(knots=tolerance_knots(), start=st.sampled_from([0.0, -0.0, 1.0, -2.5, 1e-3, -1e5, 1.7e9]),
       length=st.sampled_from([1e-3, 0.01, 1.0, 31.0, 1e4]), copying=st.booleans())
def test_adapt_ends_exactly(knots, start, length, copying):
    """Knots clamped or ordered only within the tolerance included, at offsets up to 1e8: the
    domain becomes [start, stop] exactly, every knot lies in it, a knot read as an end knot
    becomes the new end, and the trajectory evaluates at both ends."""
    p, U = knots
    stop = start + length
    assume(stop - start > knot_tol(start, stop))
    t = tf.bspltraj(U, np.linspace(-1.0, 1.0, len(U) - p - 1), p, 0)
    r = to.adapt(t, start, stop) if copying else t
    if not copying:
        t.adapt(start, stop)
    V = r.get_knotvector_asarray()
    assert (r.start, r.stop) == (start, stop)
    if (start, stop) == (U[0], U[-1]):
        assert np.array_equal(V, U)  # an identity keeps the knots as given
        return
    assert not ck.validknots(p, V)  # (which answers True for knots it refuses)
    assert np.all((V >= start) & (V <= stop))
    K = read_in_order(U)  # the knots mapped
    assert np.all(V[K == K[0]] == start) and np.all(V[K == K[-1]] == stop)
    assert np.isfinite(r(start)) and np.isfinite(r(stop))

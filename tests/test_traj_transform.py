"""Trajectory1d transformations in place: rshift, ashift, hscale, adapt and the native
c_shift and c_hscale; identities in place and copying (trajops)."""

import ctypes

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from pyzuvo import trajforge as tf
from pyzuvo import trajmodel as tm
from splines import random_curve, tolerance_knots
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

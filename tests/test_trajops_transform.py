"""trajops copying transformations and point conditions: results, unchanged inputs,
refusals and Python overrides reached through the method table."""

import numpy as np
import pytest

from pyzuvo import trajforge as tf
from pyzuvo import trajmodel as tm
from pyzuvo import trajops as to
from splines import random_curve
from trajectories import by_state, free, from_ptrs

U3 = [0, 0, 0, 0, 0.5, 1.5, 2, 2, 2, 2.0]
P3 = [1.0, 3.0, -2.0, 4.0, 0.5, 2.0]


@pytest.fixture
def t():
    return from_ptrs(U3, P3, 3, order=1)


def knots(t):
    return t.get_knotvector_asarray()


def cpts(t):
    return t.get_cpts_asarray()


def other(t):
    """A second trajectory of t's degree, domain and order, on other knots."""
    U, P = random_curve(np.random.default_rng(7), t.p, interior=2, a=t.start, b=t.stop)
    return from_ptrs(U, P + 3.0, t.p, order=t.order)


def same(a, b):
    return a.__getstate__() == b.__getstate__()


def same_curve(a, b):
    np.testing.assert_allclose(a(np.linspace(a.start, a.stop, 33)),
                               b(np.linspace(b.start, b.stop, 33)), atol=1e-12)


# Each call with a check of its result r against its input t.
CALLS = {
    "add": (lambda t: to.add(t, t),
            lambda r, t: (np.array_equal(knots(r), knots(t)) and np.array_equal(cpts(r), 2 * cpts(t)))),
    "rshift": (lambda t: to.rshift(t, 1.0),
               lambda r, t: np.array_equal(knots(r), knots(t) + 1.0) and np.array_equal(cpts(r), cpts(t))),
    "rshift 0": (lambda t: to.rshift(t, 0.0), lambda r, t: same(r, t)),
    "ashift": (lambda t: to.ashift(t, 5.0),
               lambda r, t: r.start == 5.0 and r.stop - r.start == pytest.approx(2.0)),
    "hscale": (lambda t: to.hscale(t, 2.0), lambda r, t: (r.start, r.stop) == (0.0, 4.0)),
    "hscale 1": (lambda t: to.hscale(t, 1.0), lambda r, t: same(r, t)),
    "adapt": (lambda t: to.adapt(t, 1.0, 4.0), lambda r, t: (r.start, r.stop) == (1.0, 4.0)),
    "adapt same": (lambda t: to.adapt(t, t.start, t.stop), lambda r, t: same(r, t)),
    "derivative": (lambda t: to.derivative(t), lambda r, t: same(r, t.derivative())),
    "derivative nu": (lambda t: to.derivative(t, nu=2.9), lambda r, t: same(r, t.derivative(2))),
    "antiderivative": (lambda t: to.antiderivative(t, 1), lambda r, t: same(r, t.antiderivative())),
    "setValueTr point": (lambda t: to.setValueTr(t, tm.Point1d(0.5, 2.0, 1)),
                         lambda r, t: r(0.5) == pytest.approx(2.0)),
    "setValueTr tuple": (lambda t: to.setValueTr(traj=t, p=(0.5, 2.0, 1)),
                         lambda r, t: r(0.5) == pytest.approx(2.0)),
    "setValueTr derivative": (lambda t: to.setValueTr(t, (0.5, 2.0, 2)),
                              lambda r, t: r.dpeval(0.5, 1) == pytest.approx(t.dpeval(0.5, 1))),
    "setValueAm point": (lambda t: to.setValueAm(t, tm.Point1d(1.0, 3.0, 1)),
                         lambda r, t: r(1.0) == pytest.approx(3.0)),
    "setValueAm tuple": (lambda t: to.setValueAm(t, (1.0, 3.0, 1)),
                         lambda r, t: r(1.0) == pytest.approx(3.0)),
}


@pytest.mark.parametrize("name", CALLS)
def test_copying_functions_leave_their_inputs_unchanged(t, name):
    call, check = CALLS[name]
    before = t.__getstate__()
    r = call(t)
    assert type(r) is tm.Trajectory1d and r is not t and check(r, t)
    assert r.__getstate__()[5] is True
    assert t.__getstate__() == before
    # The result shares no array with its input.
    cpts(r)[:] = 99.0
    assert t.__getstate__() == before


def test_setvalue_forms_agree(t):
    for fn in (to.setValueTr, to.setValueAm):
        assert same(fn(t, (0.5, 2.0, 1)), fn(t, tm.Point1d(0.5, 2.0, 1)))


ZERO_AT_ONE = ([0, 0, 2, 2.0], [-1.0, 1.0], 1)   # the line x - 1 on [0, 2]


@pytest.mark.parametrize("call, exc, text", [
    (lambda t: to.adapt(t, 1.0, 1.0), ValueError, r"^'stop' must be strictly greater than 'start'$"),
    (lambda t: to.setValueTr(t, (5.0, 1.0, 1)), ValueError, r"^'x' out of domain: 5.0$"),
    (lambda t: to.setValueTr(t, (1.0, 1.0, 0)), ValueError,
     "^this method cannot be used to set a constraint on the n-th antiderivative$"),
    (lambda t: to.setValueTr(t, (1.0, 1.0, -1)), OverflowError, "can't convert negative value"),
    (lambda t: to.setValueAm(t, (5.0, 1.0, 1)), ValueError, r"^'x' out of domain: 5.0$"),
    (lambda t: to.add(t, from_ptrs([0, 0, 1, 1.0], [0.0, 1], 1, order=1)), ValueError,
     "^the input traiectories must have the same order$"),
    (lambda t: to.add(t, to.hscale(t, 2.0)), ValueError,
     "^the input traiectories must have the same extremes of domain$"),
    (lambda t: to.derivative(t, -1), ValueError, "^'nu' must be greater than or equal to zero: -1$"),
    (lambda t: to.derivative(t, 2**31 - 1), ValueError, "info' value: -5"),
    (lambda t: to.antiderivative(t, 2**31 - 1), ValueError, "^negative 'order' not allowed$"),
    (lambda t: to.derivative(t, 2**31), OverflowError, "^value too large to convert to int$"),
])
def test_refusals_leave_the_input_unchanged(t, call, exc, text):
    before = t.__getstate__()
    with pytest.raises(exc, match=text):
        call(t)
    assert t.__getstate__() == before


def test_scaling_by_a_zero_value():
    line = from_ptrs(*ZERO_AT_ONE)
    with pytest.raises(ZeroDivisionError, match="^float division by zero$"):
        to.setValueAm(line, tm.Point1d(1.0, 1.0, 0))
    assert list(cpts(line)) == [-1.0, 1.0]


def test_degrees_beyond_the_32_bit_range_are_refused():
    t = from_ptrs([0, 0, 1, 1.0], [0.0, 1.0], 1, order=2**32 - 1)
    with pytest.raises(MemoryError, match="^memory allocation failed$"):
        to.antiderivative(t, 2**31 - 1)


def test_empty_trajectory():
    empty = tm.Trajectory1d()
    with pytest.raises(ValueError, match="null pointer"):
        to.derivative(empty)
    r = to.rshift(empty, 1.0)
    assert r is not empty and (r.start, r.stop) == (None, None)


# ---- Python overrides reached through the method table ----

class Recording(tm.Trajectory1d):
    """A subclass whose copy and derivative are overridden."""
    copies = 0
    copy_result = "self"

    def copy(self):
        Recording.copies += 1
        return tm.Trajectory1d.copy(self) if self.copy_result == "self" else self.copy_result

    def derivative(self, nu=1):
        return None


def recording(copy_result="self"):
    base = from_ptrs(U3, P3, 3, order=1)
    r = Recording()
    r._dset_data(*base.__getstate__())
    r.copy_result = copy_result
    return r


def test_copy_override_is_used():
    Recording.copies = 0
    r = to.hscale(recording(), 2.0)
    assert Recording.copies == 1 and type(r) is tm.Trajectory1d and r.stop == 4.0


@pytest.mark.parametrize("call", [
    lambda s: to.rshift(s, 1.0),
    lambda s: to.ashift(s, 1.0),
    lambda s: to.hscale(s, 1.0),
    lambda s: to.adapt(s, 0.0, 1.0),
    lambda s: to.setValueTr(s, (0.5, 1.0, 1)),
    lambda s: to.setValueAm(s, tm.Point1d(0.5, 1.0, 1)),
    lambda s: to.setValueSm(s, from_ptrs(U3, P3, 3, order=1), (0.5, 1.0, 1)),
])
@pytest.mark.parametrize("result, name", [(None, "NoneType"), (1.5, "float")])
def test_copy_override_results_that_are_no_trajectory(call, result, name):
    s = recording(result)
    before = s.__getstate__()
    with pytest.raises(TypeError, match=rf"^Cannot convert {name} to pyzuvo.trajmodel.Trajectory1d$"):
        call(s)
    assert s.__getstate__() == before


def test_derivative_override_returning_none():
    with pytest.raises(TypeError, match="^Cannot convert NoneType to pyzuvo.trajmodel.Trajectory1d$"):
        to.derivative(recording())


# ---- setValueSm ----

@pytest.mark.parametrize("form", ["point", "tuple"])
def test_setvaluesm_meets_its_condition(t, form):
    t2 = other(t)
    before1, scale = t.__getstate__(), (4.0 - t(0.7)) / t2(0.7)
    expected2 = cpts(t2) * scale
    cond = tm.Point1d(0.7, 4.0, 1) if form == "point" else (0.7, 4.0, 1)
    r = to.setValueSm(t, t2, cond)
    assert r(0.7) == pytest.approx(4.0, abs=1e-12)
    assert (r.p, r.order) == (3, 1)
    assert t.__getstate__() == before1
    np.testing.assert_allclose(cpts(t2), expected2, rtol=1e-12)
    x = np.linspace(0, 2, 17)
    np.testing.assert_allclose(r(x), t(x) + t2(x), atol=1e-12)


def test_setvaluesm_keywords_and_a_met_condition(t):
    t2 = other(t)
    r = to.setValueSm(traj1=t, traj2=t2, p=tm.Point1d(0.7, t(0.7), 1))
    assert not cpts(t2).any()
    same_curve(r, t)


@pytest.mark.parametrize("relord", [1, 2, -1])
def test_setvaluesm_conditions_of_another_order(t, relord):
    # The sum's derivative (or antiderivative) of the condition's order takes the value.
    t2 = other(t)
    r = to.setValueSm(t, t2, (0.7, 4.0, 1 + relord))
    value = r.dpeval(0.7, relord) if relord > 0 else r.antiderivative(-relord)(0.7)
    assert value == pytest.approx(4.0, abs=1e-11)
    same_curve(r, to.add(t, t2))


@pytest.mark.parametrize("make2, cond, exc, text", [
    (lambda t: from_ptrs(U3, P3, 3, order=0), (0.7, 4.0, 1), ValueError,
     r"^the trajectories must have the same 'order'$"),
    (lambda t: from_ptrs([0, 0, 0, 2, 2, 2.0], [1.0, 2, 3], 2, order=1), (0.7, 4.0, 1), ValueError,
     "^the input traiectories must have the same order$"),
    (lambda t: to.hscale(other(t), 1.5), (0.7, 4.0, 1), ValueError,
     "^the input traiectories must have the same extremes of domain$"),
    (lambda t: from_ptrs([0, 0, 0, 0, 2, 2, 2, 2.0], [-1.0, -1, 1, 1], 3, order=1), (1.0, 4.0, 1),
     ZeroDivisionError, "^float division by zero$"),
    (lambda t: from_ptrs(U3[:5] + [np.nan] + U3[6:], P3, 3, order=1), (0.2, 4.0, 1), ValueError,
     "^knot vectors must not contain NaN$"),
    (other, (2.5, 4.0, 1), ValueError, r"^'x' out of domain: 2.5$"),
    (other, (0.7, 4.0), IndexError, None),
    (other, (0.7, 4.0, 2**32 + 1), OverflowError, "too large"),
    (other, (0.7, 4.0, 2**32 - 1), OverflowError, "^value too large to convert to int$"),
])
def test_setvaluesm_refusals_leave_traj2_unchanged(t, make2, cond, exc, text):
    t2 = make2(t)
    before = t.__getstate__(), t2.__getstate__()
    with pytest.raises(exc, match=text):
        to.setValueSm(t, t2, cond)
    assert (t.__getstate__(), t2.__getstate__()) == before


@pytest.mark.parametrize("owner", [True, False])
def test_setvaluesm_leaves_traj2_unchanged_when_the_sum_is_refused(owner):
    # The toolkit refuses this union (its knots end in a run longer than the degree allows)
    # only once traj2 has been scaled; traj2's arrays, its own or not, get their values back.
    t1 = tf.bspltraj(np.array([0., 0, 1, 1, 1]), np.array([0., 1, 2]), 1, 0)
    made = from_ptrs([0., 0, .5, 1, 1], [1., 2, 3], 1, owner=owner)
    t2, blocks = (made, ()) if owner else (made[0], made[1:])
    before, view = (t1.__getstate__(), t2.__getstate__()), cpts(t2)
    with pytest.raises(ValueError, match="'info' value: -5"):
        to.setValueSm(t1, t2, (0.25, 5.0, 0))
    assert (t1.__getstate__(), t2.__getstate__()) == before
    assert list(view) == [1., 2, 3]
    del t2, view
    for block in blocks:
        free(block)


def test_setvaluesm_scales_traj2_as_the_summand(t):
    t2 = other(t)
    expected = t2.copy()
    expected.setValueAm((0.7, 4.0 - t(0.7), 1))
    r = to.setValueSm(t, t2, (0.7, 4.0, 1))
    assert t2.__getstate__() == expected.__getstate__()
    same_curve(r, to.add(t, t2))


@pytest.mark.parametrize("copy, text", [
    (([0, 0, 0, 2, 2, 2.0], [1.0, 2, 3], 2, 1), "^the input traiectories must have the same order$"),
    ((U3, P3, 3, 2), "^the trajectories must have the same 'order'$"),
])
def test_setvaluesm_checks_the_sum_of_the_copy_before_scaling(t, copy, text):
    # The copy an override returns is the sum's receiver: another degree or order is refused
    # before traj2 is scaled.
    class OtherCopy(tm.Trajectory1d):
        def copy(self):
            return from_ptrs(*copy[:3], order=copy[3])

    s, t2 = OtherCopy(), other(t)
    s._dset_data(*t.__getstate__())
    before = t2.__getstate__()
    with pytest.raises(ValueError, match=text):
        to.setValueSm(s, t2, (0.7, 4.0, 1))
    assert t2.__getstate__() == before


def test_failures_keep_reference_counts(t):
    import sys
    t2, pt = other(t), tm.Point1d(5.0, 4.0, 1)   # outside the domain
    calls = [lambda: to.join(t, from_ptrs([0, 1.0], [1.0], 0)), lambda: to.trajsli(t, 9.0),
             lambda: to.setValueSm(t, t2, pt), lambda: to.setValueSm(t, t2, (0.7, 1.0)),
             lambda: to.derivative(t, -1), lambda: to.joins(t, t2, None)]
    for call in calls:
        call_error = None
        before = [sys.getrefcount(o) for o in (t, t2, pt)]
        try:
            call()
        except Exception as e:
            call_error = e
        assert call_error is not None
        del call_error
        assert [sys.getrefcount(o) for o in (t, t2, pt)] == before


def test_setvaluesm_with_one_trajectory_twice():
    one = from_ptrs(U3, P3, 3, order=1)
    unscaled = one.copy()
    r = to.setValueSm(one, one, (0.7, 4.0, 1))
    # The unscaled copy plus the scaled trajectory itself.
    assert r(0.7) == pytest.approx(4.0)
    np.testing.assert_allclose(cpts(one), cpts(unscaled) * (4.0 - unscaled(0.7)) / unscaled(0.7))
    x = np.linspace(0, 2, 17)
    np.testing.assert_allclose(r(x), unscaled(x) + one(x), atol=1e-12)


class DoubledSummand(tm.Trajectory1d):
    """Its setValueAm doubles it once the condition is met; it refuses to be copied."""
    calls = 0

    def setValueAm(self, p):
        DoubledSummand.calls += 1
        super().setValueAm(p)
        self *= 2.0

    def copy(self):
        raise RuntimeError("copy")


def test_setvaluesm_sums_traj2_as_its_own_setvalueam_leaves_it():
    a = tf.bspltraj(np.array([0., 0, 0, 1, 2, 2, 2]), np.array([1., 2, 3, 4]), 2, 0)
    b = by_state([0., 0, 0, 1.5, 2, 2, 2], [1., 2, 3, 4], 2, cls=DoubledSummand)
    DoubledSummand.calls = 0
    expected = cpts(b) * 2.0 * (10.0 - a(0.5)) / b(0.5)
    r = to.setValueSm(a, b, (0.5, 10.0, 0))
    assert DoubledSummand.calls == 1
    np.testing.assert_allclose(cpts(b), expected, rtol=1e-15)
    x = np.linspace(0, 2, 17)
    np.testing.assert_allclose(r(x), a(x) + b(x), atol=1e-12)
    assert r(0.5) == pytest.approx(18.125)


def raise_late(s):
    raise RuntimeError("late")


def other_degree(s):
    tm.Trajectory1d._dset_data(s, *from_ptrs([0, 0, 0, 2, 2, 2.0], [1.0, 2, 3], 2, order=1).__getstate__())


def more_knots_then_raise(s):
    tm.Trajectory1d._dset_data(s, *s.knotins(1.0, 1).__getstate__())
    raise_late(s)


def rescaled_then_raise(s):
    s.hscale(3.0)
    raise_late(s)


@pytest.mark.parametrize("then, exc, text", [
    (raise_late, RuntimeError, "^late$"),
    (other_degree, ValueError, "^the input traiectories must have the same order$"),
    (more_knots_then_raise, RuntimeError, "^late$"),
    (rescaled_then_raise, RuntimeError, "^late$"),
], ids=["raises", "replaced, sum refused", "replaced by longer arrays, raises",
        "knots rescaled in place, raises"])
def test_setvaluesm_failing_after_the_scaling_puts_traj2_back(t, then, exc, text):
    # traj2's override scales it, then fails or leaves arrays the sum refuses: traj2 gets its
    # arrays and fields back, and views of its arrays taken before show the old values.
    class Late(tm.Trajectory1d):
        def setValueAm(self, p):
            super().setValueAm(p)
            then(self)

    t2 = by_state(U3, P3, 3, order=1, cls=Late)
    before, view, knot_view = t2.__getstate__(), cpts(t2), knots(t2)
    with pytest.raises(exc, match=text):
        to.setValueSm(t, t2, (0.7, 4.0, 1))
    assert t2.__getstate__() == before
    assert list(view) == P3
    assert list(knot_view) == U3



def test_setvaluesm_failing_inside_an_except_block_keeps_the_errors_context(t):
    # traj2's override replaces its arrays and fails with an error whose context is its own,
    # while the caller handles another exception: traj2 is put back, and the error reaches
    # the caller as it was raised, its context not replaced by the handled one.
    def inner_then_late(s):
        try:
            raise KeyError("inner")
        except KeyError:
            more_knots_then_raise(s)

    class Late(tm.Trajectory1d):
        def setValueAm(self, p):
            super().setValueAm(p)
            inner_then_late(self)

    t2 = by_state(U3, P3, 3, order=1, cls=Late)
    before = t2.__getstate__()
    try:
        raise LookupError("handled")
    except LookupError:
        with pytest.raises(RuntimeError, match="^late$") as info:
            to.setValueSm(t, t2, (0.7, 4.0, 1))
    assert repr(info.value.__context__) == "KeyError('inner')"
    assert t2.__getstate__() == before

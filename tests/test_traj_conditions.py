"""Trajectory1d point conditions: setValueTr (vertical shift) and setValueAm (scaling), their
Point1d and tuple forms, the dispatch between them and the native slots."""

import ctypes
from collections import namedtuple

import numpy as np
import pytest
from scipy.interpolate import BSpline

from pyzuvo import trajmodel as tm
from splines import random_curve
from trajectories import from_ptrs, table_slot

U, P = random_curve(np.random.default_rng(3), 3)   # on [0, 2]


def traj(order=1):
    return from_ptrs(U, P, 3, order=order)


def state(t):
    return t.__getstate__()


def quantity(t, relord, x):
    """The derivative of order relord of t at x, an antiderivative for relord < 0."""
    spline = BSpline(t.get_knotvector_asarray(), t.get_cpts_asarray(), t.p)
    if relord < 0:
        return spline.antiderivative(-relord)(x) - spline.antiderivative(-relord)(t.start)
    return spline(x, relord)


@pytest.mark.parametrize("method, order, relord", [
    ("setValueTr", 0, 0), ("setValueTr", 1, 1), ("setValueTr", 2, 3),
    ("setValueAm", 0, 0), ("setValueAm", 1, 2), ("setValueAm", 2, -1), ("setValueAm", 3, -3),
])
@pytest.mark.parametrize("x", [0.0, 0.77, 2.0])
def test_conditions_are_met(method, order, relord, x):
    if method == "setValueAm" and relord < 0 and x == 0.0:
        return   # the antiderivative is zero there: refused below
    results = []
    for form in (tm.Point1d(x, 4.5, order + relord), (x, 4.5, order + relord)):
        t = traj(order)
        before = quantity(t, 1, x)
        assert getattr(t, method)(form) is None
        if method == "setValueTr" and relord:
            # A shift meets a derivative condition through the values; the derivative stays.
            np.testing.assert_allclose(quantity(t, 1, x), before, atol=1e-9)
            np.testing.assert_allclose(t.get_cpts_asarray() - P, 4.5 - quantity(traj(), relord, x))
        else:
            assert quantity(t, relord, x) == pytest.approx(4.5, rel=1e-12)
        assert t.get_knotvector_asarray().tolist() == U.tolist() and t.order == order
        results.append(state(t))
    assert results[0] == results[1]


def test_shift_by_a_condition_above_the_degree():
    t = traj(0)
    t.setValueTr((1.0, 2.0, 7))
    np.testing.assert_array_equal(t.get_cpts_asarray(), P + 2.0)


def test_scaling_by_zero():
    t = traj(0)
    t.setValueAm(tm.Point1d(1.0, 0.0, 0))
    assert np.all(t.get_cpts_asarray() == 0.0)


BAD = (U[0] - 1e-9, U[-1] + 1e-3)


@pytest.mark.parametrize("method, cond, exc, text", [
    ("setValueTr", (1.0, 2.0, 0), ValueError,
     "^this method cannot be used to set a constraint on the n-th antiderivative$"),
    ("setValueTr", (BAD[1], 2.0, 1), ValueError, rf"^'x' out of domain: {BAD[1]}$"),
    ("setValueAm", (BAD[0], 2.0, 1), ValueError, rf"^'x' out of domain: {BAD[0]}$"),
    ("setValueAm", (BAD[0], 2.0, 0), ValueError, rf"^'x' out of domain: {BAD[0]}$"),
    ("setValueTr", (float("nan"), 2.0, 1), ValueError, r"^'x' out of domain: nan$"),
    ("setValueAm", (float("nan"), 2.0, 0), ValueError, r"^'x' out of domain: nan$"),
    ("setValueAm", (0.0, 2.0, 0), ZeroDivisionError, "^float division by zero$"),
    ("setValueAm", (1.0, 2.0, 1 + 5), ZeroDivisionError, "^float division by zero$"),
    ("setValueAm", (1.0, 2.0, 2**32 - 1), OverflowError, "value too large to convert to int"),
    ("setValueTr", (1.0, 2.0, -1), OverflowError, "can't convert negative value to unsigned int"),
    ("setValueTr", (1.0, 2.0, "1"), TypeError, "an integer is required"),
    ("setValueAm", (1.0, 2.0), IndexError, "tuple index out of range"),
    ("setValueAm", ("a", 2.0, 1), TypeError, "must be real number"),
])
def test_refusals_leave_the_trajectory(method, cond, exc, text):
    t = traj(1)
    before = state(t)
    with pytest.raises(exc, match=text):
        getattr(t, method)(cond)
    assert state(t) == before


def test_trajectory_without_arrays():
    for method in ("setValueTr", "setValueAm"):
        with pytest.raises(ValueError, match="null pointer"):
            getattr(tm.Trajectory1d(), method)((0.0, 1.0, 0))


Named = namedtuple("Named", "t val order")
PT = tm.Point1d(1.0, 2.0, 1)


@pytest.mark.parametrize("method", ["setValueTr", "setValueAm"])
@pytest.mark.parametrize("call, text", [
    (lambda f, t: f(t, 3.0), "^No matching signature found$"),
    (lambda f, t: f(t, None), "^No matching signature found$"),
    (lambda f, t: f(t, [1.0, 2.0, 1]), "^No matching signature found$"),
    (lambda f, t: f(t, p=3.0), "^No matching signature found$"),
    (lambda f, t: f(t, Named(1.0, 2.0, 1)),
     r"^Argument 'p' has incorrect type \(expected tuple, got Named\)$"),
    (lambda f, t: f(t), "^Expected at least 2 arguments, got 1$"),
    (lambda f, t: f(t, q=PT), "^Expected at least 2 arguments, got 1$"),
    (lambda f, t: f(t, p=PT), r"^{m}_Point1d\(\) takes no keyword arguments$"),
    (lambda f, t: f(t, (1.0, 2.0, 1), q=1), r"^{m}_tuple\(\) takes no keyword arguments$"),
    (lambda f, t: f(t, PT, 1), r"^{m}_Point1d\(\) takes exactly one argument \(2 given\)$"),
    (lambda f, t: f(t, (1.0, 2.0, 1), PT, PT), r"^{m}_tuple\(\) takes exactly one argument \(3 given\)$"),
    (lambda f, t: f(), r"^Need at least one argument, 0 given\.$"),
    (lambda f, t: f(2.0, PT),
     r"^First argument should be of type pyzuvo.trajmodel.Trajectory1d, got float\.$"),
])
def test_dispatch_refusals(method, call, text):
    t = traj(0)
    before = state(t)
    with pytest.raises(TypeError, match=text.replace("{m}", method)):
        call(getattr(tm.Trajectory1d, method), t)
    assert state(t) == before


@pytest.mark.parametrize("method", ["setValueTr", "setValueAm"])
def test_dispatch_through_the_class_and_point_subclasses(method):
    class Pt(tm.Point1d):
        pass

    class Sub(tm.Trajectory1d):
        pass

    expected = traj(0)
    getattr(expected, method)(tm.Point1d(1.0, 2.0, 0))
    s = Sub()
    s.__setstate__(state(traj(0)))
    t = traj(0)
    assert getattr(tm.Trajectory1d, method)(t, Pt(1.0, 2.0, 0)) is None
    getattr(s, method)((1.0, 2.0, 0))
    assert state(t) == state(s) == state(expected)


def slot(index):
    return table_slot(tm.Trajectory1d, index, None, ctypes.py_object, ctypes.py_object,
                      ctypes.c_int32)


SLOTS = {("setValueTr", "point"): 35, ("setValueTr", "tuple"): 36,
         ("setValueAm", "point"): 37, ("setValueAm", "tuple"): 38}


@pytest.mark.parametrize("method, form", list(SLOTS))
def test_native_forms_and_override_dispatch(method, form):
    fn = slot(SLOTS[method, form])
    cond = tm.Point1d(1.0, 2.0, 0) if form == "point" else (1.0, 2.0, 0)
    other = (1.0, 2.0, 0) if form == "point" else tm.Point1d(1.0, 2.0, 0)
    expected = traj(0)
    getattr(expected, method)(cond)
    seen = []

    class Sub(tm.Trajectory1d):
        pass

    class Over(tm.Trajectory1d):
        def setValueTr(self, p):
            seen.append(("setValueTr", p))
            return 1

        def setValueAm(self, p):
            seen.append(("setValueAm", p))

    t, sub, over = traj(0), Sub(), Over()
    sub.__setstate__(state(t))
    over.__setstate__(state(t))
    fn(t, cond, 0)
    fn(sub, cond, 0)
    fn(over, cond, 0)
    assert state(t) == state(sub) == state(expected)
    assert seen == [(method, cond)] and state(over) == state(traj(0))
    fn(over, cond, 1)
    assert state(over) == state(expected)
    with pytest.raises(TypeError, match="has incorrect type"):
        fn(t, other, 1)


def test_evaluation_overrides_are_used():
    class Sub(tm.Trajectory1d):
        def dpeval(self, x, nu=1):
            return 1.0

        def antiderivative(self, nu=1):
            return None

    s = Sub()
    s.__setstate__(state(traj(1)))
    s.setValueTr((1.0, 3.0, 1))
    np.testing.assert_array_equal(s.get_cpts_asarray(), P + 2.0)
    s.setValueAm((1.0, 3.0, 2))
    np.testing.assert_array_equal(s.get_cpts_asarray(), (P + 2.0) * 3.0)
    with pytest.raises(TypeError, match="^Cannot convert NoneType to pyzuvo.trajmodel.Trajectory1d$"):
        s.setValueAm((1.0, 3.0, 0))

"""Trajectory1d arithmetic and equality: the number protocol against SciPy's BSpline, the
sum on union knot vectors, tolerant equality and the native slots behind them."""

import ctypes
import operator
import threading

import numpy as np
import pytest
from scipy.interpolate import BSpline

from pyzuvo import trajmodel as tm
from splines import random_curve
from trajectories import by_state, free, from_ptrs, table_slot

X = np.linspace(0.0, 2.0, 57)


def state(t):
    return t.__getstate__()


def values(t):
    return BSpline(t.get_knotvector_asarray(), t.get_cpts_asarray(), t.p)(X)


def operand_pair(kind, p, rng):
    """Two trajectories of degree p on [0, 2] whose knot vectors relate as `kind` says."""
    U1, P1 = random_curve(rng, p)
    U2, P2 = random_curve(rng, p, interior=3)
    if kind == "same":
        U2, P2 = U1.copy(), rng.normal(size=len(P1))
    elif kind == "tolerant":   # equal within the tolerance only, not exactly
        U2, P2 = U1.copy(), rng.normal(size=len(P1))
        U2[p + 1:-p - 1] += 4e-16
    elif kind == "double":     # a knot of multiplicity 2 in one, 1 in the other
        U2 = np.insert(U1, p + 2, U1[p + 1])
        P2 = rng.normal(size=len(U2) - p - 1)
    return from_ptrs(U1, P1, p, order=2), from_ptrs(U2, P2, p, order=2)


@pytest.mark.parametrize("kind", ["same", "differ", "tolerant", "double"])
@pytest.mark.parametrize("p", [1, 2, 3, 5])
def test_sum_and_difference_match_scipy(kind, p):
    t1, t2 = operand_pair(kind, p, np.random.default_rng(p))
    before = state(t1), state(t2)
    for r, expected in ((t1 + t2, values(t1) + values(t2)), (t1 - t2, values(t1) - values(t2)),
                        (t1.c_splcsum(t2), values(t1) + values(t2))):
        assert type(r) is tm.Trajectory1d and (r.p, r.order, r.start, r.stop) == (p, 2, 0.0, 2.0)
        assert r.__getstate__()[5] is True and len(r.get_knotvector_asarray()) == r.n + p + 2
        np.testing.assert_allclose(r(X), expected, atol=1e-12)
    assert (state(t1), state(t2)) == before


def test_sum_on_the_union_knot_vector():
    line = from_ptrs([0, 0, 1, 1.0], [0.0, 1.0], 1, order=3)
    const = from_ptrs([0, 0, 0.5, 1, 1.0], [1.0, 1.0, 1.0], 1, order=3)
    s = line + const
    assert (s.n, s.order) == (2, 3)
    assert list(s.get_knotvector_asarray()) == [0, 0, 0.5, 1, 1]
    assert list(s.get_cpts_asarray()) == [1, 1.5, 2]
    double = from_ptrs([0, 0, 0.5, 0.5, 1, 1.0], [0, 1, 2, 3.0], 1, order=3)
    assert list((double + const).get_knotvector_asarray()) == [0, 0, 0.5, 0.5, 1, 1]
    twice = line.c_splcsum(line)
    assert list(twice.get_cpts_asarray()) == [0, 2] and list((line - line).get_cpts_asarray()) == [0, 0]


@pytest.mark.parametrize("expr, expected", [
    (lambda t: t + 2.0, lambda y: y + 2.0),
    (lambda t: 2 + t, lambda y: y + 2.0),
    (lambda t: t - 2.0, lambda y: y - 2.0),
    (lambda t: 2.0 - t, lambda y: 2.0 - y),
    (lambda t: t * 3, lambda y: 3.0 * y),
    (lambda t: np.float64(3.0) * t, lambda y: 3.0 * y),
    (lambda t: t / 4.0, lambda y: 0.25 * y),
    (lambda t: -t, lambda y: -y),
])
def test_scalar_operators_make_new_trajectories(expr, expected):
    U, P = random_curve(np.random.default_rng(5), 3)
    t = from_ptrs(U, P, 3, order=1)
    before = state(t)
    r = expr(t)
    assert type(r) is tm.Trajectory1d and r is not t and state(t) == before
    assert r.get_knotvector_asarray().tolist() == U.tolist() and (r.p, r.n, r.order) == (3, t.n, 1)
    np.testing.assert_allclose(r(X), expected(values(t)), atol=1e-12)


def test_operator_identities():
    U, P = random_curve(np.random.default_rng(6), 2)
    t = from_ptrs(U, P, 2)
    assert -(-t) == t and 2.0 - t == -(t - 2.0) and 2.0 + t == t + 2.0 and 2.0 * t == t * 2.0
    assert list((t / 4.0).get_cpts_asarray()) == list(P * 0.25)


@pytest.mark.parametrize("op, x, expected", [
    (operator.iadd, 1.5, lambda P: P + 1.5),
    (operator.isub, 2, lambda P: P - 2.0),
    (operator.imul, np.float64(-3.0), lambda P: -3.0 * P),
    (operator.itruediv, 8, lambda P: P * 0.125),
    (operator.imul, 0.0, lambda P: 0.0 * P),
])
def test_inplace_forms_change_and_return_the_receiver(op, x, expected):
    P = np.array([1.0, -2.0, 0.5])
    t = from_ptrs([0, 0, 0, 1, 1, 1.0], P, 2)
    assert op(t, x) is t
    assert t.get_cpts_asarray().tolist() == expected(P).tolist()
    assert t.get_knotvector_asarray().tolist() == [0, 0, 0, 1, 1, 1]


@pytest.mark.parametrize("op, x, exc", [
    (operator.iadd, "other", TypeError),
    (operator.iadd, None, TypeError),
    (operator.isub, "1", TypeError),
    (operator.imul, [2.0], TypeError),
    (operator.itruediv, 0, ZeroDivisionError),
    (operator.itruediv, 0.0, ZeroDivisionError),
    (operator.itruediv, np.float64(-0.0), ZeroDivisionError),
    (operator.itruediv, np.array(0.0), ZeroDivisionError),
    (operator.itruediv, np.int64(0), ZeroDivisionError),
    (operator.truediv, np.float32(0), ZeroDivisionError),
    (operator.add, "1", TypeError),
    (operator.truediv, 0, ZeroDivisionError),
    (operator.mul, None, TypeError),
])
@pytest.mark.filterwarnings("error")   # a NumPy zero is refused before its power warns
def test_scalar_refusals_leave_the_trajectory(op, x, exc):
    t = from_ptrs([0, 0, 1, 1.0], [1.0, 2.0], 1)
    before = state(t)
    with pytest.raises(exc):
        op(t, x)
    assert state(t) == before


def test_trajectory_as_scalar_operand_or_divisor():
    t1 = from_ptrs([0, 0, 1, 1.0], [1.0, 2.0], 1)
    t2 = from_ptrs([0, 0, 1, 1.0], [3.0, 4.0], 1)
    before = state(t1), state(t2)
    for op, a, b, exc in [(operator.iadd, t1, t2, TypeError), (operator.imul, t1, t2, TypeError),
                          (operator.itruediv, t1, t2, TypeError), (operator.truediv, t1, t2, TypeError),
                          (operator.truediv, 2.0, t1, TypeError),
                          (operator.mul, t1, t2, NotImplementedError)]:
        with pytest.raises(exc):
            op(a, b)
    with pytest.raises(NotImplementedError, match="^$"):
        t1.c_splcmul(t2)
    assert (state(t1), state(t2)) == before


def test_empty_trajectory_scalar_operators_do_nothing():
    t = tm.Trajectory1d()
    r = t
    r += 1.0
    r *= 2.0
    assert r is t and state(t) == (None, None, 0, 0, 0, False)


ONE = from_ptrs([0, 0, 1, 1.0], [0.0, 1.0], 1)


@pytest.mark.parametrize("other, text", [
    (from_ptrs([0, 0, 0, 1, 1, 1.0], [0, 1, 2.0], 2), "the input traiectories must have the same order"),
    (from_ptrs([0, 0, 2, 2.0], [0, 1.0], 1), "the input traiectories must have the same extremes of domain"),
    (from_ptrs([0.5, 0.5, 1, 1.0], [0, 1.0], 1), "the input traiectories must have the same extremes of domain"),
    (from_ptrs([0, 0, 1, 1.0], [0, 1.0], 1, order=1), "the trajectories must have the same 'order'"),
])
def test_sum_refusals(other, text):
    before = state(ONE), state(other)
    for call in (lambda: ONE + other, lambda: ONE - other, lambda: ONE.c_splcsum(other)):
        with pytest.raises(ValueError, match=f"^{text}$"):
            call()
    assert (state(ONE), state(other)) == before


@pytest.mark.parametrize("other, text", [
    (1.5, r"^Argument 'other' has incorrect type \(expected pyzuvo.trajmodel.Trajectory1d, got float\)$"),
    (None, r"^Argument 'other' has incorrect type \(expected pyzuvo.trajmodel.Trajectory1d, got NoneType\)$"),
])
def test_sum_and_product_methods_take_trajectories_only(other, text):
    for method in (ONE.c_splcsum, ONE.c_splcmul):
        with pytest.raises(TypeError, match=text):
            method(other)
    with pytest.raises(TypeError, match="no keyword arguments"):
        ONE.c_splcsum(other=ONE)


def test_sum_of_trajectories_without_arrays():
    with pytest.raises(ValueError, match="same extremes of domain"):
        from_ptrs([0, 1.0], [1.0], 0) + tm.Trajectory1d()
    with pytest.raises(ValueError, match="null pointer"):
        tm.Trajectory1d() + tm.Trajectory1d()


def test_sum_checks_the_arrays_ends_not_only_the_properties():
    class Liar(tm.Trajectory1d):
        start = 0.0
        stop = 1.0

    liar = by_state([0, 0, 2, 2.0], [0, 1.0], 1)
    fake = Liar()
    fake.__setstate__(state(liar))
    with pytest.raises(ValueError, match="same extremes of domain"):
        ONE + fake


def test_sum_of_subclasses_is_plain_and_uses_their_methods():
    seen = []

    class Sub(tm.Trajectory1d):
        def copy(self):
            seen.append("copy")
            return super().copy()

        def c_splcsum(self, other):
            seen.append("sum")
            return super().c_splcsum(other)

    s = Sub()
    s.__setstate__(state(ONE))
    assert type(s + s) is tm.Trajectory1d and seen == ["sum"]
    r = s + 1.0
    assert type(r) is tm.Trajectory1d and seen == ["sum", "copy"]
    assert list((s - s).get_cpts_asarray()) == [0, 0] and seen[-2:] == ["copy", "sum"]


def perturbed(P, delta):
    return from_ptrs([0, 0, 0.5, 1, 1.0], np.asarray(P, float) + delta, 1)


@pytest.mark.parametrize("a, b, equal", [
    (perturbed([0, 1e-14, 0], 0), perturbed([0, 1e-14, 0], 9e-14), True),   # atol near zero
    (perturbed([0, 1e-14, 0], 0), perturbed([0, 1e-14, 0], 3e-13), False),
    (perturbed([1e6, 1, 2], 0), perturbed([1e6 + 5e-4, 1, 2], 0), True),      # rtol 1e-9
    (perturbed([1e6, 1, 2], 0), perturbed([1e6 + 5e-3, 1, 2], 0), False),
    (perturbed([0, 1, 2], 0), from_ptrs([0, 0, 0.5 + 1e-13, 1, 1.0], [0, 1, 2.0], 1), True),
    (perturbed([0, 1, 2], 0), from_ptrs([0, 0, 0.6, 1, 1.0], [0, 1, 2.0], 1), False),
    (perturbed([0, 1, 2], 0), from_ptrs([0, 0, 0.5, 1, 1.0], [0, 1, 2.0], 1, order=1), False),
    (perturbed([0, 1, 2], 0), from_ptrs([0, 0, 0, 1, 1, 1.0], [0, 1, 2.0], 2), False),
    (perturbed([0, 1, 2], 0), from_ptrs([0, 0, 1, 1.0], [0, 2.0], 1), False),
    (perturbed([0, 1, 2], 0), by_state([0, 0, 0.5, 1, 1.0], [0, 1, 2.0], 1, owner=False), False),
    (perturbed([0, np.nan, 2], 0), perturbed([0, np.nan, 2], 0), False),
    (perturbed([0, np.inf, 2], 0), perturbed([0, 1e300, 2], 0), False),
])
def test_equality_within_tolerance(a, b, equal):
    assert (a == b) is equal and (b == a) is equal and (a != b) is (not equal)


def test_equality_with_other_objects():
    t = perturbed([0, np.nan, 2], 0)
    assert t != t and (t == t) is False
    assert ONE == ONE.copy() and (ONE == 3.0) is False and (ONE == None) is False  # noqa: E711
    assert ONE != 3.0 and ONE != "x"
    unowned, knots, cpts = from_ptrs([0, 0, 1, 1.0], [0.0, 1.0], 1, owner=False)
    assert unowned != unowned.copy()
    del unowned
    free(knots), free(cpts)
    for expr in ("ONE < ONE", "ONE <= 1.0", "ONE > ONE", "hash(ONE)"):
        with pytest.raises(TypeError):
            eval(expr)
    with pytest.raises(ValueError, match="null pointer"):
        tm.Trajectory1d() == tm.Trajectory1d()


def test_equality_asks_the_class_and_an_overriding_eq():
    class Sub(tm.Trajectory1d):
        pass

    class NeverEqual(tm.Trajectory1d):
        def __eq__(self, other):
            return False

    s, n = Sub(), NeverEqual()
    s.__setstate__(state(ONE))
    n.__setstate__(state(ONE))
    assert (s == ONE) is False and ONE.__eq__(s) is True
    assert n != n


# ---- native slots ----

def slot(index, restype, *argtypes):
    return table_slot(tm.Trajectory1d, index, restype, ctypes.py_object, *argtypes)


c_eq = slot(8, ctypes.c_int32, ctypes.py_object)
c_iadd = slot(9, None, ctypes.c_double)
c_imul = slot(10, None, ctypes.c_double)
c_splcsum = slot(11, ctypes.py_object, ctypes.py_object, ctypes.c_int32)
c_splcmul = slot(12, ctypes.py_object, ctypes.py_object, ctypes.c_int32)


def test_native_slots():
    t = from_ptrs([0, 0, 1, 1.0], [1.0, 2.0], 1)
    c_iadd(t, 1.0)
    c_imul(t, 2.0)
    assert t.get_cpts_asarray().tolist() == [4.0, 6.0]
    c_iadd(tm.Trajectory1d(), 1.0)
    assert c_eq(t, t.copy()) == 1 and c_eq(t, ONE) == 0
    assert c_splcsum(t, t, 1).get_cpts_asarray().tolist() == [8.0, 12.0]
    with pytest.raises(NotImplementedError):
        c_splcmul(t, t, 1)


def test_sum_and_product_slots_dispatch_to_overrides():
    results = {}

    class Sub(tm.Trajectory1d):
        def c_splcsum(self, other):
            return results.get("sum", other)

        def c_splcmul(self, other):
            return self

    s = Sub()
    s.__setstate__(state(ONE))
    assert c_splcsum(s, ONE, 0) is ONE and c_splcmul(s, ONE, 0) is s
    assert type(c_splcsum(s, ONE, 1)) is tm.Trajectory1d
    results["sum"] = None
    assert c_splcsum(s, ONE, 0) is None
    results["sum"] = 1.0
    with pytest.raises(TypeError, match="^Cannot convert float to pyzuvo.trajmodel.Trajectory1d$"):
        c_splcsum(s, ONE, 0)


def test_sum_keeps_operands_alive_while_another_thread_replaces_them():
    """The sum reads both operands without the interpreter lock; _dset_data from another
    thread meanwhile must not free the arrays being read (the sanitizer run checks)."""
    rng = np.random.default_rng(7)
    U1, P1 = random_curve(rng, 3, interior=300000)
    U2, P2 = random_curve(rng, 3, interior=300000)
    t1, t2 = from_ptrs(U1, P1, 3), by_state(U2, P2, 3)
    expected = state(t1 + t2)
    small = state(from_ptrs([0, 0, 2, 2.0], [0, 1.0], 1))
    stop = threading.Event()

    def replace():
        while not stop.is_set():
            t2._dset_data(*small)
            t2._dset_data(U2.tobytes(), P2.tobytes(), 3, len(P2) - 1, 0, True)

    worker = threading.Thread(target=replace)
    worker.start()
    try:
        for _ in range(20):
            try:
                total = t1 + t2
            except ValueError:
                continue   # t2 was of another degree or changed while the sum was formed
            assert state(total) == expected   # the sum of t1 and t2 as it was, never a mix
    finally:
        stop.set()
        worker.join()

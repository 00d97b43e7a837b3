"""The rules every module keeps for trajectories: one size rule for a new trajectory and one
set of preconditions for a sum, refused with the same exception and text whichever module
the call goes through, before anything is allocated or changed."""

import ctypes
import sys

import numpy as np
import pytest

from pyzuvo import trajforge as tf
from pyzuvo import trajmodel as tm
from pyzuvo import trajops as to
from trajectories import from_ptrs, table_slot

LINE = ([0, 0, 1, 1.0], [0.0, 1.0], 1)

_new_struct = table_slot(tm.Trajectory1d, 6, ctypes.py_object, ctypes.c_int32, ctypes.c_int32,
                         ctypes.c_uint32)


def line(order=0):
    return from_ptrs(*LINE, order=order)


# Each result would need p, n or its last knot index n + p + 1 beyond the 32-bit fields.
@pytest.mark.parametrize("call", [
    lambda: line().degelev(2**31 - 2),
    lambda: line(order=2**32 - 1).antiderivative(2**31 - 1),
    lambda: line(order=2**32 - 1).antiderivative(2**30 + 1),  # p and n fit, n + p + 1 not
    lambda: _new_struct(2**31 - 1, 2**31 - 1, 0),
    lambda: tm.Trajectory1d()._dset_data(b"", b"", 2**30, 2**30 + 1, 0, True),
    lambda: to.antiderivative(line(order=2**32 - 1), 2**30 + 1),
    lambda: tf.constant(0.0, 1.0, 2**31 - 2, 0, 1.0),
    lambda: tf.lin1p(0.0, 1.0, 2**31 - 1, 0, (0, 0), 1.0),
    lambda: tf.polytraj(0.0, 1.0, 2**31 - 1, 0, np.array([1.0, 2.0])),
], ids=["degelev", "antiderivative", "last-knot", "new_struct", "dset_data", "trajops", "constant",
        "lin1p", "polytraj"])
def test_a_result_beyond_the_fields_is_one_refusal_everywhere(call):
    with pytest.raises(MemoryError, match="^memory allocation failed$"):
        call()



# Fields that describe no spline (p < 0, n < p), as a native caller of from_ptrs may store
# them: every reader of every module refuses them alike, before reading the arrays.
@pytest.mark.parametrize("p", [-1, 3])
@pytest.mark.parametrize("call", [
    lambda t: t.stop,
    lambda t: t.get_knotvector_asarray(),
    lambda t: t.get_cpts_asarray(),
    lambda t: t.get_xcpts(),
    lambda t: t.__getstate__(),
    lambda t: t.__iadd__(1.0),
    lambda t: t.rshift(1.0),
    lambda t: t.copy(),
    lambda t: t + t,
    lambda t: t.degelev(),
    lambda t: to.mirror(t),
    lambda t: to.join(t, t),
], ids=["stop", "knot-view", "cpts-view", "xcpts", "state", "iadd", "rshift", "copy", "sum",
        "degelev", "mirror", "join"])
def test_fields_that_describe_no_spline_are_one_refusal_everywhere(call, p):
    t = from_ptrs(*LINE[:2], p)
    with pytest.raises(ValueError, match=rf"^the trajectory's sizes are invalid: p = {p}, n = 1$"):
        call(t)

U3 = [0, 0, 0, 0, 0.5, 1.5, 2, 2, 2, 2.0]
P3 = [1.0, 3.0, -2.0, 4.0, 0.5, 2.0]


def sum_paths():
    """Every way a module sums a = (U3, P3, cubic, order 1) and b: the method, the operators,
    the operations module's add, and setValueSm (whose condition a meets at 0.7 first)."""
    return [
        lambda a, b: a.c_splcsum(b),
        lambda a, b: a + b,
        lambda a, b: a - b,
        lambda a, b: to.add(a, b),
        lambda a, b: to.setValueSm(a, b, (0.7, 4.0, 1)),
    ]


@pytest.mark.parametrize("U, P, p, order, text", [
    ([0, 0, 0, 2, 2, 2.0], [1.0, 2, 3], 2, 1, "the input traiectories must have the same order"),
    ([0, 0, 0, 0, 3, 3, 3, 3.0], [1.0, 2, 3, 4], 3, 1,
     "the input traiectories must have the same extremes of domain"),
    ([0.5, 0.5, 0.5, 0.5, 2, 2, 2, 2.0], [1.0, 2, 3, 4], 3, 1,
     "the input traiectories must have the same extremes of domain"),
    (U3, P3, 3, 0, "the trajectories must have the same 'order'"),
    (U3[:5] + [np.nan] + U3[6:], P3, 3, 1, "knot vectors must not contain NaN"),
])
@pytest.mark.parametrize("path", sum_paths(), ids=["c_splcsum", "+", "-", "add", "setValueSm"])
def test_a_sum_is_refused_alike_through_every_module(path, U, P, p, order, text):
    a, b = from_ptrs(U3, P3, 3, order=1), from_ptrs(U, P, p, order=order)
    before = a.__getstate__(), b.__getstate__()
    with pytest.raises(ValueError, match=f"^{text}$"):
        path(a, b)
    assert (a.__getstate__(), b.__getstate__()) == before



# ---- arrays replaced by Python code that runs in the middle of an operation ----
#
# Each operation reads the trajectory's arrays under a hold kept until its last use, so that
# Python code run meanwhile (an argument's conversion, a property or an override, the module's
# `np`, a buffer's acquisition) cannot free what it reads: the result is the operation on the
# arrays before the swap or on those after it, or a refusal.

SMALL = tf.zeros(0.0, 1.0, 3, 0).__getstate__()


def long_trajectory():
    t = tf.ones(0.0, 1.0, 3, 0)
    for _ in range(200):
        t = to.join(t, tf.ones(0.0, 1.0, 3, 0))
    return t


def swap(t):
    """Replaces t's arrays by short ones and reuses the freed memory."""
    t._dset_data(*SMALL)
    return [np.full(1000, 7.0) for _ in range(50)]


class Hooked:
    """A number whose conversion first swaps the arrays of `t`."""

    def __init__(self, t, value):
        self.t, self.value = t, value

    def __float__(self):
        swap(self.t)
        return float(self.value)

    def __index__(self):
        swap(self.t)
        return int(self.value)


class SwappingStart(tm.Trajectory1d):
    """A trajectory whose `start` property swaps its arrays once."""
    armed = False

    @property
    def start(self):
        if self.armed:
            self.armed = False
            swap(self)
        return super().start


class Regrading(tm.Trajectory1d):
    """A trajectory whose `start` property, once armed with a state, first takes that state
    (another degree and size on the same domain) through __setstate__."""
    state = None

    @property
    def start(self):
        state, self.state = self.state, None
        if state is not None:
            self.__setstate__(state)
        return super().start


def outcome(value):
    if isinstance(value, tm.Trajectory1d):
        return value.__getstate__()[:5]
    if isinstance(value, tuple):
        return tuple(outcome(v) for v in value)
    return np.asarray(value).tobytes()


# (operation on a trajectory and an argument, the argument)
OPERATIONS = {
    "peval": (lambda t, x: t.peval(x), 0.5),
    "dpeval": (lambda t, x: t.dpeval(x, 1), 0.5),
    "call": (lambda t, x: t(x), 0.5),
    "knotins": (lambda t, u: t.knotins(u, 1), 0.5),
    "knotrem": (lambda t, u: t.knotrem(u, 1), 0.5),
    "trajsli": (lambda t, x: to.trajsli(t, x), 0.5),
    "rshift": (lambda t, x: to.rshift(t, x), 0.5),
    "hscale": (lambda t, x: to.hscale(t, x), 2.0),
    "adapt": (lambda t, x: to.adapt(t, x, 3.0), 0.5),
    "derivative": (lambda t, nu: to.derivative(t, nu), 1),
    "degelev": (lambda t, nu: t.degelev(nu), 1),
    "setValueTr": (lambda t, x: to.setValueTr(t, (x, 1.0, 0)), 0.5),
}


REFUSALS = (ValueError, ZeroDivisionError)


def expected(op, arg, state):
    t = tm.Trajectory1d()
    t._dset_data(*state)
    try:
        return outcome(op(t, arg))
    except REFUSALS:
        return None


@pytest.mark.parametrize("name", OPERATIONS)
@pytest.mark.parametrize("hook", ["argument", "start property"])
def test_arrays_replaced_by_python_code_mid_operation(name, hook):
    op, arg = OPERATIONS[name]
    if hook == "argument":
        t = long_trajectory()
        value = Hooked(t, arg)
    else:
        t = SwappingStart()
        t._dset_data(*long_trajectory().__getstate__())
        t.armed = True
        value = arg
    choices = [expected(op, arg, t.__getstate__()), expected(op, arg, SMALL)]
    try:
        result = outcome(op(t, value))
    except REFUSALS:
        result = None
    assert result in choices


class ScratchSwapping:
    """The module's `np` for mirror: its scratch swaps the arrays when it is made and, from
    Python 3.12, once more when its buffer is acquired."""

    float64 = np.float64

    def __init__(self, t):
        self.t = t

    def empty(self, count, dtype):
        swap(self.t)
        t = self.t

        class Scratch:
            def __init__(self):
                self.a = np.empty(count, dtype)

            def __buffer__(self, flags):
                swap(t)
                return memoryview(self.a)

        return Scratch() if sys.version_info >= (3, 12) else np.empty(count, dtype)


def test_mirror_reads_the_arrays_it_holds(monkeypatch):
    t = long_trajectory()
    before = tm.Trajectory1d()
    before._dset_data(*t.__getstate__())
    monkeypatch.setattr(to, "np", ScratchSwapping(t))
    r = to.mirror(t)
    monkeypatch.undo()
    assert outcome(r) == outcome(to.mirror(before))


# The sum's checks run `start` and `stop`: a property that changes an operand's degree and
# arrays meanwhile must not let a degree check pass on the old fields while the sum reads the
# new arrays. The sum is that of the operands as they were, or the refusal of the degrees.
QUADRATIC = from_ptrs([0, 0, 0, 1, 2, 2, 2.0], [1.0, 2, 3, 4], 2, order=1).__getstate__()


@pytest.mark.parametrize("armed", ["a", "b"])
@pytest.mark.parametrize("path", sum_paths(), ids=["c_splcsum", "+", "-", "add", "setValueSm"])
def test_a_sum_reads_the_operands_it_checked(path, armed):
    def operands():
        a, b = Regrading(), Regrading()
        for t in (a, b):
            t.__setstate__(from_ptrs(U3, P3, 3, order=1).__getstate__())
        return a, b

    def result(a, b):
        try:
            return outcome(path(a, b))
        except ValueError as e:
            return str(e)

    a, b = operands()
    choices = [result(*operands()), "the input traiectories must have the same order"]
    (a if armed == "a" else b).state = QUADRATIC
    assert result(a, b) in choices

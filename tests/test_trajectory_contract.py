"""The rules every module keeps for trajectories: one size rule for a new trajectory and one
set of preconditions for a sum, refused with the same exception and text whichever module
the call goes through, before anything is allocated or changed."""

import ctypes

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


"""Trajectory1d ownership, copies, pickled state, views and the native table's override
dispatch; pickling of the base class."""

import copy
import ctypes
import gc
import pickle
import sys
import tracemalloc

import numpy as np
import pytest

from pyzuvo import trajmodel as tm
from pyzuvo import trajops as to
from trajectories import Array1, NuOpt, by_state, free, from_ptrs, same, table_slot

U = np.array([0, 0, 0, 0, 1, 2, 3, 3, 3, 3.0])
P = np.array([1.0, -2.0, 0.5, 3.0, 0.0, 1.5])


@pytest.fixture
def traj():
    return from_ptrs(U, P, 3, order=1)


def test_copies_own_independent_arrays(traj):
    for c in (traj.copy(), copy.copy(traj), copy.deepcopy(traj)):
        assert type(c) is tm.Trajectory1d and same(c, traj)
        c.get_cpts_asarray()[0] = 99.0
        assert traj.get_cpts_asarray()[0] == 1.0
    t, knots, cpts = from_ptrs(U, P, 3, owner=False)
    assert t.copy().__getstate__()[5] is True
    del t
    free(knots), free(cpts)


def test_copy_of_an_empty_trajectory_is_empty():
    for c in (tm.Trajectory1d().copy(), copy.copy(tm.Trajectory1d())):
        assert type(c) is tm.Trajectory1d and c.__getstate__() == (None, None, 0, 0, 0, False)


@pytest.mark.parametrize("protocol", range(2, pickle.HIGHEST_PROTOCOL + 1))
def test_pickle_round_trip(traj, protocol):
    for t in (traj, by_state(U, P, 3, order=7, owner=False), tm.Trajectory1d()):
        r = pickle.loads(pickle.dumps(t, protocol))
        assert type(r) is tm.Trajectory1d and same(r, t)
    # A list holding an empty trajectory loads back.
    items = pickle.loads(pickle.dumps([tm.Trajectory1d(), traj], protocol))
    assert items[0].start is None and same(items[1], traj)


def test_pickling_does_not_call_a_subclass_init(traj):
    r = pickle.loads(pickle.dumps(NeedsArgs(traj)))
    assert type(r) is NeedsArgs and same(r, traj)


class Labelled(tm.Trajectory1d):
    pass


@pytest.mark.parametrize("protocol", range(2, pickle.HIGHEST_PROTOCOL + 1))
def test_pickling_a_subclass_keeps_its_attributes(traj, protocol):
    s = Labelled()
    s.__setstate__(traj.__getstate__())
    s.label, s.me = "x", s
    r = pickle.loads(pickle.dumps(s, protocol))
    assert type(r) is Labelled and same(r, traj) and r.label == "x" and r.me is r
    # Without instance attributes the state is the trajectory's own, as for Trajectory1d.
    assert traj.__reduce__()[2] == traj.__getstate__()
    assert Labelled().__reduce__()[2] == (None, None, 0, 0, 0, False)


class NeedsArgs(tm.Trajectory1d):
    def __init__(self, source):
        self.__setstate__(source.__getstate__())


@pytest.mark.parametrize("call", [
    lambda t: t.__setstate__(state=t.__getstate__()),
    lambda t: t.__deepcopy__(memo={}),
    lambda t: tm.PyZUVOObject().__setstate__(state=()),
    lambda t: tm.Point1d(1, 2, 3).__deepcopy__(memo={}),
])
def test_one_argument_methods_take_it_by_position_only(traj, call):
    with pytest.raises(TypeError, match="takes no keyword arguments"):
        call(traj)


def test_state_layout(traj):
    knots, cpts, p, n, order, owner = traj.__getstate__()
    assert knots == U.tobytes() and cpts == P.tobytes()
    assert (p, n, order, owner) == (3, 5, 1, True)
    assert traj._sget_knotvector() == knots and traj._sget_cpts() == cpts
    assert tm.Trajectory1d()._sget_knotvector() is None


def test_dset_data_uses_leading_bytes_and_accepts_lists():
    t = tm.Trajectory1d()
    t._dset_data(U.tobytes() + b"junk", P.tobytes() + b"\0" * 8, 3, 5, 2, 0)
    assert t.__getstate__() == (U.tobytes(), P.tobytes(), 3, 5, 2, False)
    t.__setstate__([U.tobytes(), P.tobytes(), 3, 5, 1, True])
    assert t.__getstate__()[4:] == (1, True)
    t._dset_data(knots=None, cpts=None, p=0, n=0, order=3, owner=False)
    assert t.start is None and t.order == 3


# A string of its own: the refcount of an interned literal such as "x" moves with unrelated code.
TEXT = "".join(["te", "xt"])


@pytest.mark.parametrize("args, exc, text", [
    ((None, P.tobytes(), 3, 5, 0, 1), TypeError, "expected bytes, NoneType found"),
    ((U.tobytes(), None, 3, 5, 0, 1), TypeError, "expected bytes, NoneType found"),
    ((None, None, 3, 5, 0, 1), TypeError, "expected bytes, NoneType found"),
    ((bytearray(U.tobytes()), P.tobytes(), 3, 5, 0, 1), TypeError, "Argument 'knots' has incorrect type"),
    ((U.tobytes(), TEXT, 3, 5, 0, 1), TypeError, "Argument 'cpts' has incorrect type"),
    ((1, P.tobytes(), TEXT, 5, 0, 1), TypeError, "Argument 'knots' has incorrect type"),
    ((U.tobytes(), P.tobytes(), -1, 5, 0, 1), ValueError, "'p' must be non-negative"),
    ((U.tobytes(), P.tobytes(), 3, 2, 0, 1), ValueError, "'n' must be at least 'p'"),
    ((U.tobytes()[:-1], P.tobytes(), 3, 5, 0, 1), ValueError, "'knots' is too short"),
    ((U.tobytes(), P.tobytes(), 3, 6, 0, 1), ValueError, "'knots' is too short"),
    ((U.tobytes(), P.tobytes(), 3, 2**31 - 5, 0, 1), ValueError, "too short"),
    # The last knot index n + p + 1 beyond the 32-bit range: no trajectory can hold it.
    ((U.tobytes(), P.tobytes(), 3, 2**31 - 1, 0, 1), MemoryError, "^memory allocation failed$"),
    ((U.tobytes(), P.tobytes(), 3, 5, -1, 1), OverflowError, "can't convert negative value"),
    ((U.tobytes(), P.tobytes(), 3, 5), TypeError, "takes exactly 6 positional arguments"),
])
def test_refused_states_change_nothing(traj, args, exc, text):
    before = traj.__getstate__()
    view = traj.get_cpts_asarray()
    held = [a for a in args if isinstance(a, (bytes, bytearray, str))]
    refs = [sys.getrefcount(a) for a in held]
    with pytest.raises(exc, match=text):
        traj._dset_data(*args)
    with pytest.raises(exc, match=text):
        traj.__setstate__(args)
    assert traj.__getstate__() == before and list(view) == list(P)
    assert [sys.getrefcount(a) for a in held] == refs


def test_views_survive_replacement_and_their_trajectory():
    t = by_state(U, P, 3)
    knots, cpts = t.get_knotvector_asarray(), t.get_cpts_asarray()
    part = cpts[1:4]
    assert knots.base is t and not knots.flags.owndata and knots.flags.writeable
    assert knots.flags.c_contiguous and knots.dtype == np.float64
    assert (knots.size, cpts.size) == (10, 6)
    cpts[0] = 7.0
    assert t.get_cpts_asarray()[0] == 7.0 and t.peval(0.0) == 7.0
    t._dset_data(np.zeros(4).tobytes(), np.ones(2).tobytes(), 1, 1, 0, True)
    del cpts
    gc.collect()
    np.testing.assert_array_equal(part, P[1:4])       # still the replaced arrays
    assert list(t.get_cpts_asarray()) == [1.0, 1.0]
    del t
    gc.collect()
    np.testing.assert_array_equal(knots, U)


def test_views_keep_their_own_arrays_across_replacements():
    t = by_state(U, P, 3)
    kept = []
    for i in range(4):
        view = t.get_cpts_asarray()
        kept.append((i, view, view[1:4], t.get_knotvector_asarray()))
        t._dset_data((U * (i + 2)).tobytes(), (P + i + 1).tobytes(), 3, 5, 0, i % 2)
    gc.collect()
    for i, view, part, knots in kept:
        assert view.base is t and knots.base is t
        np.testing.assert_array_equal(view, P + i)
        np.testing.assert_array_equal(part, P[1:4] + i)
        np.testing.assert_array_equal(knots, U * (i + 1))
        view[0] = -1.0      # old arrays: no longer the trajectory's
    np.testing.assert_array_equal(t.get_cpts_asarray(), P + 4)


def test_views_alive_at_exit(isolated):
    """Views of replaced arrays left to the interpreter's shutdown, also in garbage cycles
    and through a subclass's attributes, let their arrays go without a fault."""
    out = isolated("""
        import gc
        import numpy as np
        from pyzuvo import trajmodel as tm

        class Sub(tm.Trajectory1d):
            pass

        state = (np.arange(10.0).tobytes(), np.arange(6.0).tobytes(), 3, 5, 0, True)
        t, s = tm.Trajectory1d(), Sub()
        t._dset_data(*state)
        s._dset_data(*state)
        view = t.get_cpts_asarray()
        part = view[2:]
        s.view = s.get_knotvector_asarray()
        loop = [t.get_cpts_asarray(), s]
        loop.append(loop)
        for x in (t, s):
            x._dset_data(*state)
        del loop, s
        gc.collect()
        print(part[0], t.get_cpts_asarray()[5])
        """)
    assert out.split() == ["2.0", "5.0"]


def test_replaced_arrays_are_freed_with_their_last_view():
    count = 10**5
    tracemalloc.start()
    try:
        t = by_state(np.arange(count + 4.0), np.arange(count - 1.0), 2)
        part = t.get_cpts_asarray()[10:20]
        t._dset_data(U.tobytes(), P.tobytes(), 3, 5, 0, True)
        before = tracemalloc.get_traced_memory()[0]
        gc.collect()
        np.testing.assert_array_equal(part, np.arange(10.0, 20.0))
        del part
        assert before - tracemalloc.get_traced_memory()[0] > 2 * count * 8 - 1000
    finally:
        tracemalloc.stop()


@pytest.mark.parametrize("read", [
    lambda t, u: (t.get_knotvector_asarray(), t.get_cpts_asarray()[1:]),
    lambda t, u: t + u,
    lambda t, u: u - t,
    lambda t, u: to.join(t, u),
    lambda t, u: to.setValueSm(t, u, (0.5, 1.0, 0)),
], ids=["views", "sum", "difference", "join", "setValueSm"])
def test_arrays_replaced_after_a_read_are_not_kept(memory_growth, read):
    """Views, sums and joins hold the arrays only while they read them."""
    knots = np.r_[0.0, 0, 0, np.linspace(0, 3, 20001), 3, 3, 3]
    large = knots.tobytes(), np.linspace(-1, 1, 20003).tobytes(), 3, 20002, 0, True
    small = U.tobytes(), P.tobytes(), 3, 5, 0, True
    t, u = tm.Trajectory1d(), tm.Trajectory1d()

    def cycle():
        t._dset_data(*large)
        u.__setstate__(large)
        read(t, u)
        t._dset_data(*small)
        u.__setstate__(small)

    assert memory_growth(cycle, 20) < 10**5


def test_self_allocated_arrays_are_freed_whatever_the_owner_flag(memory_growth):
    data = (np.zeros(10**5).tobytes(), np.zeros(10**5 - 3).tobytes())
    def cycle():
        for owner in (False, True, 0):
            t = tm.Trajectory1d()
            t._dset_data(*data, 2, 10**5 - 4, 0, owner)
            t._dset_data(*data, 2, 10**5 - 4, 0, owner)
            pickle.loads(pickle.dumps(t))
    assert memory_growth(cycle, 5) < 10**5


def test_setstate_uses_an_overriding_dset_data():
    seen = []

    class Sub(tm.Trajectory1d):
        def _dset_data(self, *args):
            seen.append(args)

    Sub().__setstate__((b"", b"", 0, 0, 0, False))
    assert seen == [(b"", b"", 0, 0, 0, False)]


def test_table_slots_dispatch_to_python_overrides(traj):
    copy_slot = table_slot(tm.Trajectory1d, 33, ctypes.py_object, ctypes.py_object, ctypes.c_int32)
    deriv = table_slot(tm.Trajectory1d, 26, ctypes.py_object, ctypes.py_object, ctypes.c_int32,
                       ctypes.POINTER(NuOpt))
    peval = table_slot(tm.Trajectory1d, 16, ctypes.c_double, ctypes.py_object, ctypes.c_double,
                       ctypes.c_int32)
    results = {"copy": None, "derivative": "x"}

    class Sub(tm.Trajectory1d):
        def copy(self):
            return results["copy"]

        def derivative(self, nu):   # no default: a call without a record passes nu = 1
            return results["derivative"] if nu == 1 else (nu, self)

    s = Sub()
    s.__setstate__(traj.__getstate__())
    assert copy_slot(s, 0) is None and copy.copy(s) is None
    assert type(copy_slot(s, 1)) is tm.Trajectory1d and same(copy_slot(traj, 0), traj)
    with pytest.raises(TypeError, match="^Cannot convert str to pyzuvo.trajmodel.Trajectory1d$"):
        deriv(s, 0, None)
    assert deriv(s, 1, ctypes.byref(NuOpt(1, 2))).p == 1
    assert peval(s, 1.5, 0) == traj.peval(1.5)


def test_getstate_refuses_overrides_returning_other_than_bytes():
    class Sub(tm.Trajectory1d):
        def _sget_cpts(self):
            return [1.0]

    with pytest.raises(TypeError, match="Cannot convert list to bytes"):
        pickle.dumps(Sub())


class Plain(tm.PyZUVOObject):
    pass


def test_base_class_pickling():
    r = pickle.loads(pickle.dumps(tm.PyZUVOObject()))
    assert type(r) is tm.PyZUVOObject
    o = Plain()
    o.a, o.b = 1, [2]
    reduced = o.__reduce__()
    assert reduced[0] is tm._unpickle_PyZUVOObject and reduced[1] == (Plain, 0xd41d8cd, None)
    r = pickle.loads(pickle.dumps(o))
    assert type(r) is Plain and r.__dict__ == {"a": 1, "b": [2]}
    assert tm.PyZUVOObject().__reduce__()[1] == (tm.PyZUVOObject, 0xd41d8cd, ())


def test_reconstructor_builds_through_the_class():
    p = tm._unpickle_PyZUVOObject(tm.Point1d, 0xd41d8cd, ())
    assert type(p) is tm.Point1d and (p.t, p.val, p.order) == (0.0, 0.0, 0)
    assert p.copy() == p                         # the class's full table
    t = tm._unpickle_PyZUVOObject(tm.Trajectory1d, 0xd41d8cd, None)
    assert t.copy().start is None
    o = tm._unpickle_PyZUVOObject(Plain, 0xd41d8cd, ({"z": 3},))
    assert o.z == 3


@pytest.mark.parametrize("args, exc, text", [
    ((tm.PyZUVOObject, 1, ()), pickle.PickleError, r"^Incompatible checksums \(1 vs 0xd41d8cd = \(\)\)$"),
    ((tm.PyZUVOObject, "x", ()), pickle.PickleError, "Incompatible checksums"),
    ((int, 0xd41d8cd, ()), TypeError, "not a subclass"),
    ((3, 0xd41d8cd, ()), TypeError, "not a subclass"),
    ((tm.PyZUVOObject, 0xd41d8cd, [1]), TypeError, "^Expected tuple, got list$"),
    ((tm.PyZUVOObject, 0xd41d8cd), TypeError, "takes exactly 3 positional arguments"),
])
def test_reconstructor_refusals(args, exc, text):
    with pytest.raises(exc, match=text):
        tm._unpickle_PyZUVOObject(*args)


def test_base_setstate():
    o = Plain()
    o.__setstate__(({"k": 1},))
    o.__setstate__(())
    assert o.k == 1
    with pytest.raises(TypeError, match="^Expected tuple, got dict$"):
        o.__setstate__({"k": 2})
    tm.PyZUVOObject().__setstate__(({"k": 1},))   # no dictionary: nothing happens


def test_override_sees_native_memory_only_during_the_call(traj):
    ceval = table_slot(tm.Trajectory1d, 17, None, ctypes.py_object, Array1, ctypes.c_int32)
    kept = []

    class Sub(tm.Trajectory1d):
        def ceval(self, xp):
            kept.append(xp)
            xp[0] = 42.0

    s = Sub()
    s.__setstate__(traj.__getstate__())
    x = np.array([0.5, 1.0])
    ceval(s, Array1(x.ctypes.data, 2, None), 0)
    assert x[0] == 42.0
    with pytest.raises(ValueError, match="released"):
        kept[0][0]


def test_override_answers_follow_changes_to_the_class_and_the_instance(traj):
    peval = table_slot(tm.Trajectory1d, 16, ctypes.c_double, ctypes.py_object, ctypes.c_double,
                       ctypes.c_int32)

    class Sub(tm.Trajectory1d):
        pass

    s = Sub()
    s.__setstate__(traj.__getstate__())
    assert peval(s, 1.5, 0) == traj.peval(1.5) == s(1.5)
    Sub.peval = lambda self, x: 5.0
    assert peval(s, 1.5, 0) == 5.0 == s(1.5)
    del Sub.peval
    assert peval(s, 1.5, 0) == traj.peval(1.5)
    s.peval = lambda x: 7.0
    assert peval(s, 1.5, 0) == 7.0 == s(1.5)
    with pytest.raises(ValueError, match="null pointer"):
        peval(Sub(), 1.5, 0)

"""trajmodel start-up, module attributes, the classes and their native tables."""

import ctypes

import pytest

from pyzuvo import trajmodel as tm
from trajectories import free, from_ptrs, table_slot


def test_module_attributes():
    assert tm.__all__ == ["ConvergenceError", "CorruptedFileError", "PyZUVOObject",
                          "Trajectory1d", "Point1d"]
    assert tm.__doc__ == ("\nIn this module there are the data structures necessary for the "
                          "working of the\nlibrary.\n")
    import numpy
    assert tm.np is numpy
    for name in ("ConvergenceError", "CorruptedFileError"):
        cls = getattr(tm, name)
        assert cls.__bases__ == (Exception,) and cls.__module__ == "pyzuvo.trajmodel"
    assert not issubclass(tm.ConvergenceError, tm.CorruptedFileError)
    assert not issubclass(tm.CorruptedFileError, tm.ConvergenceError)
    assert list(tm._entries) == ["make_point"]
    assert not hasattr(tm, "DEF_EXT")


def test_class_hierarchy_and_tables():
    assert tm.Point1d.__bases__ == (tm.PyZUVOObject,)
    assert tm.Trajectory1d.__bases__ == (tm.PyZUVOObject,)
    name = ctypes.pythonapi.PyCapsule_GetName
    name.restype, name.argtypes = ctypes.c_char_p, [ctypes.py_object]
    base = name(tm.PyZUVOObject._native_table).split(b":")[1]
    for cls, slots in ((tm.PyZUVOObject, 5), (tm.Point1d, 7), (tm.Trajectory1d, 39)):
        sig = name(cls._native_table)
        assert sig.startswith(cls.__name__.encode() + b":" + base)
        assert sig.count(b";") == slots
    # Each slot is named, so two slots of one type cannot trade places unnoticed.
    text = name(tm.Trajectory1d._native_table).split(b":", 1)[1]
    slots = [s.split(b"=")[0] for s in text.split(b";")]
    for pair in ([b"c_iadd", b"c_imul"], [b"rshift", b"ashift"], [b"c_splcsum", b"c_splcmul"]):
        assert slots[slots.index(pair[0]):][:2] == pair


def test_second_import_returns_the_same_module(isolated):
    out = isolated("""
        import importlib, sys
        import pyzuvo.trajmodel as first
        del sys.modules["pyzuvo.trajmodel"]
        second = importlib.import_module("pyzuvo.trajmodel")
        print(first is second)
        """)
    assert out.strip() == "True"


@pytest.mark.parametrize("change, exc, text", [
    ("del ck._entries['splcsum']", ImportError, "pyzuvo.curvekit does not export the entry 'splcsum'"),
    ("ck._entries['splpev'] = ck._entries['splcev']", TypeError, "entry 'splpev' of pyzuvo.curvekit"),
    ("del ck._entries", ImportError, "pyzuvo.curvekit does not export the entry 'distintknots'"),
])
def test_import_fails_without_matching_toolkit_entries(import_failure, change, exc, text):
    out = import_failure("pyzuvo.trajmodel", ["import pyzuvo.curvekit as ck", change], exc)
    assert text in out


def test_from_ptrs_wraps_arrays_without_copying():
    U, P = [0, 0, 1, 2, 2.0], [1.0, 2.0, 3.0]
    t = from_ptrs(U, P, 1, order=2)
    assert type(t) is tm.Trajectory1d
    assert (t.p, t.n, t.order, t.start, t.stop) == (1, 2, 2, 0.0, 2.0)
    assert list(t.get_knotvector_asarray()) == U and list(t.get_cpts_asarray()) == P
    # Not owning: destroying the trajectory leaves the caller's blocks alone.
    t, knots, cpts = from_ptrs(U, P, 1, owner=False)
    assert t.__getstate__()[5] is False
    del t
    free(knots), free(cpts)


def test_new_struct_owns_fresh_arrays():
    new_struct = table_slot(tm.Trajectory1d, 6, ctypes.py_object, ctypes.c_int32,
                            ctypes.c_int32, ctypes.c_uint32)
    t = new_struct(3, 5, 1)
    assert (t.p, t.n, t.order) == (3, 5, 1)
    assert t.get_knotvector_asarray().size == 10 and t.get_cpts_asarray().size == 6
    assert t.__getstate__()[5] is True
    with pytest.raises(MemoryError, match="memory allocation failed"):
        new_struct(0, -5, 0)


def test_empty_trajectory():
    for t in (tm.Trajectory1d(), tm.Trajectory1d(1, 2, x=3)):
        assert (t.p, t.n, t.order, t.start, t.stop) == (0, 0, 0, None, None)
        assert str(t) == "Trajectory1d(start = None, stop = None, p = 0, n = 0, order = 0)"
        assert repr(t) == "{'start': None, 'stop': None, 'p': 0, 'n': 0, 'order': 0}"
        assert t.get_knotvector_asarray() is None and t.get_cpts_asarray() is None


@pytest.mark.parametrize("name", ["p", "n", "order", "start", "stop", "other"])
def test_trajectory_attributes_are_read_only(name):
    with pytest.raises(AttributeError):
        setattr(tm.Trajectory1d(), name, 1)


def test_text_forms():
    t = from_ptrs([0, 0, 0, 0, 0.5, 1, 2, 2, 2, 2], [0.0] * 6, 3, order=1)
    assert str(t) == "Trajectory1d(start = 0.0, stop = 2.0, p = 3, n = 5, order = 1)"
    assert repr(t) == "{'start': 0.0, 'stop': 2.0, 'p': 3, 'n': 5, 'order': 1}"
    t2 = from_ptrs([1e-05, 1e-05, 2.5, 2.5], [0.0, 0.0], 1, order=4294967295)
    assert str(t2) == ("Trajectory1d(start = 1e-05, stop = 2.5, p = 1, n = 1, "
                       "order = 4294967295)")


def test_base_class():
    o = tm.PyZUVOObject(1, x=2)
    assert type(o) is tm.PyZUVOObject and o != tm.PyZUVOObject() and hash(o) != hash(tm.PyZUVOObject())
    assert tm.PyZUVOObject.__doc__ == "An abstract class for python_zuvo type.\n"
    for call in (lambda: tm.PyZUVOObject.loadxml("a", "b"), o._getAttrib,
                 lambda: o._addPyZUVOObject(None, "x"),
                 lambda: o._updatePyZUVOObject(None, None, "x")):
        with pytest.raises(NotImplementedError, match="^abstract method$"):
            call()
    for call in (lambda: tm.PyZUVOObject.loadxml(1, "b"), lambda: tm.PyZUVOObject.loadxml("a", b"b"),
                 lambda: o._addPyZUVOObject(None, 3),
                 lambda: o._updatePyZUVOObject(None, None, ["x"])):
        with pytest.raises(TypeError, match="^Argument '(fname|ID)' has incorrect type"):
            call()


def test_failed_import_can_be_retried(isolated):
    out = isolated("""
        import pyzuvo.curvekit as ck
        saved = ck._entries.pop("splpev")
        try:
            import pyzuvo.trajmodel
        except ImportError:
            print("refused")
        ck._entries["splpev"] = saved
        import pyzuvo.trajmodel as tm, struct
        t = tm.Trajectory1d()
        t._dset_data(struct.pack("4d", 0, 0, 1, 1), bytes(16), 1, 1, 0, True)
        print(t(0.0), tm.Point1d(1, 2, 3).copy())
        """)
    assert out.split("\n")[:2] == ["refused", "0.0 Point1d(t = 1.0, val = 2.0, order = 3)"]


def test_base_slots_reach_python_subclass_methods():
    get_attrib = table_slot(tm.PyZUVOObject, 1, ctypes.py_object, ctypes.py_object, ctypes.c_int32)
    add = table_slot(tm.PyZUVOObject, 2, None, ctypes.py_object, ctypes.py_object,
                     ctypes.py_object, ctypes.c_int32)
    seen = []

    class Persistable(tm.PyZUVOObject):
        result = {"a": "1"}

        def _getAttrib(self):
            return self.result

        def _addPyZUVOObject(self, root, ID):
            seen.append((root, ID))

    o = Persistable()
    assert get_attrib(o, 0) == {"a": "1"}
    add(o, "root", None, 0)
    assert seen == [("root", None)]
    with pytest.raises(NotImplementedError, match="abstract method"):
        get_attrib(o, 1)
    with pytest.raises(NotImplementedError, match="abstract method"):
        get_attrib(tm.PyZUVOObject(), 0)
    Persistable.result = ["a"]
    with pytest.raises(TypeError, match="^Expected dict, got list$"):
        get_attrib(o, 0)

"""Point1d: construction, conversion from tuples, properties, comparison, text and copies."""

import copy
import ctypes
import pickle

import pytest

from pyzuvo import trajmodel as tm
from trajectories import table_slot


def values(p):
    return (p.t, p.val, p.order)


def test_construction_and_properties():
    p = tm.Point1d(1, 0.5, 2.7)
    assert values(p) == (1.0, 0.5, 2) and type(p.t) is float and type(p.order) is int
    assert values(tm.Point1d(t=0.0, val=1.0, order=4294967295)) == (0.0, 1.0, 4294967295)
    assert values(tm.Point1d.__new__(tm.Point1d)) == (0.0, 0.0, 0)
    p.__init__(3.0, 4.0, 5)
    assert values(p) == (3.0, 4.0, 5)
    p.t, p.val, p.order = 7, -1.5, 2.9
    assert values(p) == (7.0, -1.5, 2)
    assert tm.Point1d.__doc__.startswith("Simple class for storing a point in joint space.\n")


@pytest.mark.parametrize("args, exc, text", [
    ((0.0, 1.0, -1), OverflowError, "can't convert negative value to unsigned int"),
    ((0.0, 1.0, 2**32), OverflowError, "value too large to convert to unsigned int"),
    (("a", 1.0, 1), TypeError, "must be real number"),
    ((0.0, 1.0, "1"), TypeError, "an integer is required"),
    ((0.0, 1.0), TypeError, r"takes exactly 3 positional arguments \(2 given\)"),
])
def test_refused_arguments_change_nothing(args, exc, text):
    p = tm.Point1d(1.0, 2.0, 3)
    with pytest.raises(exc, match=text):
        p.__init__(*args)
    assert values(p) == (1.0, 2.0, 3)
    with pytest.raises(exc, match=text):
        tm.Point1d(*args)


def test_property_writes_and_deletes():
    p = tm.Point1d(1.0, 2.0, 3)
    with pytest.raises(OverflowError):
        p.order = -1
    with pytest.raises(TypeError):
        p.t = "x"
    for name in ("t", "val", "order"):
        with pytest.raises(NotImplementedError, match="^__del__$"):
            delattr(p, name)
    assert values(p) == (1.0, 2.0, 3)
    with pytest.raises(AttributeError):
        p.other = 1


def test_from_tuple():
    assert tm.Point1d.from_tuple((1, 2, 3)) == tm.Point1d(1.0, 2.0, 3)
    assert values(tm.Point1d.from_tuple((0.5, -1.0, 2, "x"))) == (0.5, -1.0, 2)

    class Sub(tm.Point1d):
        pass

    assert type(Sub.from_tuple((0, 0, 0))) is tm.Point1d


@pytest.mark.parametrize("arg, exc, text", [
    ((0.0, 1.0, -1), OverflowError, "can't convert negative value"),
    ([0.0, 1.0, 1], TypeError, r"^Argument 'pnt' has incorrect type \(expected tuple, got list\)$"),
    (None, TypeError, "got NoneType"),
    (__import__("collections").namedtuple("P", "t val order")(0, 1, 2), TypeError, "got P"),
    ((0.0, 1.0), IndexError, "tuple index out of range"),
    ((), IndexError, "tuple index out of range"),
    ((0.0, 1.0, "x"), TypeError, "an integer is required"),
])
def test_from_tuple_refusals(arg, exc, text):
    with pytest.raises(exc, match=text):
        tm.Point1d.from_tuple(arg)


def test_equality():
    class Sub(tm.Point1d):
        pass

    a, b = tm.Point1d(0, 0, 0), Sub(0, 0, 0)
    assert (a == (0.0, 0.0, 0)) is False
    assert tm.Point1d(0, 0, 0) != tm.Point1d(0, 0, 1)
    assert a != b and b != a and not (a == b) and b == Sub(0, 0, 0)
    nan = tm.Point1d(float("nan"), 0, 0)
    assert nan != nan
    with pytest.raises(TypeError):
        a < a
    with pytest.raises(TypeError):
        hash(a)


def test_text_forms():
    p = tm.Point1d(1.0, 0.1, 0)
    assert str(p) == "Point1d(t = 1.0, val = 0.1, order = 0)"
    assert repr(p) == "{'t': 1.0, 'val': 0.1, 'order': 0}"

    class Sub(tm.Point1d):
        val = property(lambda self: 1e-05)

    assert str(Sub(1.0, 2.0, 3)) == "Point1d(t = 1.0, val = 1e-05, order = 3)"


def test_copies():
    p = tm.Point1d(1.0, 2.0, 3)
    for c in (p.copy(), copy.copy(p), copy.deepcopy(p)):
        assert c == p and c is not p
        c.val = 9.0
        assert p.val == 2.0

    class Sub(tm.Point1d):
        t = property(lambda self: 5.0)

    c = Sub(1.0, 2.0, 3).copy()
    assert type(c) is tm.Point1d and values(c) == (5.0, 2.0, 3)


def test_copy_overrides_go_through_the_table():
    slot = table_slot(tm.Point1d, 6, ctypes.py_object, ctypes.py_object, ctypes.c_int32)

    class Sub(tm.Point1d):
        def copy(self):
            return self.result

    s = Sub(1.0, 2.0, 3)
    s.__class__.result = None
    assert copy.copy(s) is None and slot(s, 0) is None
    assert slot(s, 1) == tm.Point1d(1.0, 2.0, 3)
    Sub.result = 3
    with pytest.raises(TypeError, match="Cannot convert int to pyzuvo.trajmodel.Point1d"):
        copy.copy(s)


def test_pickling_is_refused():
    p = tm.Point1d(1.0, 2.0, 3)
    with pytest.raises(TypeError):
        pickle.dumps(p)
    with pytest.raises(TypeError):
        p.__setstate__(())


def test_make_point_entry():
    class Point(ctypes.Structure):
        _fields_ = [("t", ctypes.c_double), ("val", ctypes.c_double), ("order", ctypes.c_uint32)]

    api = ctypes.pythonapi
    api.PyCapsule_GetName.restype = ctypes.c_char_p
    api.PyCapsule_GetName.argtypes = [ctypes.py_object]
    api.PyCapsule_GetPointer.restype = ctypes.c_void_p
    api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
    cap = tm._entries["make_point"]
    assert api.PyCapsule_GetName(cap) == b"c(ddu)"
    fn = ctypes.CFUNCTYPE(Point, ctypes.c_double, ctypes.c_double, ctypes.c_uint32)(
        api.PyCapsule_GetPointer(cap, b"c(ddu)"))
    r = fn(1.5, -2.0, 7)
    assert (r.t, r.val, r.order) == (1.5, -2.0, 7)

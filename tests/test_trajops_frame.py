"""trajops start-up, module attributes, the entry table, argument parsing and dispatch."""

import ctypes

import numpy as np
import pytest

from pyzuvo import trajmodel as tm
from pyzuvo import trajops as to
from splines import native
from trajectories import from_ptrs

ALL = ["join", "joins", "trajsli", "mirror", "add", "rshift", "ashift", "hscale", "adapt",
       "derivative", "antiderivative", "setValueTr", "setValueAm", "setValueSm", "savexml",
       "saveallxml"]
ENTRIES = ["join", "trajsli", "mirror", "add", "rshift", "ashift", "hscale", "adapt",
           "derivative", "antiderivative", "savexml", "setValueTr_Point1d", "setValueTr_tuple",
           "setValueAm_Point1d", "setValueAm_tuple", "setValueSm_Point1d", "setValueSm_tuple"]


@pytest.fixture
def line():
    return from_ptrs([0, 0, 1, 1.0], [0.0, 1.0], 1)


def test_module_attributes():
    assert to.__all__ == ALL
    assert all(callable(getattr(to, name)) for name in ALL)
    assert list(to._entries) == ENTRIES
    assert to.np is np
    assert to.__doc__ == ("\nThis module contains the basic functions to work on the trajectories."
                          "\n\nAll functions\n-------------\n" + "".join(n + "\n" for n in ALL)
                          + "\n")
    # Every function, the dispatchers and joins included, reads as the module's own.
    for name in ALL:
        f = getattr(to, name)
        assert f.__self__ is to and f.__module__ == "pyzuvo.trajops"
        assert repr(f) == f"<built-in function {name}>"


def test_second_import_returns_the_same_module(isolated):
    # Built for the running interpreter: no version warning, even when warnings are errors.
    out = isolated("""
        import importlib, sys, warnings
        warnings.simplefilter("error")
        import pyzuvo.trajops as first
        del sys.modules["pyzuvo.trajops"]
        print(importlib.import_module("pyzuvo.trajops") is first)
        """)
    assert out.strip() == "True"


@pytest.mark.parametrize("change, text", [
    ("del ck._entries['splcsli']", "ImportError: pyzuvo.curvekit does not export the entry 'splcsli'"),
    ("ck._entries['splcjoin'] = ck._entries['splcsum']", "TypeError: entry 'splcjoin' of pyzuvo.curvekit"),
    ("del tm.Point1d", "AttributeError"),
    ("tm.Point1d = 1", "TypeError: pyzuvo.trajmodel.Point1d is not a class"),
    ("size(tm.Trajectory1d, -8)", "ValueError: pyzuvo.trajmodel.Trajectory1d has the wrong size"),
    ("size(tm.PyZUVOObject, -8)", "ValueError: pyzuvo.trajmodel.PyZUVOObject has the wrong size"),
])
def test_failed_start_up_leaves_nothing_and_can_be_retried(isolated, change, text):
    # Each failure in a fresh interpreter; after the cause is undone the import succeeds and
    # the module works (no half-built module with null bindings is returned).
    out = isolated(f"""
        import ctypes, sys, traceback
        import pyzuvo.curvekit as ck, pyzuvo.trajmodel as tm
        entries, classes = dict(ck._entries), dict(vars(tm))
        sizes = []

        def size(cls, delta):
            cell = ctypes.c_ssize_t.from_address(id(cls) + 4 * ctypes.sizeof(ctypes.c_void_p))
            sizes.append((cell, cell.value))
            cell.value += delta

        {change}
        try:
            import pyzuvo.trajops
        except Exception:
            print(traceback.format_exc())
        print("loaded" if "pyzuvo.trajops" in sys.modules else "discarded")
        ck._entries.clear(); ck._entries.update(entries)
        tm.Point1d = classes["Point1d"]
        for cell, value in sizes:
            cell.value = value
        import pyzuvo.trajops as to, struct
        t = tm.Trajectory1d()
        t._dset_data(struct.pack("4d", 0, 0, 1, 1), struct.pack("2d", 0, 1), 1, 1, 0, True)
        left, right = to.trajsli(to.join(t, to.mirror(t)), 1.5)
        print("retried", left.n, right.n, right(1.5))
        """)
    assert text in out
    assert "init pyzuvo.trajops" in out
    assert "discarded" in out and "retried 3 1 0.5" in out


def test_larger_class_only_warns(isolated):
    out = isolated("""
        import ctypes, warnings
        import pyzuvo.trajmodel as tm
        cell = ctypes.c_ssize_t.from_address(id(tm.Point1d) + 4 * ctypes.sizeof(ctypes.c_void_p))
        cell.value += 8
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            import pyzuvo.trajops
        cell.value -= 8
        print([str(w.message) for w in seen if w.category is RuntimeWarning])
        """)
    assert "pyzuvo.trajmodel.Point1d is larger than expected" in out


@pytest.mark.parametrize("call, text", [
    (lambda t: to.join(t), r"^join\(\) takes exactly 2 positional arguments \(1 given\)$"),
    (lambda t: to.join(t, t, t), r"^join\(\) takes exactly 2 positional arguments \(3 given\)$"),
    (lambda t: to.join(t, traj3=t), r"^join\(\) got an unexpected keyword argument 'traj3'$"),
    (lambda t: to.join(t, traj1=t), r"^join\(\) got multiple values for keyword argument 'traj1'$"),
    (lambda t: to.join(t, **{"x": 1}), "unexpected keyword argument 'x'"),
    (lambda t: to.join(None, t), r"^Argument 'traj1' has incorrect type \(expected "
                                 r"pyzuvo.trajmodel.Trajectory1d, got NoneType\)$"),
    (lambda t: to.join(t, 1.0), r"^Argument 'traj2' has incorrect type .*got float\)$"),
    (lambda t: to.mirror(traj=t), r"^mirror\(\) takes no keyword arguments$"),
    (lambda t: to.mirror(t, t), r"^mirror\(\) takes exactly one argument \(2 given\)$"),
    (lambda t: to.mirror(), r"^mirror\(\) takes exactly one argument \(0 given\)$"),
    (lambda t: to.mirror(None), r"^Argument 'traj' has incorrect type"),
    (lambda t: to.rshift(t), r"^rshift\(\) takes exactly 2 positional arguments \(1 given\)$"),
    (lambda t: to.rshift("a", "b"), "must be real number, not str"),   # x converted first
    (lambda t: to.rshift(None, 1.0), r"^Argument 'traj' has incorrect type \(expected "
                                     r"pyzuvo.trajmodel.Trajectory1d, got NoneType\)$"),
    (lambda t: to.adapt(None, 0.0, "b"), "must be real number, not str"),
    (lambda t: to.trajsli(None, "x"), "must be real number, not str"),
    (lambda t: to.derivative(), r"^derivative\(\) takes at least 1 positional argument \(0 given\)$"),
    (lambda t: to.derivative(t, 1, 2), r"^derivative\(\) takes at most 2 positional arguments \(3 given\)$"),
    (lambda t: to.derivative(t, "2"), r"^an integer is required$"),
    (lambda t: to.antiderivative(None, "2"), r"^an integer is required$"),
    (lambda t: to.setValueTr(t), r"^Expected at least 2 arguments, got 1$"),
    (lambda t: to.setValueAm(t), r"^Expected at least 2 arguments, got 1$"),
    (lambda t: to.setValueSm(t, t), r"^Expected at least 3 arguments, got 2$"),
    (lambda t: to.setValueTr(t, [0.5, 2.0, 0]), r"^No matching signature found$"),
    (lambda t: to.setValueAm(t, None), r"^No matching signature found$"),
    (lambda t: to.setValueSm(t, t, [0.5, 1.0, 0]), r"^No matching signature found$"),
    (lambda t: to.setValueTr(t, tm.Point1d(0, 0, 0), 1),
     r"^setValueTr_Point1d\(\) takes exactly 2 positional arguments \(3 given\)$"),
    (lambda t: to.setValueAm(t, (0, 0, 0), q=1),
     r"^setValueAm_tuple\(\) got an unexpected keyword argument 'q'$"),
    (lambda t: to.setValueTr(None, (0, 0, 0)), r"^Argument 'traj' has incorrect type"),
    (lambda t: to.setValueSm(t, None, tm.Point1d(0, 0, 0)), r"^Argument 'traj2' has incorrect type"),
    (lambda t: to.savexml(t, "f"), r"^savexml\(\) takes exactly 3 positional arguments \(2 given\)$"),
    (lambda t: to.savexml(None, "f", "a"), r"^Argument 'obj' has incorrect type \(expected "
                                           r"pyzuvo.trajmodel.PyZUVOObject, got NoneType\)$"),
    (lambda t: to.savexml(t, b"f", "a"), r"^Argument 'fname' has incorrect type \(expected str, got bytes\)$"),
    (lambda t: to.savexml(t, "f", 1), r"^Argument 'ID' has incorrect type \(expected str, got int\)$"),
    (lambda t: to.saveallxml([t], 1, ["a"]), r"^Argument 'fname' has incorrect type"),
    (lambda t: to.joins(t, t, x=1), r"^joins\(\) got an unexpected keyword argument 'x'$"),
])
def test_argument_errors(line, call, text):
    before = line.__getstate__()
    with pytest.raises(TypeError, match=text):
        call(line)
    assert line.__getstate__() == before


def test_condition_dispatch_hands_the_call_over():
    # A named tuple selects the tuple form, which then refuses it.
    from collections import namedtuple
    Cond = namedtuple("Cond", "t val order")
    with pytest.raises(TypeError, match=r"^Argument 'p' has incorrect type \(expected tuple, got Cond\)$"):
        to.setValueTr(from_ptrs([0, 0, 1, 1.0], [0.0, 1.0], 1), Cond(0.5, 1.0, 0))

    class Point(tm.Point1d):
        pass

    # A Point1d subclass selects the Point1d form; keywords reach the form unchanged.
    with pytest.raises(TypeError, match=r"^Argument 'traj' has incorrect type"):
        to.setValueAm(traj=None, p=Point(0, 1, 0))
    with pytest.raises(TypeError, match=r"^Argument 'traj1' has incorrect type"):
        to.setValueSm(p=(0, 1, 0), traj2=None, traj1=1)


def test_condition_dispatch_uses_the_current_point_class(line, monkeypatch):
    class Point(tm.Point1d):
        pass

    plain = tm.Point1d(0.5, 2.0, 0)
    monkeypatch.setattr(tm, "Point1d", Point)
    with pytest.raises(TypeError, match="^No matching signature found$"):
        to.setValueTr(line, plain)
    assert to.setValueTr(line, Point(0.5, 2.0, 0))(0.5) == 2.0


def test_entry_signatures_end_with_the_dispatch_flag():
    name = ctypes.pythonapi.PyCapsule_GetName
    name.restype, name.argtypes = ctypes.c_char_p, [ctypes.py_object]
    assert name(to._entries["join"]) == b"O(OOi)"
    assert name(to._entries["derivative"]) == b"O(Oin)"
    assert name(to._entries["savexml"]) == b"v(OOOi)"


def test_native_entries_check_their_arguments(line):
    obj, flag = ctypes.py_object, ctypes.c_int32
    join = native("join", obj, obj, obj, flag, module=to)
    with pytest.raises(TypeError, match="Argument 'traj2' has incorrect type .*got pyzuvo.trajmodel.Point1d"):
        join(line, tm.Point1d(0, 0, 0), 0)
    mirror = native("mirror", obj, obj, flag, module=to)
    with pytest.raises(TypeError, match="Argument 'traj' has incorrect type .*got pyzuvo.trajmodel.PyZUVOObject"):
        mirror(tm.PyZUVOObject(), 0)
    tuple_form = native("setValueTr_tuple", obj, obj, obj, flag, module=to)
    with pytest.raises(TypeError, match=r"Argument 'p' has incorrect type \(expected tuple"):
        tuple_form(line, [0.5, 1.0, 0], 0)
    save = native("savexml", None, obj, obj, obj, flag, module=to)
    with pytest.raises(TypeError, match="Argument 'obj' has incorrect type"):
        save(1.0, "f", "a", 0)
    assert list(join(line, line, 0).get_cpts_asarray()) == [0, 1, 0, 1]
    derivative = native("derivative", obj, obj, flag, ctypes.c_void_p, module=to)
    assert derivative(line, 0, None).p == line.p - 1

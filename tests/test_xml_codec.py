"""Point1d and Trajectory1d in XML documents: their attributes, element writers and
loaders, bit-exact number texts and the refusal of malformed elements."""

import ctypes
import gc
import sys
import tracemalloc

import lxml.etree as etree
import numpy as np
import pytest

from pyzuvo import trajmodel as tm
from trajectories import by_state, from_ptrs, table_slot

SPECIAL = [0.0, -0.0, 0.1, 1e16, 1e15, 1e-05, 0.0001, 5e-324, 1.7976931348623157e308,
           np.inf, -np.inf, np.nan, -2.5e-300, 123456.789]


def document(tmp_path, body, root="PyZUVOObjectList"):
    path = tmp_path / "d.xml"
    path.write_text(f"<?xml version='1.0'?>\n<{root}>{body}</{root}>\n")
    return str(path)


def trajectory_element(p="1", n="1", order="0", owner=' owner="True"', cpts="0.5 2.0",
                       knots="0.0 0.0 1.0 1.0", ID="a"):
    attrs = "".join(f' {k}="{v}"' for k, v in (("p", p), ("n", n), ("order", order))
                    if v is not None)
    children = "".join(f"<{tag}>{text}</{tag}>" for tag, text in (("cpts", cpts), ("knots", knots))
                       if text is not None)
    return f'<Trajectory1d ID="{ID}"{attrs}{owner}>{children}</Trajectory1d>'


def test_attributes():
    assert list(tm.Point1d(0.5, 2.0, 1)._getAttrib().items()) == [
        ("t", "0.5"), ("val", "2.0"), ("order", "1")]
    U = [0, 0, 0, 0, 0.5, 2, 2, 2, 2.0]
    assert list(from_ptrs(U, [0.0] * 5, 3, order=4294967295)._getAttrib().items()) == [
        ("p", "3"), ("n", "4"), ("owner", "True"), ("order", "4294967295"), ("start", "0.0"),
        ("stop", "2.0")]
    assert by_state(U, [0.0] * 5, 3, owner=False)._getAttrib()["owner"] == "False"
    empty = tm.Trajectory1d()._getAttrib()
    assert (empty["start"], empty["stop"]) == ("None", "None")


def test_element_writers():
    root = etree.Element("PyZUVOObjectList")
    tm.Point1d(-0.0, 1e16, 2)._addPyZUVOObject(root, None)
    from_ptrs([0, 0, 1, 1.0], [0.5, 2.0], 1)._addPyZUVOObject(root, "a")
    assert etree.tostring(root) == (
        b'<PyZUVOObjectList><Point1d ID="None" t="-0.0" val="1e+16" order="2"/>'
        b'<Trajectory1d ID="a" p="1" n="1" owner="True" order="0" start="0.0" stop="1.0">'
        b"<cpts>0.5 2.0</cpts><knots>0.0 0.0 1.0 1.0</knots></Trajectory1d></PyZUVOObjectList>")
    with pytest.raises(ValueError, match="null pointer"):
        tm.Trajectory1d()._addPyZUVOObject(root, "b")
    with pytest.raises(ValueError, match="null pointer"):
        tm.Trajectory1d()._updatePyZUVOObject(root.getroottree(), root[1], "a")
    assert len(root) == 2
    t = from_ptrs([0, 0, 1, 1.0], [0.5, 2.0], 1)
    for call in (lambda: tm.Point1d(1, 2, 3)._addPyZUVOObject(root, b"x"),
                 lambda: t._updatePyZUVOObject(None, None, 1)):
        with pytest.raises(TypeError, match=r"^Argument 'ID' has incorrect type \(expected str"):
            call()


def test_number_texts_are_python_float_texts():
    bits = np.random.default_rng(5).integers(0, 2**64, size=50000, dtype=np.uint64)
    values = bits.view(np.float64)
    values = np.r_[values[~np.isnan(values)], SPECIAL]
    t = from_ptrs(np.r_[0.0, np.arange(len(values), dtype=float), len(values) - 1.0], values, 1)
    root = etree.Element("PyZUVOObjectList")
    t._addPyZUVOObject(root, "x")
    assert root[0][0].text == " ".join(map(repr, values.tolist()))


def test_round_trip_is_bit_identical(tmp_path):
    name = str(tmp_path / "r")
    U = np.r_[[-1e16] * 3, -0.0, 0.1, 0.3, [1e16] * 3]
    trajectories = {"t1": from_ptrs(U, np.r_[SPECIAL[:6]], 2, order=3),
                    "t2": by_state([0, 0, 1, 1.0], [np.nan, -0.0], 1, order=1, owner=False)}
    points = {ID: tm.Point1d(v, -v, i) for i, (ID, v) in enumerate(zip("abcd", SPECIAL[1:5]))}
    for ID, obj in [*trajectories.items(), *points.items()]:
        obj.savexml(name, ID)
    for ID, t in trajectories.items():
        r = tm.Trajectory1d.loadxml(fname=name, ID=ID)
        assert type(r) is tm.Trajectory1d
        # Equal bytes; a saved trajectory always loads as the owner of its arrays.
        assert r.__getstate__() == t.__getstate__()[:5] + (True,)
    for ID, pt in points.items():
        r = tm.Point1d.loadxml(name, ID)
        assert type(r) is tm.Point1d and np.float64([r.t, r.val]).tobytes() == \
            np.float64([pt.t, pt.val]).tobytes() and r.order == pt.order


def test_loader_lookup(tmp_path):
    name = document(tmp_path, "".join([
        trajectory_element(cpts="1.0 2.0 7.0", knots="0 0 1 1 5"),
        trajectory_element(cpts="3.0 4.0"),
        '<Point1d ID="a" t="1" val="2" order="3"/>', '<Point1d ID="a" t="5" val="6" order="7"/>',
        trajectory_element(ID="None", owner=' owner="False"')]))
    # The first match is taken, extra values ignored; "False" owns the arrays too.
    first = tm.Trajectory1d.loadxml(name, "a")
    assert (first.get_cpts_asarray().tolist(), first.get_knotvector_asarray().tolist()) == \
        ([1.0, 2.0], [0.0, 0.0, 1.0, 1.0])
    assert tm.Trajectory1d.loadxml(name, None).__getstate__()[5] is True
    assert str(tm.Point1d.loadxml(name, "a")) == "Point1d(t = 1.0, val = 2.0, order = 3)"
    for ID, text in [("zz", "zz"), (None, "None")]:
        with pytest.raises(ValueError, match=f"^no match for ID: {text}$"):
            tm.Point1d.loadxml(name, ID)
    wrong_root = document(tmp_path, trajectory_element(), root="Other")
    with pytest.raises(ValueError, match="^no match for ID: a$"):
        tm.Trajectory1d.loadxml(wrong_root, "a")


def test_loader_file_names(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    tm.Point1d(1, 2, 3).savexml(".traj", "p")
    assert tm.Point1d.loadxml(".traj", "p").t == 1.0
    assert (tmp_path / ".traj.pyzuvo").exists()
    with pytest.raises(FileNotFoundError):
        tm.Point1d.loadxml("traj.xml", "p")
    with pytest.raises(TypeError):
        tm.Trajectory1d.loadxml(None, "p")
    with pytest.raises(TypeError, match="Argument 'ID' has incorrect type"):
        tm.Trajectory1d.loadxml("traj", 3)
    with pytest.raises(NotImplementedError, match="^abstract method$"):
        tm.PyZUVOObject.loadxml(".traj", "p")


@pytest.mark.parametrize("kwargs, exc, text", [
    (dict(p="-1"), ValueError, "negative 'p': -1"),
    (dict(n="0", p="1"), ValueError, "'n' below 'p': n = 0, p = 1"),
    (dict(p="2147483648"), OverflowError, "value too large to convert to int"),
    (dict(n="2147483647", p="2147483647"), ValueError, "holds 4 knots, needs 4294967296"),
    (dict(n="200000000"), ValueError, "holds 4 knots, needs 200000003"),
    (dict(order="-1"), OverflowError, "can't convert negative value to unsigned int"),
    (dict(order="4294967296"), OverflowError, "value too large to convert to unsigned int"),
    (dict(p="1.0"), ValueError, "invalid literal for int"),
    (dict(n=None), TypeError, "has no attribute 'n'"),
    (dict(knots=None), IndexError, "no 'knots' child"),
    (dict(cpts=None), IndexError, "no 'cpts' child"),
    (dict(cpts=""), AttributeError, "'cpts' child .* has no text"),
    # Both children are looked up before either text is read.
    (dict(knots="", cpts=None), IndexError, "no 'cpts' child"),
    # Blank text stays in the tree of a loaded document.
    (dict(cpts="\n <!--c-->0.5 2.0"), ValueError, r"could not convert string to float: '\\n'"),
    (dict(cpts="1.0"), ValueError, "holds 1 control points, needs 2"),
    (dict(knots="0.0 0.0 1.0"), ValueError, "holds 3 knots, needs 4"),
    (dict(knots="0.0 0.0  1.0"), ValueError, "could not convert string to float: ''"),
    (dict(cpts="0.5 2.0 x"), ValueError, "could not convert string to float: 'x'"),
])
def test_malformed_trajectory_elements_are_refused(tmp_path, kwargs, exc, text):
    name = document(tmp_path, trajectory_element(**kwargs))
    with pytest.raises(exc, match=text):
        tm.Trajectory1d.loadxml(name, "a")


@pytest.mark.parametrize("attrs, exc, text", [
    ('t="1" order="0"', TypeError, "has no attribute 'val'"),
    ('t="1" val="2" order="-1"', OverflowError, "can't convert negative value to unsigned int"),
    ('t="1" val="2" order="2.0"', ValueError, "invalid literal for int"),
    ('t="x" val="2" order="0"', ValueError, "could not convert string to float: 'x'"),
])
def test_malformed_point_elements_are_refused(tmp_path, attrs, exc, text):
    name = document(tmp_path, f'<Point1d ID="a" {attrs}/>')
    with pytest.raises(exc, match=text):
        tm.Point1d.loadxml(name, "a")


def test_float_texts_read_as_python_floats(tmp_path):
    name = document(tmp_path, trajectory_element(cpts="1_0.5 \u0661.5", knots="0 -0.0 +1e0 1E0"))
    t = tm.Trajectory1d.loadxml(name, "a")
    assert t.get_cpts_asarray().tolist() == [10.5, 1.5]
    assert np.signbit(t.get_knotvector_asarray()[1])


@pytest.mark.parametrize("owner", ["", ' owner=""'])
def test_arrays_of_a_trajectory_without_owner_are_freed(tmp_path, owner):
    count = 20000
    name = document(tmp_path, trajectory_element(
        n=str(count - 1), owner=owner, cpts=" ".join(["1.5"] * count),
        knots=" ".join(["0.0"] * (count + 2))))
    t = tm.Trajectory1d.loadxml(name, "a")
    assert t.__getstate__()[5] is False and t.n == count - 1
    del t
    gc.collect()
    tracemalloc.start()
    try:
        for _ in range(10):
            tm.Trajectory1d.loadxml(name, "a")
        gc.collect()
        assert tracemalloc.get_traced_memory()[0] < count * 8
    finally:
        tracemalloc.stop()


def test_update_requires_both_children_before_changing_texts():
    root = etree.fromstring('<PyZUVOObjectList><Trajectory1d ID="a"><cpts>old</cpts>'
                            '</Trajectory1d></PyZUVOObjectList>')
    t = from_ptrs([0, 0, 1, 1.0], [0.5, 2.0], 1)
    with pytest.raises(IndexError, match="'knots'"):
        t._updatePyZUVOObject(root.getroottree(), root[0], "a")
    assert root[0][0].text == "old" and root[0].get("p") == "1"


class Attrs(tm.Trajectory1d):
    def __init__(self, result):
        self.result = result
        self._dset_data(np.array([0, 0, 1, 1.0]).tobytes(), np.array([0.5, 2.0]).tobytes(),
                        1, 1, 0, True)

    def _getAttrib(self):
        return self.result


@pytest.mark.parametrize("result, add_exc, update_exc, text", [
    (None, TypeError, AttributeError, "returned None"),
    ([], TypeError, TypeError, "^Expected dict, got list$"),
    ({1: "x"}, TypeError, TypeError, None),
    ({"p": 1}, TypeError, TypeError, None),
])
def test_refused_attribute_dicts(result, add_exc, update_exc, text):
    t = Attrs(result)
    root = etree.fromstring('<PyZUVOObjectList><Attrs ID="a"><cpts/><knots/></Attrs>'
                            '</PyZUVOObjectList>')
    # Through the Python methods the override is used by the native bodies (flag 0).
    with pytest.raises(add_exc, match=text):
        tm.Trajectory1d._addPyZUVOObject(t, root, "b")
    with pytest.raises(update_exc, match=text):
        tm.Trajectory1d._updatePyZUVOObject(t, root.getroottree(), root[0], "a")
    assert len(root) == 1


def test_reference_counts_around_failures(tmp_path):
    ID = "".join(["ref", "count"])
    root = etree.Element("PyZUVOObjectList")
    good = from_ptrs([0, 0, 1, 1.0], [0.5, 2.0], 1)
    name = document(tmp_path, trajectory_element(ID=ID, p="-1") + f'<Point1d ID="{ID}"/>')
    calls = [lambda: tm.Trajectory1d()._addPyZUVOObject(root, ID),
             lambda: Attrs(None)._updatePyZUVOObject(root.getroottree(), root, ID),
             lambda: good._updatePyZUVOObject(root.getroottree(), root, ID),
             lambda: tm.Trajectory1d.loadxml(name, ID), lambda: tm.Point1d.loadxml(name, ID),
             lambda: tm.Point1d.loadxml(name + "missing", ID)]
    before = sys.getrefcount(ID), sys.getrefcount(root), sys.getrefcount(good)
    for call in calls * 3:
        try:
            call()
        except (ValueError, TypeError, AttributeError, IndexError, OSError):
            pass
        else:
            raise AssertionError("no error")
    assert (sys.getrefcount(ID), sys.getrefcount(root), sys.getrefcount(good)) == before


@pytest.mark.parametrize("cls, slots", [(tm.Point1d, (0, 5)), (tm.Trajectory1d, (0, 7)),
                                        (tm.PyZUVOObject, (0,))])
def test_loader_slots(tmp_path, cls, slots):
    name = document(tmp_path, trajectory_element() + '<Point1d ID="a" t="1" val="2" order="3"/>')
    for index in slots:
        load = table_slot(cls, index, ctypes.py_object, ctypes.py_object, ctypes.py_object)
        obj = load(name, "a")
        assert obj is None if cls is tm.PyZUVOObject else type(obj) is cls
        if cls is not tm.PyZUVOObject:
            with pytest.raises(ValueError, match="^no match for ID: b$"):
                load(name, "b")

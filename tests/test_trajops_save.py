"""trajops savexml and saveallxml: what they write the data model's loaders read back."""

import os

import pytest

from pyzuvo import trajmodel as tm
from pyzuvo import trajops as to
from trajectories import from_ptrs


@pytest.fixture
def objects():
    return [from_ptrs([0, 0, 0, 1, 2, 2, 2.0], [1.0, -2.5, 3.0, 0.125], 2, order=1),
            tm.Point1d(0.5, 2.0, 1),
            from_ptrs([0, 0, 3, 3.0], [0.0, 1.0 / 3.0], 1)]


def loaded(fname, obj, ID):
    return type(obj).loadxml(fname, ID)


def same(a, b):
    if isinstance(a, tm.Trajectory1d):
        return a.__getstate__() == b.__getstate__()
    return (a.t, a.val, a.order) == (b.t, b.val, b.order)


def test_savexml_writes_what_loadxml_reads(tmp_path, objects):
    fname = str(tmp_path / "doc")
    for obj, ID in zip(objects, ["a", "b", None]):
        assert to.savexml(obj, fname, ID) is None
    assert os.path.isfile(fname + ".pyzuvo")
    for obj, ID in zip(objects, ["a", "b", None]):
        assert same(loaded(fname, obj, ID), obj)


def test_saveallxml_writes_every_object(tmp_path, objects):
    fname = str(tmp_path / "doc.xml")
    to.saveallxml(objects, fname, ("a", "b", "c", "unused"))
    for obj, ID in zip(objects, "abc"):
        assert same(loaded(fname, obj, ID), obj)


@pytest.mark.parametrize("make", [list, tuple, iter])
def test_saveallxml_stops_where_the_ids_end(tmp_path, objects, make):
    fname = str(tmp_path / "doc")
    objects.append(tm.Point1d(1.0, 1.0, 0))
    with pytest.raises(IndexError):
        to.saveallxml(make(objects), fname, ["a", "b"])
    assert same(loaded(fname, objects[0], "a"), objects[0])
    assert same(loaded(fname, objects[1], "b"), objects[1])
    with pytest.raises(ValueError, match="no match for ID"):
        loaded(fname, objects[2], "None")


@pytest.mark.parametrize("bad, ids, exc, text", [
    (None, ["a", "b"], TypeError, r"^Cannot convert NoneType to pyzuvo.trajmodel.PyZUVOObject$"),
    (1.5, ["a", "b"], TypeError, r"^Cannot convert float to pyzuvo.trajmodel.PyZUVOObject$"),
    (tm.Point1d(0, 0, 0), ["a", 7], TypeError, r"^Expected unicode, got int$"),
    (tm.Point1d(0, 0, 0), ["a", b"b"], TypeError, r"^Expected unicode, got bytes$"),
])
def test_saveallxml_keeps_what_it_saved_before_a_refusal(tmp_path, objects, bad, ids, exc, text):
    fname = str(tmp_path / "doc")
    with pytest.raises(exc, match=text):
        to.saveallxml([objects[0], bad, objects[1]], fname, ids)
    assert same(loaded(fname, objects[0], "a"), objects[0])
    with pytest.raises(ValueError, match="no match for ID"):
        loaded(fname, objects[1], "b")


def test_saveallxml_sequences(tmp_path, objects):
    fname = str(tmp_path / "doc")
    to.saveallxml([], fname, None)
    assert not os.listdir(tmp_path)
    # A generator is read once, in order; the ID list may be any object indexed by position.
    seen = []

    def gen():
        for o in objects:
            seen.append(o)
            yield o

    to.saveallxml(gen(), fname, {0: "x", 1: "y", 2: "z"})
    assert seen == objects
    assert same(loaded(fname, objects[2], "z"), objects[2])
    # The same ID for two trajectories: the second replaces the first.
    to.saveallxml([objects[0], objects[2]], fname, ["same", "same"])
    assert same(loaded(fname, objects[2], "same"), objects[2])
    with pytest.raises(TypeError):
        to.saveallxml(3, fname, ["a"])


def test_savexml_reaches_a_subclass_method(tmp_path):
    calls = []

    class Saving(tm.Point1d):
        def savexml(self, fname, ID):
            calls.append((fname, ID))

    p = Saving(1, 2, 3)
    to.savexml(p, "f", None)
    to.saveallxml([p], None, ["i"])
    assert calls == [("f", None), (None, "i")]
    assert not os.listdir(tmp_path)

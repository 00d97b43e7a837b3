"""Every trajops function called with hostile arguments.

Hypothesis draws a valid call of a function and spoils some of its arguments: trajectories
become None, other types, trajectories without arrays, of another degree, order or domain,
with NaN or unordered knots, the call's other trajectory (one object in two places), or
instances of subclasses whose overridden method returns None, a wrong type, a trajectory
without arrays or another trajectory, or raises; numbers become NaN, infinite, huge or of the
wrong type; conditions, file names, IDs and object lists are spoiled likewise. For every call
the process survives, an exception is one the functions raise, no argument changes (but
setValueSm's traj2, and only when the call succeeds), and a result is a new trajectory whose
sizes agree with its arrays and that shares no memory with an argument; from finite
arguments its knots are finite and in order, and a point condition's control points finite.
"""

import contextlib
import os
import sys
import tempfile
from collections import namedtuple

import numpy as np
import pytest
from hypothesis import given, strategies as st

from pyzuvo import trajmodel as tm
from pyzuvo import trajops as to
from splines import random_curve
from trajectories import assert_sound, by_state, finite_input


class Boom(Exception):
    """Raised by the overrides that raise."""


# OSError: a file name in a folder that does not exist. AssertionError: a cut at an end.
# IndexError, KeyError: a short condition tuple or ID list. NotImplementedError: saving an
# object of the abstract base class.
ALLOWED = (ValueError, TypeError, OverflowError, ZeroDivisionError, MemoryError, AssertionError,
           IndexError, KeyError, OSError, NotImplementedError, Boom)

# ---- hostile subclasses: one overridden method each ----

OVERRIDDEN = ["copy", "derivative", "antiderivative", "c_splcsum", "peval", "dpeval",
              "setValueTr", "setValueAm", "ashift", "adapt", "savexml", "_getAttrib",
              "start", "stop"]
RESULTS = {
    "none": lambda: None,
    "float": lambda: 1.5,
    "nan": lambda: float("nan"),
    "text": lambda: "x",
    "empty": tm.Trajectory1d,
    "other": lambda: by_state([0, 0, 0, 0, 3, 3, 3, 3.0], [1.0, 2, 3, 4], 3),
    "raise": None,
}


def hostile_class(method, result):
    def override(self, *args, **kwargs):
        if result == "raise":
            raise Boom(method)
        return RESULTS[result]()

    body = property(override) if method in ("start", "stop") else override
    return type(f"Hostile_{method}_{result}", (tm.Trajectory1d,), {method: body})


HOSTILE = {(m, r): hostile_class(m, r) for m in OVERRIDDEN for r in RESULTS}


class Point(tm.Point1d):
    """A condition whose t property is not a number."""

    @property
    def t(self):
        return None


class Text(str):
    pass


class Pair(tuple):
    pass


Cond = namedtuple("Cond", "t val order")

# ---- valid calls ----


class Ctx:
    def __init__(self, data):
        self.draw = data.draw
        self.rng = np.random.default_rng(data.draw(st.integers(0, 2**32 - 1), label="seed"))

    def pick(self, *options):
        # By index, so that Hypothesis holds no reference to the objects drawn.
        return options[self.draw(st.integers(0, len(options) - 1))]

    def traj(self, p, a=0.0, b=2.0, order=0):
        U, P = random_curve(self.rng, p, interior=int(self.rng.integers(0, 4)), a=a, b=b)
        return by_state(U, P, p, order)

    def cond(self, a, b, order):
        t, val = float(self.rng.uniform(a, b)), float(self.rng.normal())
        return tm.Point1d(t, val, order) if self.pick(True, False) else (t, val, order)


def valid(name, c):
    """Arguments of a valid call of function `name`."""
    p, order = c.pick(0, 1, 2, 3), c.pick(0, 1, 2)
    t = c.traj(p, order=order)
    if name in ("join", "add"):
        return [t, c.traj(p, *((3.0, 4.5) if name == "join" else (0.0, 2.0)), order=order)]
    if name == "joins":
        return [t] + [c.traj(p, 1.0, 1.5 + i, order=order) for i in range(c.pick(0, 1, 2))]
    if name == "trajsli":
        return [t, float(c.rng.uniform(0.05, 1.95))]
    if name == "mirror":
        return [t]
    if name in ("rshift", "ashift", "hscale"):
        return [t, float(c.rng.normal() * 3)]
    if name == "adapt":
        start = float(c.rng.normal())
        return [t, start, start + float(c.rng.uniform(0.1, 5))]
    if name in ("derivative", "antiderivative"):
        return [t, c.pick(0, 1, 2, 3)]
    if name in ("setValueTr", "setValueAm"):
        return [t, c.cond(0.0, 2.0, order + c.pick(0, 1))]
    if name == "setValueSm":
        return [t, c.traj(p, order=order), c.cond(0.0, 2.0, max(0, order + c.pick(-1, 0, 0, 1)))]
    if name == "savexml":
        return [c.pick(t, tm.Point1d(0.5, 1.0, 0)), "doc", c.pick("a", None)]
    return [[t, tm.Point1d(0.5, 1.0, 0)], c.pick("doc", "doc.xml"), ["a", "b"]]  # saveallxml


KINDS = {
    "join": "traj traj", "trajsli": "traj num", "mirror": "traj",
    "add": "traj traj", "rshift": "traj num", "ashift": "traj num", "hscale": "traj num",
    "adapt": "traj num num", "derivative": "traj int", "antiderivative": "traj int",
    "setValueTr": "traj cond", "setValueAm": "traj cond", "setValueSm": "traj traj cond",
    "savexml": "obj fname id", "saveallxml": "objs fname ids",
}

# ---- spoiling ----


def spoiled_traj(c, t, others):
    how = c.pick("none", "float", "point", "base", "empty", "degree", "order", "domain", "nan",
                 "unordered", "shared", "hostile", "hostile", "hostile")
    if how == "none":
        return None
    if how == "float":
        return 1.5
    if how == "point":
        return tm.Point1d(0.5, 1.0, 0)
    if how == "base":
        return tm.PyZUVOObject()
    if how == "empty":
        return tm.Trajectory1d()
    if how == "shared" and others:
        return c.pick(*others)
    if not isinstance(t, tm.Trajectory1d) or t.start is None:
        return tm.Trajectory1d()
    U, P = t.get_knotvector_asarray().copy(), t.get_cpts_asarray().copy()
    p, order = t.p, t.order
    if how == "degree":
        return c.traj(p + c.pick(1, 2), t.start, t.stop, order)
    if how == "order":
        return by_state(U, P, p, order + c.pick(1, 2**31, 2**32 - 1 - order))
    if how == "domain":
        with np.errstate(over="ignore"):
            return by_state(U * c.pick(2.0, -1.0, 0.0, 1e308), P, p, order)
    if how == "nan":
        U[c.rng.integers(len(U))] = c.pick(np.nan, np.inf, -np.inf)
        return by_state(U, P, p, order)
    if how == "unordered":
        return by_state(U[::-1].copy(), P, p, order)
    obj = HOSTILE[c.pick(*OVERRIDDEN), c.pick(*RESULTS)]()
    obj._dset_data(*t.__getstate__())
    return obj


def spoiled(c, kind, value, others):
    if kind == "traj":
        return spoiled_traj(c, value, others)
    if kind == "num":
        return c.pick(np.nan, np.inf, -np.inf, 1e308, -1e308, 5e-324, -0.0, 2**1100, "1", None)
    if kind == "int":
        return c.pick(-1, 2**31 - 1, -2**31, 2**31, 2**100, 2.9, np.nan, "2", None, True)
    if kind == "cond":
        t, v, o = (value.t, value.val, value.order) if isinstance(value, tm.Point1d) else value
        return c.pick(None, [t, v, o], (t,), (t, v), (t, v, o, 9), (np.nan, v, o), (t, np.nan, o),
                      (t, np.inf, o), (t, 1e308, o), (-1e308, v, o), (t, v, -1), (t, v, 2**32),
                      (t, v, 2**32 - 1), (t, v, 2**31), ("t", v, o), (t, v, None), Cond(t, v, o),
                      Pair((t, v, o)), tm.Point1d(np.nan, v, o), tm.Point1d(t, v, 2**32 - 1),
                      Point(t, v, o))
    if kind == "obj":
        return c.pick(None, 1.5, tm.PyZUVOObject(), tm.Trajectory1d(),
                      spoiled_traj(c, value, []))
    if kind == "objs":
        return c.pick(None, 5, [None], [value[0], 1.0], tuple(value), iter(value),
                      [tm.Trajectory1d()], [spoiled_traj(c, value[0], [])])
    if kind == "fname":
        return c.pick(None, b"doc", 1, Text("doc"), "", "no/such/folder/doc")
    if kind == "id":
        return c.pick(1, b"x", Text("a"), "")
    return c.pick(None, [], 5, {0: "a"}, {1: "a"}, ["a", 1], "ab", ("a", b"b"))   # ids


# ---- the checks ----


def snapshot(o):
    """The state of an argument that a call must not change (None for other objects)."""
    if isinstance(o, tm.Trajectory1d):
        return tm.Trajectory1d.__getstate__(o)
    if isinstance(o, tm.Point1d):
        return repr(tuple(getattr(tm.Point1d, k).__get__(o) for k in ("t", "val", "order")))
    return None


def flat(args):
    for a in args:
        if isinstance(a, (list, tuple)) and not isinstance(a, (Cond, Pair)):
            yield from a
        else:
            yield a


def memory(t):
    return [a for a in (t.get_knotvector_asarray(), t.get_cpts_asarray()) if a is not None]


def check_result(name, r, args):
    if name in ("savexml", "saveallxml"):
        assert r is None
        return
    pieces = list(r) if name == "trajsli" else [r]
    if name == "joins" and len(args) == 1:
        assert r is args[0]
        return
    inputs = [a for a in flat(args) if isinstance(a, tm.Trajectory1d)]
    finite = finite_input(*flat(args))
    for q in pieces:
        assert isinstance(q, tm.Trajectory1d) and all(q is not a for a in inputs)
        U, P = q.get_knotvector_asarray(), q.get_cpts_asarray()
        if U is None:
            assert P is None
            continue
        assert q.n >= q.p >= 0 and len(U) == q.n + q.p + 2 and len(P) == q.n + 1
        if finite:
            assert_sound(q, cpts=name.startswith("setValue"), where=name)
        for a in inputs:
            for mine in (U, P):
                assert not any(np.shares_memory(mine, theirs) for theirs in memory(a))


@contextlib.contextmanager
def working_directory(folder):
    """Runs the block in `folder` and returns to the previous working directory."""
    previous = os.getcwd()
    os.chdir(folder)
    try:
        yield
    finally:
        os.chdir(previous)


@pytest.mark.parametrize("name", to.__all__)
@given(data=st.data())
def test_hostile_arguments(name, data):
    c = Ctx(data)
    args = valid(name, c)
    kinds = KINDS[name].split() if name != "joins" else ["traj"] * len(args)
    for i in sorted(data.draw(st.sets(st.integers(0, len(args) - 1), max_size=3), label="spoil")):
        others = [a for j, a in enumerate(args) if j != i and isinstance(a, tm.Trajectory1d)]
        args[i] = spoiled(c, kinds[i], args[i], others)
    keep = [(a, snapshot(a)) for a in flat(args) if snapshot(a) is not None]
    counts = [sys.getrefcount(a) for a, _ in keep]
    call = getattr(to, name)
    with tempfile.TemporaryDirectory() as folder, working_directory(folder):
        try:
            r, error = call(*args), None
        except ALLOWED as e:
            r, error = None, type(e)
    scaled = args[1] if name == "setValueSm" and error is None else None
    changed = [snapshot(a) != before for a, before in keep if a is not scaled]
    assert not any(changed), f"{name} changed an argument ({error}): {args}"
    if error is None:
        check_result(name, r, args)
    del r, scaled
    assert [sys.getrefcount(a) for a, _ in keep] == counts, f"{name}: reference counts ({error}): {args}"


def test_every_function_while_another_thread_replaces_the_arrays(isolated):
    # The trajectories get new arrays (and other sizes) from another thread while the
    # functions run; a crash or a sanitizer report fails the subprocess.
    out = isolated("""
        import os, tempfile, threading, time
        import numpy as np
        from pyzuvo import trajmodel as tm, trajops as to

        def state(count, p=3):
            U = np.r_[[0.0] * (p + 1), np.linspace(0.01, 1.99, count), [2.0] * (p + 1)]
            return (U.tobytes(), np.linspace(1.0, 2.0, len(U) - p - 1).tobytes(), p,
                    len(U) - p - 2, 0, True)

        folder = tempfile.TemporaryDirectory()
        states = [state(5000), state(3), state(20000)]
        a, b = tm.Trajectory1d(), tm.Trajectory1d()
        a._dset_data(*states[0])
        b._dset_data(*states[0])
        calls = [lambda: to.join(a, b), lambda: to.joins(a, b, a), lambda: to.trajsli(a, 0.7),
                 lambda: to.mirror(b), lambda: to.add(a, b), lambda: to.rshift(a, 1.0),
                 lambda: to.ashift(b, 1.0), lambda: to.hscale(a, 2.0),
                 lambda: to.adapt(b, 1.0, 3.0), lambda: to.derivative(a, 2),
                 lambda: to.antiderivative(b), lambda: to.setValueTr(a, (0.5, 1.0, 0)),
                 lambda: to.setValueAm(b, tm.Point1d(0.5, 1.0, 0)),
                 lambda: to.setValueSm(a, b.copy(), (0.5, 1.0, 0)),
                 lambda: to.savexml(a, os.path.join(folder.name, "doc"), "a")]
        stop = time.monotonic() + 2.0

        def replace():
            i = 0
            while time.monotonic() < stop:
                i += 1
                a._dset_data(*states[i % 3])
                b._dset_data(*states[(i + 1) % 3])

        worker = threading.Thread(target=replace)
        worker.start()
        count = 0
        while time.monotonic() < stop:
            for call in calls:
                try:
                    call()
                except ValueError:   # sizes changed between two reads: a refused sum
                    pass
            count += 1
        worker.join()
        folder.cleanup()
        print(count > 0)
        """, timeout=120)
    assert out.split() == ["True"]

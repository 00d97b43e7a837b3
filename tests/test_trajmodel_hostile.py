"""Every public function and method of trajmodel called with hostile arguments.

One table describes the members of the three classes and the module functions: the kind of
each argument, how to build a valid call and the exceptions the member raises. Hypothesis
draws a receiver (a trajectory of degree 0 to 7 with repeated knots, one that does not own
its arrays, one without arrays, one whose knots were spoiled through its own view, or an
instance of a Python subclass whose overrides return None or objects of the wrong type) and
a valid call, then spoils some arguments (NaN and infinite numbers, huge and negative ints,
wrong types, None, lists, 0-d, 2-D, non-contiguous and read-only arrays, the receiver's own
views, short and foreign byte strings, named tuples, points outside the domain). For every
call:

- the process survives (the suite also runs under AddressSanitizer and UBSan);
- an exception is one of the types the member documents;
- a failed call leaves the receiver as it was: p, n, order, the owner flag and both arrays
  bit for bit, and every array argument too; a failed save leaves the file as it was;
- a call that succeeds on a sound receiver with finite, moderate arguments gives no NaN,
  a trajectory it returns has arrays of the sizes its p and n give, and a saved object
  loads back with the same values;
- a call that succeeds on a sound receiver with finite arguments leaves finite knots in
  order, in its result and in the receiver, and a point condition finite control points;
- for a sample of failed calls, the reference counts of the receiver and of the arguments
  are the same before and after.
"""

import collections
import ctypes
import itertools
import math
import os
import pickle
import sys
from dataclasses import dataclass

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st
from lxml import etree

from pyzuvo import trajmodel as tm
from splines import native
from test_hostile import Ctx, bits
from trajectories import Replacing, assert_sound, by_state, finite_input

T = tm.Trajectory1d

EXC = {"V": ValueError, "T": TypeError, "O": OverflowError, "Z": ZeroDivisionError,
       "M": MemoryError, "N": NotImplementedError, "I": IndexError}

# ---- hostile receivers ----


class Plain(T):
    pass


def _none(self, *args, **kwargs):
    return None


def _wrong(self, *args, **kwargs):
    return "wrong"


OVERRIDDEN = ("peval", "ceval", "dpeval", "dceval", "copy", "derivative", "antiderivative",
              "degelev", "knotins", "knotref", "knotrem", "knotsrem", "knotrem_notol",
              "c_splcsum", "c_splcmul", "_getAttrib", "_sget_knotvector", "_sget_cpts",
              "_addPyZUVOObject", "_updatePyZUVOObject", "savexml", "setValueTr", "setValueAm",
              "rshift", "ashift", "hscale", "adapt")

# Every overridable method returns None, or an object of the wrong type; the second class
# also reports its domain ends as texts.
Quiet = type("Quiet", (T,), dict.fromkeys(OVERRIDDEN, _none))
Wrong = type("Wrong", (T,), {**dict.fromkeys(OVERRIDDEN, _wrong),
                             "start": property(lambda self: "a"),
                             "stop": property(lambda self: "b")})
# Replacing changes its own arrays whenever its start is read.
SUBCLASSES = (Plain, Quiet, Wrong, Replacing)

RECEIVERS = ("owned", "owned", "owned", "unowned", "viewed", "empty", "broken", "sub")


@dataclass
class Receiver:
    t: object
    kind: str
    U: np.ndarray = None
    P: np.ndarray = None
    p: int = 0
    order: int = 0
    view: object = None      # a live view of the receiver's arrays, when drawn


def draw_receiver(c):
    kind = c.pick(*RECEIVERS)
    if kind == "empty":
        return Receiver(c.pick(T, *SUBCLASSES)(), kind)
    U, P, p = c.curve(0, 7)
    order = c.pick(0, 0, 1, 2, 3, 2**32 - 1)
    cls = c.pick(*SUBCLASSES) if kind == "sub" else T
    t = cls()
    T._dset_data(t, U.tobytes(), P.tobytes(), p, len(P) - 1, order, kind != "unowned")
    r = Receiver(t, kind, U, P, p, order)
    if kind in ("viewed", "broken"):
        r.view = c.pick(T.get_knotvector_asarray, T.get_cpts_asarray)(t)
    if kind == "broken":
        knots = T.get_knotvector_asarray(t)
        i = c.int(0, len(knots) - 1)
        how = c.pick("nan", "inf", "reverse", "huge", "collapse")
        if how == "reverse":
            knots[:] = knots[::-1].copy()
        elif how == "collapse":   # the knots on the first one, backwards from it, or NaN
            k = c.pick(0.0, -1.0, math.nan)
            knots[1:] = knots[0] + k * (knots[1:] - knots[0])
        else:
            knots[i] = {"nan": math.nan, "inf": c.pick(math.inf, -math.inf),
                        "huge": c.pick(1e300, -1e300)}[how]
    return r


def state(t):
    """Fields, owner flag and both arrays as bytes, read by the class's own bodies."""
    if type(t) is Replacing:
        return None
    return (T.p.__get__(t), T.n.__get__(t), T.order.__get__(t), T._sget_knotvector(t),
            T._sget_cpts(t), T._getAttrib(t)["owner"])


def sound(r):
    return r.kind in ("owned", "unowned", "viewed") or (r.kind == "sub" and type(r.t) is Plain)


# ---- valid calls ----

def inside(c, r, count=1, strict=False):
    return c.inside(r.U, count, strict) if r.U is not None else np.linspace(0.0, 1.0, count)


def a_point(c, r):
    return float(inside(c, r)[0])


def interior_knot(c, r):
    return c.interior_knot(r.U, r.p) if r.U is not None else 0.5


def multiplicity(r, u):
    return int(np.sum(r.U == u)) if r.U is not None else 1


def points(c, r):
    return inside(c, r, c.int(1, 6))


def other_trajectory(c, r):
    """A trajectory that can be added to the receiver: its own knots with new points."""
    if r.U is None:
        return T()
    return by_state(r.U, c.values(len(r.P)), r.p, r.order)


def condition(c, r, least):
    t = a_point(c, r)
    order = min(r.order + c.int(least, 2), 2**32 - 1)
    value = float(c.values(1)[0])
    return c.pick(tm.Point1d(t, value, order), (t, value, order))


def b_knotins(c, r):
    u = interior_knot(c, r) if c.pick(True, False) else a_point(c, r)
    return [u, c.int(1, max(1, r.p - multiplicity(r, u)))]


def b_knotrem(c, r, tol):
    u = interior_knot(c, r)
    args = [u, c.int(1, max(1, multiplicity(r, u)))]
    return args + [c.pick(0.0, 1e-13, 1e-6, 10.0)] if tol and c.pick(True, False) else args


def b_state(c, r):
    other = other_trajectory(c, r)
    s = T.__getstate__(other)
    return [s if c.pick(True, False) else list(s)]


def b_dset(c, r):
    return list(b_state(c, r)[0])


# Kinds of argument: dbl, int, arr (float64 array written or read), traj, pnt (a condition),
# num (an operand), bytes, state, any.
@dataclass
class M:
    params: list
    build: object                # (Ctx, Receiver) -> list of valid arguments
    raises: str                  # letters of EXC beyond V, T, O, M
    changes: bool = False        # a successful call may change the receiver


def m(signature, build, raises="", changes=False):
    return M([tuple(item.split(":")) for item in signature.split()], build, "VTOM" + raises,
             changes)


def nu_upto(top):
    return lambda c, r: [c.int(0, top(r))]


TRAJ = {
    "peval": m("x:dbl", lambda c, r: [a_point(c, r)]),
    "ceval": m("xp:arr", lambda c, r: [points(c, r)]),
    "dpeval": m("x:dbl nu:int", lambda c, r: [a_point(c, r), c.int(0, r.p + 1)]),
    "dceval": m("xp:arr nu:int", lambda c, r: [points(c, r), c.int(0, r.p + 1)]),
    "__call__": m("x:any nu:int", lambda c, r: [c.pick(a_point(c, r), list(points(c, r)[::-1])),
                                                c.int(0, r.p + 1)]),
    "derivative": m("nu:int", nu_upto(lambda r: r.p), "Z"),
    "antiderivative": m("nu:int", nu_upto(lambda r: min(r.order, 3))),
    "degelev": m("nu:int", lambda c, r: [c.int(1, 2)]),
    "knotins": m("u:dbl r:int", b_knotins, "Z"),
    "knotref": m("X:arr", lambda c, r: [np.unique(inside(c, r, c.int(1, 4), strict=True))], "Z"),
    "knotrem": m("u:dbl r:int tol:dbl", lambda c, r: b_knotrem(c, r, True)),
    "knotsrem": m("tol:dbl", lambda c, r: [c.pick(0.0, 1e-13, 1e-6, 10.0)]),
    "knotrem_notol": m("u:dbl r:int", lambda c, r: b_knotrem(c, r, False)),
    "copy": m("", lambda c, r: []),
    "__copy__": m("", lambda c, r: []),
    "__deepcopy__": m("memo:any", lambda c, r: [{}]),
    "__getstate__": m("", lambda c, r: []),
    "__setstate__": m("state:state", b_state, changes=True),
    "_dset_data": m("knots:bytes cpts:bytes p:int n:int order:int owner:any", b_dset,
                    changes=True),
    "__reduce__": m("", lambda c, r: []),
    "_sget_knotvector": m("", lambda c, r: []),
    "_sget_cpts": m("", lambda c, r: []),
    "get_knotvector_asarray": m("", lambda c, r: []),
    "get_cpts_asarray": m("", lambda c, r: []),
    "get_xcpts": m("", lambda c, r: []),
    "__str__": m("", lambda c, r: []),
    "__repr__": m("", lambda c, r: []),
    "_getAttrib": m("", lambda c, r: []),
    "rshift": m("x:dbl", lambda c, r: [float(c.values(1)[0])], changes=True),
    "ashift": m("x:dbl", lambda c, r: [float(c.values(1)[0])], changes=True),
    "hscale": m("k:dbl", lambda c, r: [c.pick(0.5, 1.0, 2.0, 1e3)], changes=True),
    "adapt": m("start:dbl stop:dbl", lambda c, r: sorted(c.values(2) + [0.0, 1.0]), "Z",
               changes=True),
    "setValueTr": m("p:pnt", lambda c, r: [condition(c, r, 0)], "I", changes=True),
    "setValueAm": m("p:pnt", lambda c, r: [condition(c, r, -min(r.order, 1))], "ZI",
                    changes=True),
    "c_splcsum": m("other:traj", lambda c, r: [other_trajectory(c, r)]),
    "c_splcmul": m("other:traj", lambda c, r: [other_trajectory(c, r)], "N"),
    "__add__": m("other:num", lambda c, r: [c.pick(2.5, other_trajectory(c, r))]),
    "__radd__": m("other:num", lambda c, r: [2.5]),
    "__sub__": m("other:num", lambda c, r: [c.pick(2.5, other_trajectory(c, r))]),
    "__rsub__": m("other:num", lambda c, r: [2.5]),
    "__mul__": m("other:num", lambda c, r: [c.pick(2.5, -1.0, 0.0)], "N"),
    "__rmul__": m("other:num", lambda c, r: [2.5], "N"),
    "__truediv__": m("other:num", lambda c, r: [c.pick(2.5, -4.0)], "ZN"),
    "__rtruediv__": m("other:num", lambda c, r: [2.5], "ZN"),
    "__neg__": m("", lambda c, r: []),
    "__iadd__": m("other:num", lambda c, r: [2.5], changes=True),
    "__isub__": m("other:num", lambda c, r: [2.5], changes=True),
    "__imul__": m("other:num", lambda c, r: [2.5], changes=True),
    "__itruediv__": m("other:num", lambda c, r: [2.5], "Z", changes=True),
    "__eq__": m("other:traj", lambda c, r: [c.pick(r.t, other_trajectory(c, r))]),
    "__ne__": m("other:traj", lambda c, r: [other_trajectory(c, r)]),
    "__lt__": m("other:traj", lambda c, r: [other_trajectory(c, r)]),
    "__ge__": m("other:traj", lambda c, r: [other_trajectory(c, r)]),
    "__le__": m("other:traj", lambda c, r: [other_trajectory(c, r)]),
    "__gt__": m("other:traj", lambda c, r: [other_trajectory(c, r)]),
    "__hash__": m("", lambda c, r: []),
}

# ---- hostile arguments ----

Condition = collections.namedtuple("Condition", "t val order")


class StrSub(str):
    pass


class BytesSub(bytes):
    pass


class OddPoint(tm.Point1d):
    """A condition whose properties answer None, a text or a huge order."""

    t = property(lambda self: None)


class FarPoint(tm.Point1d):
    order = property(lambda self: 2**40)


def spoil(c, r, kind, value):
    lo, hi = (float(r.U[0]), float(r.U[-1])) if r.U is not None else (0.0, 1.0)
    if kind == "dbl":
        return c.pick(math.nan, math.inf, -math.inf, 1e300, -1e300, lo, hi, lo - 1e-9, hi + 1e-9,
                      np.nextafter(lo, -math.inf), 2**1100, "0.5", None, [0.5], np.float32(0.5),
                      np.array(0.5), np.array([0.5, 0.6]), True)
    if kind == "int":
        return c.pick(-1, 0, 1, r.p, r.p + 1, r.p + 2, 2**31 - 1, -2**31, 2**31, -2**31 - 1,
                      2**63, 2**100, -2**100, 1.9, -0.5, math.nan, math.inf, "1", None, True,
                      np.int64(2), [1])
    if kind == "arr":
        return spoil_array(c, r, np.asarray(value, dtype=float))
    if kind == "traj":
        return c.pick(None, 1.0, "t", r.t, T(), Plain(), tm.Point1d(0.0, 0.0, 0),
                      other_of_shape(c, r))
    if kind == "num":
        return c.pick(0, 0.0, -0.0, math.nan, math.inf, 1e300, 2**1100, "2", None, [1.0],
                      np.array([1.0, 2.0]), r.t, T(), other_of_shape(c, r), 1j)
    if kind == "pnt":
        t = c.pick(lo, hi, lo - 1.0, hi + 1.0, math.nan, math.inf)
        return c.pick(None, 3.0, [t, 1.0, 0], (t,), (t, 1.0), (t, 1.0, 0, "x"),
                      (t, "v", 0), (t, 1.0, -1), (t, 1.0, 2**32), (t, 1.0, 2**40),
                      Condition(t, 1.0, 0), tm.Point1d(t, 0.0, r.order),
                      tm.Point1d(t, 1.0, 0), tm.Point1d(t, 1.0, 2**32 - 1),
                      OddPoint(t, 1.0, 0), FarPoint(t, 1.0, 0), tm.Point1d.__new__(tm.Point1d))
    if kind == "bytes":
        value = value or b"\0" * 8
        return c.pick(None, b"", value[:-1], value + b"\0" * 8, b"\0" * 7, bytearray(value),
                      BytesSub(value), memoryview(value), "text", 3)
    if kind == "state":
        items = list(T.__getstate__(other_trajectory(c, r)))
        i = c.int(0, len(items) - 1)
        return c.pick(None, 3, (), items[:5], items + [0], iter(items), "abcdef",
                      tuple(items[:i] + [c.pick(None, -1, 2**40, b"", "x")] + items[i + 1:]))
    return c.pick(None, 3, math.nan, "x", [], object(), np.zeros((2, 2)), np.array(0.5),
                  [[0.5]], [0.5, 0.5], [], {}, r.t, T.get_knotvector_asarray(r.t),
                  T.get_cpts_asarray(r.t))


def spoil_array(c, r, a):
    how = c.pick("nan", "inf", "reverse", "equal", "outside", "empty", "none", "list", "tuple",
                 "0d", "2d", "noncontig", "readonly", "int", "float32", "big-endian", "knots",
                 "cpts", "knots-slice")
    if how in ("knots", "cpts", "knots-slice"):
        view = (T.get_cpts_asarray if how == "cpts" else T.get_knotvector_asarray)(r.t)
        return view[1:] if how == "knots-slice" and view is not None else view
    a = a.copy()
    if how == "nan" and a.size:
        a[c.int(0, a.size - 1)] = math.nan
    elif how == "inf" and a.size:
        a[c.int(0, a.size - 1)] = c.pick(math.inf, -math.inf)
    elif how == "reverse":
        a = a[::-1].copy()
    elif how == "equal" and a.size:
        a[:] = a[0]
    elif how == "outside" and a.size:
        a[c.pick(0, -1)] += c.pick(-1.0, 1.0)
    if how == "readonly":
        a.flags.writeable = False
        return a
    forms = {"empty": lambda: a[:0], "none": lambda: None, "list": a.tolist,
             "tuple": lambda: tuple(a.tolist()), "0d": lambda: np.array(a[0] if a.size else 0.0),
             "2d": lambda: a.reshape(1, -1), "noncontig": lambda: np.repeat(a, 2)[::2],
             "int": lambda: np.nan_to_num(a).astype(np.int64),
             "float32": lambda: a.astype(np.float32), "big-endian": lambda: a.astype(">f8")}
    return forms[how]() if how in forms else a


def other_of_shape(c, r):
    """A trajectory that differs from the receiver in degree, domain or order."""
    U, P, p = c.curve(0, 4)
    return by_state(U, P, p, c.pick(0, 1, r.order))


def moderate(v):
    if isinstance(v, bool) or v is None:
        return True
    if isinstance(v, (int, float)):
        return abs(v) < 1e6     # False for NaN, and no float conversion of a huge int
    if isinstance(v, np.ndarray):
        return v.dtype.kind != "f" or not v.size or bool(np.all(np.abs(v) < 1e6))
    if isinstance(v, tm.Point1d):
        return abs(v.t) < 1e6 and abs(v.val) < 1e6 and v.order < 100
    if isinstance(v, (tuple, list)):
        return all(moderate(x) for x in v)
    return True


# ---- the checks ----

def finite_values(result):
    """The float values a result carries (for the NaN check)."""
    if isinstance(result, float):
        return np.array([result])
    if isinstance(result, np.ndarray) and result.dtype.kind == "f":
        return result.ravel()
    if isinstance(result, T) and T._sget_knotvector(result) is not None:
        return np.concatenate([np.frombuffer(T._sget_knotvector(result)),
                               np.frombuffer(T._sget_cpts(result))])
    return np.array([])


def check_trajectory(result, where):
    U, P = T._sget_knotvector(result), T._sget_cpts(result)
    p, n = T.p.__get__(result), T.n.__get__(result)
    if U is None:
        assert P is None and (p, n) == (0, 0), f"half a trajectory: {where}"
        return
    assert n >= p >= 0, f"result with p = {p}, n = {n}: {where}"
    assert len(U) == 8 * (n + p + 2) and len(P) == 8 * (n + 1), f"result sizes: {where}"


def arrays_in(args):
    return [a for a in args if isinstance(a, np.ndarray)]


def call_member(name, receiver, args):
    """The class's own member, also on a subclass instance: overrides are reached only
    through the native dispatch."""
    return getattr(T, name)(receiver, *args)


def refcounts(objects):
    return [sys.getrefcount(o) for o in objects]


def run(name, data):
    c = Ctx(data)
    row = TRAJ[name]
    r = draw_receiver(c)
    args = row.build(c, r)
    kinds = [k for _, k in row.params]
    victims = c.draw(st.sets(st.integers(0, max(0, len(args) - 1)), max_size=2), label="spoil") \
        if args else set()
    for i in victims:
        args[i] = spoil(c, r, kinds[i], args[i])
    arrays = arrays_in(args)
    before = state(r.t)
    array_bits = [bits(a).copy() if a.flags.c_contiguous and a.dtype == float else a.copy()
                  for a in arrays]
    where = f"{type(r.t).__name__}[{r.kind}].{name}{tuple(args)!r} on {before!r}"
    error, result = None, None
    try:
        result = call_member(name, r.t, args)
    except Exception as exc:   # noqa: BLE001 - the type is checked below
        error = exc
    if r.view is not None:
        float(np.sum(r.view))     # a view outlives any replacement of the arrays
    if error is not None:
        assert any(isinstance(error, EXC[x]) for x in row.raises), \
            f"undocumented {error!r}: {where}"
        assert state(r.t) == before, f"raised {error!r} and changed the receiver: {where}"
        for a, old in zip(arrays, array_bits):
            if a.flags.c_contiguous and a.dtype == float:
                assert np.array_equal(bits(a), old), f"raised {error!r}, wrote an array: {where}"
        if c.int(0, 3) == 0:
            check_refcounts(name, r.t, args)
        return
    if isinstance(result, T):
        check_trajectory(result, where)
    if not row.changes and not any(a is r.view or shares(a, r.t) for a in arrays) \
            and name not in ("get_knotvector_asarray", "get_cpts_asarray"):
        assert state(r.t) == before, f"changed the receiver: {where}"
    finite = sound(r) and all(moderate(a) for a in args) and moderate(r.order)
    if finite and result is not r.t:
        assert not np.any(np.isnan(finite_values(result))), f"NaN from finite input: {where}"
        if name in ("ceval", "dceval"):
            assert not np.any(np.isnan(arrays[0])), f"NaN written from finite input: {where}"
    if finite and row.changes and type(r.t) is T:
        assert not np.any(np.isnan(finite_values(r.t))), f"NaN from finite input: {where}"
    # The raw state setters store what they are given; every other success from finite
    # input leaves sound knots, and a point condition finite control points.
    if sound(r) and finite_input(*args) and name not in ("__setstate__", "_dset_data"):
        if isinstance(result, T) and result is not r.t:
            assert_sound(result, cpts=False, where=where)
        if row.changes and type(r.t) is T:
            assert_sound(r.t, cpts=name in ("setValueTr", "setValueAm"), where=where)


def shares(a, t):
    views = [v for v in (T.get_knotvector_asarray(t), T.get_cpts_asarray(t)) if v is not None]
    return any(np.shares_memory(a, v) for v in views)


def check_refcounts(name, receiver, args):
    """A failing call repeated: the receiver and the arguments keep their reference counts."""
    objects = [receiver] + [a for a in args if not isinstance(a, (int, float, str, type(None)))]
    for _ in range(2):      # warm caches (interned names, lazily made attributes)
        try:
            call_member(name, receiver, args)
        except Exception:   # noqa: BLE001
            pass
    counts = refcounts(objects)
    for _ in range(3):
        try:
            call_member(name, receiver, args)
        except Exception:   # noqa: BLE001
            pass
    assert refcounts(objects) == counts, f"reference counts changed by {name}{tuple(args)!r}"


@pytest.mark.parametrize("name", list(TRAJ))
@settings(max_examples=40)
@given(data=st.data())
def test_hostile_trajectory_calls(name, data):
    run(name, data)


# ---- Point1d, the base class and the module functions ----

P = tm.Point1d
B = tm.PyZUVOObject

PointQuiet = type("PointQuiet", (P,), dict.fromkeys(
    ("copy", "_getAttrib", "_addPyZUVOObject", "_updatePyZUVOObject", "savexml"), _none))
PointWrong = type("PointWrong", (P,), {
    **dict.fromkeys(("copy", "_getAttrib", "_addPyZUVOObject", "_updatePyZUVOObject"), _wrong),
    "t": property(lambda self: "a"), "order": property(lambda self: -1)})
BaseSub = type("BaseSub", (B,), {})


def point_state(pt):
    return (bits(np.array([P.t.__get__(pt), P.val.__get__(pt)])).tolist(),
            P.order.__get__(pt))


def draw_point(c):
    cls = c.pick(P, P, PointQuiet, PointWrong)
    pt = P.__new__(cls)
    if c.pick(True, True, False):
        P.__init__(pt, *c.values(2), c.pick(0, 3, 2**32 - 1))
    return pt


def num_spoil(c):
    return c.pick(math.nan, math.inf, -1, 2**32, 2**31, -2**31 - 1, 2**100, 2**1100, 2.9, "1",
                  None, [1.0], np.float64(1.0), np.array([1.0, 2.0]), True, 1j)


POINT = {
    "__init__": (3, lambda c: [*c.values(2), c.int(0, 9)], "TO", True),
    "from_tuple": (1, lambda c: [(*c.values(2), c.int(0, 9))], "TOI", False),
    "t": (1, lambda c: [float(c.values(1)[0])], "TON", True),
    "val": (1, lambda c: [float(c.values(1)[0])], "TON", True),
    "order": (1, lambda c: [c.int(0, 9)], "TON", True),
    "copy": (0, lambda c: [], "T", False),
    "__copy__": (0, lambda c: [], "T", False),
    "__deepcopy__": (1, lambda c: [{}], "T", False),
    "__reduce__": (0, lambda c: [], "T", False),
    "__setstate__": (1, lambda c: [()], "T", False),
    "__eq__": (1, lambda c: [P(0.0, 0.0, 0)], "", False),
    "__ne__": (1, lambda c: [P(0.0, 0.0, 0)], "", False),
    "__lt__": (1, lambda c: [P(0.0, 0.0, 0)], "", False),
    "__le__": (1, lambda c: [P(0.0, 0.0, 0)], "", False),
    "__gt__": (1, lambda c: [P(0.0, 0.0, 0)], "", False),
    "__ge__": (1, lambda c: [P(0.0, 0.0, 0)], "", False),
    "__hash__": (0, lambda c: [], "T", False),
    "__str__": (0, lambda c: [], "T", False),
    "__repr__": (0, lambda c: [], "T", False),
    "_getAttrib": (0, lambda c: [], "T", False),
}


def call_point(name, pt, args):
    if name == "from_tuple":
        return P.from_tuple(*args)
    if name in ("t", "val", "order"):
        prop = getattr(P, name)
        return prop.__set__(pt, *args) if args else prop.__delete__(pt)
    return getattr(P, name)(pt, *args)


@pytest.mark.parametrize("name", list(POINT))
@given(data=st.data())
def test_hostile_point_calls(name, data):
    c = Ctx(data)
    count, build, letters, changes = POINT[name]
    pt = draw_point(c)
    args = build(c)
    for i in c.draw(st.sets(st.integers(0, max(0, count - 1)), max_size=2)) if count else ():
        args[i] = c.pick(num_spoil(c), (1.0,), (1.0, 2.0, -1), Condition(0.0, 1.0, 0), [0.0, 1, 2],
                         pt, PointWrong(0.0, 0.0, 0), None)
    if name in ("t", "val", "order") and c.int(0, 5) == 0:
        args = []       # deleting the property
    before = point_state(pt)
    try:
        result = call_point(name, pt, args)
    except Exception as exc:   # noqa: BLE001
        assert any(isinstance(exc, EXC[x]) for x in letters + "VTO"), \
            f"undocumented {exc!r}: {name}{tuple(args)!r}"
        assert point_state(pt) == before, f"raised {exc!r} and changed the point"
        return
    if not changes:
        assert point_state(pt) == before, f"{name} changed the point"
    if isinstance(result, P) and name != "__eq__":
        assert type(result) is P, f"{name} gave a {type(result).__name__}"


BASE = {
    "__new__": lambda c: [B, *c.pick((), (1,), (None, "x"))],
    "loadxml": lambda c: [c.pick("f", None, 3), c.pick("a", None, b"x")],
    "_getAttrib": lambda c: [c.pick(B(), BaseSub())],
    "_addPyZUVOObject": lambda c: [B(), etree.Element("PyZUVOObjectList"), c.pick("a", None, 3)],
    "_updatePyZUVOObject": lambda c: [B(), None, None, c.pick("a", None, 3)],
    "__reduce__": lambda c: [c.pick(B(), BaseSub())],
    "__setstate__": lambda c: [c.pick(B(), BaseSub()), c.pick((), ({"a": 1},), None, [], ({},),
                                                             ("x",), (1, 2))],
    "_unpickle_PyZUVOObject": lambda c: [c.pick(B, BaseSub, P, T, int, None),
                                         c.pick(0xd41d8cd, 0, -1, 2**70, None, "x"),
                                         c.pick(None, (), ({"a": 1},), 3, [1])],
}


@pytest.mark.parametrize("name", list(BASE))
@given(data=st.data())
def test_hostile_base_calls(name, data):
    c = Ctx(data)
    args = BASE[name](c)
    member = tm._unpickle_PyZUVOObject if name == "_unpickle_PyZUVOObject" else getattr(B, name)
    try:
        result = member(*args)
    except (NotImplementedError, TypeError, ValueError, OverflowError, AttributeError,
            pickle.PickleError):
        return
    if name == "__reduce__":
        copy = pickle.loads(pickle.dumps(args[0]))
        assert type(copy) is type(args[0])
        assert getattr(copy, "__dict__", None) == getattr(args[0], "__dict__", None)
    if name == "_unpickle_PyZUVOObject":
        assert isinstance(result, B) and args[1] == 0xd41d8cd


def test_make_point_hostile_values():
    class Record(ctypes.Structure):
        _fields_ = [("t", ctypes.c_double), ("val", ctypes.c_double), ("order", ctypes.c_uint32)]

    fn = native("make_point", Record, ctypes.c_double, ctypes.c_double, ctypes.c_uint32,
                module=tm)
    for t, val, order in [(math.nan, math.inf, 2**32 - 1), (-math.inf, -0.0, 0),
                          (5e-324, 1e308, 7)]:
        r = fn(t, val, order)
        assert bits(np.array([r.t, r.val])).tolist() == bits(np.array([t, val])).tolist()
        assert r.order == order


# ---- the XML store ----

@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    return tmp_path_factory.mktemp("xml")


FILES = itertools.count()

DOCUMENTS = {
    "new": None,
    "good": b"<PyZUVOObjectList/>",
    "wrong-root": b"<Other/>",
    "empty": b"",
    "broken": b"<PyZUVOObjectList><a></PyZUVOObjectList>",
}


def document(folder, c):
    """A file name in the folder: new, an existing document of some form, or hostile."""
    name = str(folder / f"doc{next(FILES)}")
    kind = c.pick(*DOCUMENTS, "twice", "directory", "no-folder", "hostile")
    if kind == "directory":
        os.makedirs(name + ".pyzuvo", exist_ok=True)
    elif kind == "no-folder":
        name = str(folder / "missing" / "doc")
    elif kind == "hostile":
        return c.pick(None, StrSub(name), name.encode(), 3), kind
    elif kind == "twice":
        ident = c.pick("a", "None")
        with open(name + ".pyzuvo", "wb") as f:
            f.write(b"<PyZUVOObjectList>" + 2 * (b'<%s ID="%s"/><Point1d ID="%s"/>' % (
                b"Trajectory1d", ident.encode(), ident.encode())) + b"</PyZUVOObjectList>")
    elif DOCUMENTS[kind] is not None:
        with open(name + ".pyzuvo", "wb") as f:
            f.write(DOCUMENTS[kind])
    return name, kind


def file_bytes(name):
    path = name if isinstance(name, str) and os.path.splitext(name)[1] else f"{name}.pyzuvo"
    return open(path, "rb").read() if isinstance(name, str) and os.path.isfile(path) else None


SAVE_RAISES = (ValueError, TypeError, OverflowError, MemoryError, NotImplementedError,
               AttributeError, IndexError, etree.Error, OSError, tm.CorruptedFileError)


@given(data=st.data())
def test_hostile_save_and_load(folder, data):
    c = Ctx(data)
    what = c.pick("trajectory", "trajectory", "point", "base")
    if what == "trajectory":
        r = draw_receiver(c)
        obj, snapshot = r.t, state
    else:
        r, obj, snapshot = None, draw_point(c) if what == "point" else B(), point_state
        if what == "base":
            snapshot = type
    fname, kind = document(folder, c)
    ident = c.pick("a", None, "None", "it's", 'a"]b', "", "\x01", StrSub("a"), 3)
    before, old_file = snapshot(obj), file_bytes(fname)
    try:
        B.savexml(obj, fname, ident)
    except SAVE_RAISES as exc:
        assert snapshot(obj) == before, f"savexml raised {exc!r} and changed the object"
        assert file_bytes(fname) == old_file, f"savexml raised {exc!r} and wrote the file"
        return
    assert snapshot(obj) == before
    loader = {T: T.loadxml, P: P.loadxml}.get(type(obj))
    if loader is None:
        return
    loaded = loader(fname, ident)
    if what == "trajectory" and r.kind != "broken":
        assert state(loaded)[:5] == before[:5], "a saved trajectory loads differently"
    elif what == "point" and type(obj) is P:
        assert point_state(loaded) == before, "a saved point loads differently"


# Edits of a saved element: the loaders refuse each with a documented error.
EDITS = [("p", "-1"), ("p", "9"), ("n", "-5"), ("n", "2147483648"), ("order", "-1"),
         ("order", "x"), ("owner", ""), ("p", None), ("cpts", "1.0  2.0"), ("cpts", ""),
         ("knots", "0.0"), ("knots", "nan nan nan nan nan nan"), ("cpts", None),
         ("knots", "1e400 " * 12), ("ID", "b")]
POINT_EDITS = [("t", "x"), ("t", None), ("val", "nan"), ("val", "1e400"), ("order", "-1"),
               ("order", "2.0"), ("order", "4294967296"), ("order", None), ("ID", "b")]


@given(data=st.data())
def test_hostile_documents_load(folder, data):
    c = Ctx(data)
    if c.pick(True, False):
        cls, edits, obj = P, POINT_EDITS, P(*c.values(2), c.int(0, 9))
    else:
        r = draw_receiver(c)
        if r.kind in ("empty", "sub"):
            return
        cls, edits, obj = T, EDITS, r.t
    name = str(folder / f"edit{next(FILES)}")
    cls.savexml(obj, name, "a")
    tree = etree.parse(name + ".pyzuvo")
    element = tree.getroot()[0]
    for key, value in c.draw(st.lists(st.sampled_from(edits), min_size=1, max_size=2,
                                      unique_by=lambda edit: edit[0])):
        child = element.find(key)
        if key in ("cpts", "knots"):
            if value is None:
                element.remove(child)
            else:
                child.text = value
        elif value is None:
            del element.attrib[key]
        else:
            element.set(key, value)
    tree.write(name + ".pyzuvo")
    try:
        loaded = cls.loadxml(name, "a")
    except (ValueError, TypeError, OverflowError, MemoryError, IndexError, AttributeError):
        return
    assert type(loaded) is cls
    if cls is T:
        check_trajectory(loaded, f"loaded {etree.tostring(element)!r}")
        T.get_knotvector_asarray(loaded), T.get_cpts_asarray(loaded), str(loaded)


@given(data=st.data())
def test_hostile_element_operations(data):
    """_addPyZUVOObject and _updatePyZUVOObject with hostile roots, trees, nodes and IDs."""
    c = Ctx(data)
    obj = c.pick(draw_receiver(c).t, draw_point(c))
    cls = T if isinstance(obj, T) else P
    root = etree.Element("PyZUVOObjectList")
    tree = etree.ElementTree(root)
    ident = c.pick("a", None, 3, StrSub("a"), "\x01")
    snapshot = state if cls is T else point_state
    before = snapshot(obj)
    try:
        if c.pick(True, False):
            cls._addPyZUVOObject(obj, c.pick(root, None, 3, tree, "root"), ident)
        else:
            node = etree.SubElement(root, type(obj).__name__, ID="a")
            if c.pick(True, False):
                etree.SubElement(node, "cpts"), etree.SubElement(node, "knots")
            cls._updatePyZUVOObject(obj, c.pick(tree, None, 3), c.pick(node, None, 3, root),
                                    ident)
    except (ValueError, TypeError, AttributeError, IndexError, NotImplementedError):
        pass
    assert snapshot(obj) == before


# Members exercised by the XML tests above, read by every check (the properties), or class
# plumbing.
ELSEWHERE = {"__doc__", "__module__", "__new__", "_native_table", "loadxml", "savexml",
             "_addPyZUVOObject", "_updatePyZUVOObject", "p", "n", "start", "stop",
             "__vectorcalloffset__"}


@pytest.mark.parametrize("cls, table", [(T, TRAJ), (P, POINT), (B, BASE)])
def test_tables_cover_every_member(cls, table):
    members = set(vars(cls)) - ELSEWHERE
    if cls is T:
        members -= {"order"}
    assert members <= set(table), sorted(members - set(table))

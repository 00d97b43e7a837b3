"""Every curvekit function called with hostile arguments.

One table describes the 43 functions: the kind of each parameter and how to build a call that
is valid. Hypothesis draws such a call and then spoils some of its arguments (NaN and infinite
values, huge and negative ints, wrong element types, empty, two-dimensional, non-contiguous,
read-only and overlapping arrays, knots out of order, lengths one off). Every array is carved
out of a larger buffer filled with guard values. For every call:

- the process survives (the suite also runs under AddressSanitizer and UBSan);
- an exception is one of the types the function documents;
- nothing is written outside the arrays (the guards are intact);
- after an exception every array holds what it held before (except the arrays a function
  documents as written before that exception);
- an output that shares memory with another argument is refused (with ValueError naming both,
  unless another check comes first);
- input-only arrays are never written;
- a call that succeeds on finite, moderate arguments leaves no NaN in any array or result,
  and the knot vectors it writes are in order.
"""

import inspect
import math
from dataclasses import dataclass, field

import numpy as np
import pytest
from hypothesis import given, strategies as st

from pyzuvo import curvekit as ck

# ---- the description table ----

IN, OUT, IO, OUT2, INT, DBL, OPT = "in", "out", "io", "out2", "int", "dbl", "opt"
WRITERS = (OUT, IO, OUT2)

EXC = {"V": ValueError, "T": TypeError, "O": OverflowError, "Z": ZeroDivisionError,
       "M": MemoryError, "A": AssertionError, "L": Exception}


@dataclass
class Fn:
    params: list          # [(name, kind)]
    build: object         # Ctx -> {name: value} of a valid call (optional arguments may be absent)
    raises: str           # letters of EXC beyond conversion errors (V, T, O are always allowed)
    written: dict = field(default_factory=dict)   # exception letter -> arrays it may leave written
    inplace: tuple = ()   # documented pairs that may share memory
    knots: tuple = ()     # outputs that hold a whole knot vector on success


def fn(signature, build, raises="", written=None, inplace=(), knots=()):
    params = [tuple(item.split(":")) for item in signature.split()]
    return Fn(params, build, "VTO" + raises, written or {}, inplace, knots)


class Ctx:
    """Draws the pieces of valid calls: structure from Hypothesis, bulk values from a seeded
    generator."""

    def __init__(self, data):
        self.draw = data.draw
        self.rng = np.random.default_rng(data.draw(st.integers(0, 2**32 - 1), label="seed"))

    def int(self, lo, hi):
        return self.draw(st.integers(lo, max(lo, hi)))

    def pick(self, *options):
        return self.draw(st.sampled_from(options))

    def domain(self):
        a = self.pick(0.0, -1.0, 2.5, -300.0, 1e4)
        return a, a + self.pick(1.0, 2.0, 0.125, 50.0)

    def curve(self, pmin=0, pmax=4, a=None, b=None, breaks=True):
        """(U, P, p): a clamped curve with a few interior knots, some repeated."""
        p = self.int(pmin, pmax)
        if a is None:
            a, b = self.domain()
        count = self.int(0, 4)
        inner = np.unique(np.round(self.rng.uniform(a, b, count), 3))
        inner = inner[(inner > a + 1e-3 * (b - a)) & (inner < b - 1e-3 * (b - a))]
        top = p + 1 if breaks else max(p, 1)
        mults = [self.int(1, max(1, top)) for _ in inner]
        U = np.concatenate([[a] * (p + 1), np.repeat(inner, mults), [b] * (p + 1)])
        P = self.values(len(U) - p - 1)
        return U, P, p

    def values(self, count, scale=10.0):
        return self.rng.uniform(-scale, scale, count)

    def inside(self, U, count, strict=False):
        """Ascending parameters in the domain of U (its ends included unless strict)."""
        a, b = U[0], U[-1]
        x = np.sort(self.rng.uniform(a, b, count))
        if not strict and count >= 2 and self.pick(True, False):
            x[0], x[-1] = a, b
        return x

    def data(self, least=2, most=10):
        """Strictly ascending data parameters; at times time stamps closer together than the
        knot tolerance (1e-4 at 1e5)."""
        a, b = self.domain() if self.pick(True, False) else (1e5, 1e5 + 1e-3)
        count = self.int(least, most)
        if count == 1:
            return np.array([a])
        steps = self.rng.uniform(0.2, 1.0, count - 1)
        x = np.concatenate([[0.0], np.cumsum(steps)])
        return a + (b - a) * x / x[-1]

    def interior_knot(self, U, p):
        inner = U[p + 1:len(U) - p - 1]
        return float(self.pick(*inner)) if len(inner) else float((U[0] + U[-1]) / 2)


def distinct_interior(U, p):
    inner = U[p + 1:len(U) - p - 1]
    return len(np.unique(inner))


def b_eqspaced(c, extra=1):
    xp, p = c.data(1), c.int(0, 4)
    return dict(xp=xp, p=p, U=np.zeros(len(xp) + p + extra))


def b_averaging3(c):
    xp, p = c.data(1), c.int(0, 4)
    k, l = c.int(0, p), c.int(0, p)
    return dict(xp=xp, p=p, k=k, l=l, U=np.zeros(len(xp) + k + l + p + 1))


def b_kevalappr(c):
    xp, p = c.data(1), c.int(0, 4)
    cpts = c.int(p + 1, len(xp) + p)
    return dict(xp=xp, p=p, U=np.zeros(cpts + p + 1))


def b_spans(c, which):
    U, P, p = c.curve()
    u = float(c.inside(U, 1)[0])
    d = dict(u=u, U=U, p=p)
    if which == "span":
        pass
    elif which == "one":
        d["span"] = c.int(0, len(U) - p - 2)
    elif which == "array":
        del d["u"]
        d["C"] = c.inside(U, c.int(0, 5))
        d["span"] = c.int(0, len(U) - p - 2)
    else:
        d["span"] = ck.findspan(p, u, U)
        if which == "N":
            d["N"] = np.zeros(p + 1)
        else:
            d["k"] = c.int(0, p + 1)
            d["nders"] = np.zeros((d["k"] + 1, p + 1))
    return d


def b_eval(c, which):
    U, P, p = c.curve()
    d = dict(U=U, P=P, p=p)
    if which in ("splpev", "dsplpev"):
        d["u"] = float(c.inside(U, 1)[0])
    if which in ("splcev", "dsplcev"):
        d["C"] = c.inside(U, c.int(1, 6))
    if which == "dsplpev":
        d["d"] = c.int(0, p + 1)
        d["CK"] = np.zeros(d["d"] + 1)
    if which == "dsplcev":
        d["r1"] = c.int(0, p + 1)
        d["r2"] = c.int(d["r1"], p + 2)
        d["CK"] = np.zeros((d["r2"] - d["r1"] + 1, len(d["C"])))
    if which == "dsplcpts":
        n = len(P) - 1
        d["d"] = c.int(0, p)
        d["r1"] = c.int(0, n)
        d["r2"] = c.int(d["r1"], n)
        d["PK"] = np.zeros((d["d"] + 1, len(P)))
    if which == "dsplcpts2":
        d["d"] = c.int(0, p)
        d["UK"], d["PK"] = np.zeros(len(U) - 2 * d["d"]), np.zeros(len(P))
    if which == "asplcpts":
        d["d"] = c.int(0, 3)
        d["UK"], d["PK"] = np.zeros(len(U) + 2 * d["d"]), np.zeros(len(P) + d["d"])
    return d


def b_splkins(c):
    U, P, p = c.curve()
    u = c.interior_knot(U, p) if c.pick(True, False) else float(c.inside(U, 1, True)[0])
    span, s = ck.findspanmult(p, u, U)
    r = c.int(1, max(1, p - s))
    return dict(UP=U, P=P, p=p, u=u, r=r, UQ=np.zeros(len(U) + r), Q=np.zeros(len(P) + r))


def b_splkref(c):
    U, P, p = c.curve()
    X = c.inside(U, c.int(1, 4), strict=True)
    return dict(U=U, P=P, p=p, X=X, Ubar=np.zeros(len(U) + len(X)), Q=np.zeros(len(P) + len(X)))


def b_removal(c, which):
    U, P, p = c.curve(breaks=False)
    d = dict(U=U, P=P, p=p)
    if which != "splksrem":
        d["u"] = c.interior_knot(U, p)
    if which in ("splkrem", "splkrem_notol"):
        d["num"] = c.int(1, 3)
    if which in ("splkrem", "splksrem") and c.pick(True, False):
        d["tol"] = c.pick(0.0, 1e-11, 0.5, 100.0)
    return d


def b_degelevc(c):
    U, P, p = c.curve(breaks=False)
    t, s = c.int(1, 2), distinct_interior(U, p)
    return dict(U=U, P=P, p=p, t=t, Uh=np.zeros(len(U) + t * (s + 2)),
                Q=np.zeros(len(P) + t * (s + 1)))


def b_interp(c, which):
    p = c.int(2, 4)
    if which == "cdsplint":
        xp = c.data(4)
        d = dict(xp=xp, fp=c.values(len(xp)), U=np.zeros(len(xp) + 6), P=np.zeros(len(xp) + 2))
    elif which == "gcsplint":
        xp = c.data(p + 1, p + 8)
        U = np.zeros(len(xp) + p + 1)
        ck.averaging(xp, p, U)
        d = dict(xp=xp, fp=c.values(len(xp)), p=p, U=U, P=np.zeros(len(xp)))
    elif which == "gdsplint":
        xp = c.data(max(2, p - 1), p + 8)
        U = np.zeros(len(xp) + p + 3)
        ck.averaging2(xp, p, U)
        d = dict(xp=xp, fp=c.values(len(xp)), p=p, U=U, P=np.zeros(len(xp) + 2))
    else:
        k, l = c.int(0, p - 1), c.int(0, p - 1)
        xp = c.data(max(2, p + 1 - k - l), p + 8)
        U = np.zeros(len(xp) + k + l + p + 1)
        ck.averaging3(xp, p, k, l, U)
        d = dict(xp=xp, fp=c.values(len(xp)), p=p, Ds=c.values(k), De=c.values(l), U=U,
                 P=np.zeros(len(xp) + k + l))
    if which in ("gdsplint", "cdsplint") and c.pick(True, False):
        d["dy"] = (float(c.values(1)[0]), float(c.values(1)[0]))
    return d


def b_approx(c, slopes):
    p = c.int(1, 4)
    least = max(4, p + 1) if slopes else p + 1
    xp = c.data(least + 1, least + 12)
    cpts = c.int(least, len(xp) - 1)
    U = np.zeros(cpts + p + 1)
    ck.kevalappr(xp, p, U)
    d = dict(xp=xp, fp=c.values(len(xp)), p=p, U=U, P=np.zeros(cpts))
    if slopes and c.pick(True, False):
        d["dy"] = (float(c.values(1)[0]), float(c.values(1)[0]))
    return d


def b_splcjoin(c):
    Ul, Pl, p = c.curve()
    Ur, Pr, _ = c.curve(p, p)
    return dict(Ul=Ul, Pl=Pl, Ur=Ur, Pr=Pr, p=p, UK=np.zeros(len(Pl) + len(Pr) + p + 1),
                PK=np.zeros(len(Pl) + len(Pr)))


def b_splcsli(c):
    U, P, p = c.curve(pmin=1)
    u = c.interior_knot(U, p) if c.pick(True, False) else float(c.inside(U, 1, True)[0])
    return dict(U=U, P=P, p=p, u=u, UK=np.zeros(len(U) + p + 1), PK=np.zeros(len(P) + p + 1))


def b_union(c, which):
    U1, P1, p = c.curve()
    U2, P2, _ = c.curve(p, p, U1[0], U1[-1])
    if c.pick(True, False):
        U2, P2 = U1.copy(), c.values(len(P1))
    d = dict(U1=U1, U2=U2, p=p)
    if which == "splcsum":
        mk, nk = ck.knotuniondim(U1, U2, p)
        d.update(P1=P1, P2=P2, mk=mk, nk=nk, UK=np.zeros(mk + 1), PK=np.zeros(nk + 1))
    return d


def b_knotsdegelev(c):
    U, _, p = c.curve(breaks=False)
    return dict(U=U, p=p, Uh=np.zeros(len(U) + distinct_interior(U, p) + 2))


def b_bezier(c, which):
    P = c.values(c.int(1, 6))
    if which == "point":
        return dict(u=c.pick(0.0, 1.0, float(c.rng.uniform())), P=P)
    return dict(C=np.sort(c.rng.uniform(0, 1, c.int(0, 5))), P=P)


def b_getbezmat(c):
    p = c.int(0, 6)
    return dict(p=p, M=np.zeros((p + 1) ** 2))


TABLE = {
    "validknots": fn("p:int U:in", lambda c: (lambda U, P, p: dict(p=p, U=U))(*c.curve())),
    "eqspaced": fn("xp:in p:int U:out", b_eqspaced),
    "averaging": fn("xp:in p:int U:out", b_eqspaced),
    "averaging2": fn("xp:in p:int U:out", lambda c: b_eqspaced(c, 3)),
    "averaging3": fn("xp:in p:int k:int l:int U:out", b_averaging3),
    "averagcpts": fn("U:in p:int C:out",
                     lambda c: (lambda U, P, p: dict(U=U, p=p, C=np.zeros(len(P))))(*c.curve())),
    "findspan": fn("p:int u:dbl U:in", lambda c: b_spans(c, "span")),
    "findspanmult": fn("p:int u:dbl U:in", lambda c: b_spans(c, "span")),
    "bfunpev": fn("u:dbl span:int U:in p:int", lambda c: b_spans(c, "one"), "M"),
    "bfuncev": fn("C:io span:int U:in p:int", lambda c: b_spans(c, "array"), "M"),
    "bfunspev": fn("u:dbl span:int U:in p:int N:out", lambda c: b_spans(c, "N"), "M"),
    "dbfunspev": fn("u:dbl span:int U:in p:int k:int nders:out2",
                    lambda c: b_spans(c, "nders"), "M"),
    "splpev": fn("u:dbl U:in P:in p:int", lambda c: b_eval(c, "splpev"), "M"),
    "splcev": fn("C:io U:in P:in p:int", lambda c: b_eval(c, "splcev"), "M"),
    "dsplpev": fn("u:dbl U:in P:in p:int d:int CK:out", lambda c: b_eval(c, "dsplpev"), "M"),
    "dsplcev": fn("C:in U:in P:in p:int r1:int r2:int CK:out2",
                  lambda c: b_eval(c, "dsplcev"), "M"),
    "dsplcpts": fn("U:in P:in p:int d:int r1:int r2:int PK:out2",
                   lambda c: b_eval(c, "dsplcpts"), "MZ", {"Z": ("PK",)}),
    "dsplcpts2": fn("U:in P:in p:int d:int UK:out PK:out",
                    lambda c: b_eval(c, "dsplcpts2"), "MZ", {"Z": ("PK",)}, knots=("UK",)),
    "asplcpts": fn("U:in P:in p:int d:int UK:out PK:out", lambda c: b_eval(c, "asplcpts"), "M",
                   knots=("UK",)),
    "splkins": fn("UP:in P:in p:int u:dbl r:int UQ:out Q:out", b_splkins, "MZ",
                  {"Z": ("UQ", "Q")}, knots=("UQ",)),
    "splkref": fn("U:in P:in p:int X:in Ubar:out Q:out", b_splkref, "M", knots=("Ubar",)),
    "splkrem": fn("U:io P:io p:int u:dbl num:int tol:opt", lambda c: b_removal(c, "splkrem"),
                  "M"),
    "splksrem": fn("U:io P:io p:int tol:opt", lambda c: b_removal(c, "splksrem"), "M"),
    "splkrem_notol": fn("U:io P:io p:int u:dbl num:int",
                        lambda c: b_removal(c, "splkrem_notol"), "M"),
    "getbndrem": fn("U:in P:in p:int u:dbl", lambda c: b_removal(c, "getbndrem"), "M"),
    "degelevc": fn("U:in P:in p:int t:int Uh:out Q:out", b_degelevc, "MA",
                   {"A": ("Uh", "Q")}, knots=("Uh",)),
    "gcsplint": fn("xp:in fp:in p:int U:in P:out", lambda c: b_interp(c, "gcsplint"), "MAL",
                   {"L": ("P",)}),
    "gdsplint": fn("xp:in fp:in p:int U:in P:out dy:opt", lambda c: b_interp(c, "gdsplint"),
                   "MAL", {"L": ("P",)}),
    "gadsplint": fn("xp:in fp:in p:int Ds:in De:in U:in P:out",
                    lambda c: b_interp(c, "gadsplint"), "MAL", {"L": ("P",)}),
    "cdsplint": fn("xp:in fp:in U:out P:out dy:opt", lambda c: b_interp(c, "cdsplint"), "MAZ"),
    "splcjoin": fn("Ul:in Pl:in Ur:in Pr:in p:int UK:out PK:out", b_splcjoin, "A"),
    "splcsli": fn("U:in P:in p:int u:dbl UK:out PK:out", b_splcsli, "MAZ",
                  {"Z": ("UK", "PK")}),
    "knotuniondim": fn("U1:in U2:in p:int", lambda c: b_union(c, "knotuniondim"), "A"),
    "splcsum": fn("U1:in P1:in U2:in P2:in p:int mk:int UK:out nk:int PK:out",
                  lambda c: b_union(c, "splcsum"), "MA", knots=("UK",)),
    "kevalappr": fn("xp:in p:int U:out", b_kevalappr),
    "gcsplapp": fn("xp:in fp:in p:int U:in P:out", lambda c: b_approx(c, False), "MAL",
                   {"L": ("P",)}),
    "gdsplapp": fn("xp:in fp:in p:int U:in P:out dy:opt", lambda c: b_approx(c, True), "MAL",
                   {"L": ("P",)}),
    "knotsdegelev": fn("U:in p:int Uh:out", b_knotsdegelev),
    "bezpev": fn("u:dbl P:in", lambda c: b_bezier(c, "point"), "M"),
    "bezcev": fn("C:io P:in", lambda c: b_bezier(c, "array"), "M"),
    "bezpev2": fn("u:dbl P:in", lambda c: b_bezier(c, "point"), "M"),
    "bezcev2": fn("C:io P:in", lambda c: b_bezier(c, "array"), "M"),
    "getbezmat": fn("p:int M:out", b_getbezmat),
}

# ---- guarded arrays ----

GUARD = -3.0517578125e-77     # a value no function computes
PAD = 4                       # guard values on each side of an array


class Memory:
    """The buffers behind the float64 arrays of one call, each filled with guard values
    outside the arrays carved from it; `where[name]` is (buffer index, element positions)."""

    def __init__(self):
        self.buffers = []     # [buffer, member mask]
        self.where = {}

    def carve(self, name, values, shape=None, stride=1, readonly=False, order="C"):
        values = np.asarray(values, dtype=float)
        shape = values.shape if shape is None else shape
        flat = values.ravel(order=order)
        count = len(flat)
        buf = np.full(2 * PAD + max(1, count) * stride, GUARD)
        positions = np.arange(PAD, PAD + count * stride, stride)
        buf[positions] = flat
        view = buf[PAD:PAD + count * stride:stride]
        view = view.reshape(shape, order=order)
        self.add(name, buf, positions)
        if readonly:
            view.flags.writeable = False
        return view

    def overlap(self, names, first, second, offset):
        """Two arrays in one buffer, the second starting `offset` values after the first
        (negative: before), so that they share memory."""
        a, b = np.ravel(first), np.ravel(second)
        lo, hi = min(0, offset), max(len(a), offset + len(b))
        buf = np.full(2 * PAD + hi - lo, GUARD)
        pa = np.arange(PAD - lo, PAD - lo + len(a))
        pb = np.arange(PAD - lo + offset, PAD - lo + offset + len(b))
        buf[pb] = b
        buf[pa] = a
        self.add(names, buf, [pa, pb])
        return (buf[pa[0]:pa[-1] + 1].reshape(np.shape(first)),
                buf[pb[0]:pb[-1] + 1].reshape(np.shape(second)))

    def add(self, names, buf, positions):
        mask = np.zeros(len(buf), bool)
        index = len(self.buffers)
        if isinstance(names, str):
            names, positions = [names], [positions]
        for name, pos in zip(names, positions):
            mask[pos] = True
            self.where[name] = (index, pos)
        self.buffers.append((buf, mask))

    def snapshot(self):
        return [buf.copy() for buf, _ in self.buffers]

    def changed(self, name, before):
        index, pos = self.where[name]
        return not np.array_equal(bits(self.buffers[index][0][pos]), bits(before[index][pos]))


def bits(a):
    return np.ascontiguousarray(a).view(np.int64)


# ---- hostile variations ----

VALUE_SPOILS = ("nan", "inf", "huge", "reverse", "swap", "equal", "nudge", "one")
# Spoiled values reach deeper than refused forms: drawn twice as often.
ARRAY_SPOILS = VALUE_SPOILS * 2 + ("shorter", "longer", "empty", "dtype", "ndim", "noncontig",
                                   "readonly", "none", "list")
INT_SPOILS = [-1, 1, "zero", "neg", "max", "min", "over", "under", "float", "nanf", "str",
              "none", "bool"]
DBL_SPOILS = ["nan", "inf", "-inf", "huge", "lo", "hi", "below", "above", "str", "none"]
DY_SPOILS = [(math.nan, 0.0), (math.inf, -math.inf), (1e300, -1e300), (1.0,), [0.0, 0.0],
             "ab", (None, 1.0), (1.0, 2.0, 3.0)]
TOL_SPOILS = [math.nan, -1.0, math.inf, -math.inf, 1e300, "x", None]


def spoil_values(c, a, how):
    a = np.array(a, dtype=float)
    if a.size == 0:
        return a
    flat = a.reshape(-1)
    i = c.int(0, flat.size - 1)
    if how == "nan":
        flat[i] = math.nan
    elif how == "inf":
        flat[i] = c.pick(math.inf, -math.inf)
    elif how == "huge":
        flat[i] = c.pick(1e300, -1e300, 1.7e308)
    elif how == "reverse":
        flat[:] = flat[::-1].copy()
    elif how == "swap" and flat.size > 1:
        j = min(i + 1, flat.size - 1) if i + 1 < flat.size else i - 1
        flat[i], flat[j] = flat[j], flat[i]
    elif how == "equal":
        flat[:] = flat[i]
    elif how == "nudge":
        flat[i] += c.pick(1e-12, -1e-12, 1e-9, -1e-6)
    elif how == "one":
        flat[i] = c.pick(0.0, 1.0, -1.0)
    return a


def spoil_int(c, v, how):
    if isinstance(how, int) and not isinstance(how, bool):
        return v + how
    return {"zero": 0, "neg": -c.int(2, 9), "max": 2**31 - 1, "min": -2**31, "over": 2**31,
            "under": -2**31 - 1, "float": v + 0.9, "nanf": math.nan, "str": "1",
            "none": None, "bool": True}[how]


def spoil_double(args, how):
    """NaN, infinities, or a value at or just outside the ends of the knot vector."""
    knots = [a for k, a in args.items() if k in ("U", "UP") and isinstance(a, np.ndarray)
             and a.size]
    lo, hi = (float(knots[0][0]), float(knots[0][-1])) if knots else (0.0, 1.0)
    return {"nan": math.nan, "inf": math.inf, "-inf": -math.inf, "huge": 1e300, "lo": lo,
            "hi": hi, "below": lo - 1e-6, "above": hi + 1e-6, "str": "x", "none": None}[how]


@dataclass
class Call:
    args: dict            # name -> value as passed
    kinds: dict           # name -> kind
    memory: Memory
    finite: bool          # every number is finite and moderate
    sized: bool           # every int and every array size as in the valid call
    overlap: tuple = ()   # two arrays that share memory on purpose


def make_call(name, data):
    row = TABLE[name]
    c = Ctx(data)
    kinds = dict(row.params)
    names = list(kinds)
    args = {k: v for k, v in row.build(c).items() if v is not None}
    arrays = [k for k in names if kinds[k] in (IN, OUT, IO, OUT2) and k in args]
    for k in arrays:
        if kinds[k] in (OUT, OUT2):    # finite old contents
            args[k] = c.values(np.size(args[k])).reshape(np.shape(args[k]))

    # Spoil a few arguments, arrays more often (none at times: the valid call must behave
    # too); or make every input one value (a domain of length zero, equal abscissae).
    victims = c.draw(st.lists(st.sampled_from(names + arrays), max_size=3, unique=True),
                     label="spoil")
    forms = dict.fromkeys(arrays, "plain")
    if c.int(0, 7) == 0:
        value = float(c.pick(*np.ravel(args[arrays[0]]))) if np.size(args[arrays[0]]) else 0.0
        for k in names:
            if kinds[k] == DBL and k in args:
                args[k] = value
            elif kinds[k] in (IN, IO) and k in args:
                args[k] = np.full(np.shape(args[k]), value)
    sized = not any(kinds[k] == INT for k in victims)
    for k in victims:
        kind = kinds[k]
        if kind == OPT:
            args[k] = c.pick(*(DY_SPOILS if k == "dy" else TOL_SPOILS))
        elif k not in args:
            continue
        elif kind == INT:
            args[k] = spoil_int(c, args[k], c.pick(*INT_SPOILS))
        elif kind in (IN, OUT, IO, OUT2):
            forms[k] = how = c.pick(*ARRAY_SPOILS)
            v = args[k]
            if how in VALUE_SPOILS:
                args[k] = spoil_values(c, v, how)
            elif how == "shorter":
                args[k] = v[:-1]
            elif how == "longer":
                args[k] = np.concatenate([v, v[-1:] if len(v) else np.zeros((1,) + v.shape[1:])])
            elif how == "empty":
                args[k] = v[:0]
            sized &= how in VALUE_SPOILS or how in ("readonly", "noncontig")
    for k in victims:    # once the knots are spoiled: values at and beyond their ends
        if kinds[k] == DBL:
            args[k] = spoil_double(args, c.pick(*DBL_SPOILS))

    # Two arrays, one of them written, in one piece of memory.
    overlap = ()
    shareable = [k for k in arrays if forms[k] in VALUE_SPOILS + ("plain",) and np.size(args[k])]
    if len(shareable) >= 2 and c.int(0, 3) == 0:
        first, second = c.draw(st.permutations(shareable))[:2]
        if kinds[first] in WRITERS or kinds[second] in WRITERS:
            overlap = (first, second)
            a, b = (np.asarray(args[k], dtype=float) for k in overlap)
            offset = c.int(-(b.size - 1), a.size - 1)
    memory = Memory()
    if overlap:
        args[first], args[second] = memory.overlap(overlap, a, b, offset)

    # The other arrays into guarded memory, in the form drawn for them.
    for k in arrays:
        if k in overlap:
            continue
        v, how = args[k], forms[k]
        if how == "dtype":
            args[k] = np.asarray(v).astype(c.pick(np.float32, np.int64, np.complex128, ">f8"))
        elif how == "ndim":
            args[k] = memory.carve(k, v, shape=(1,) + v.shape if v.ndim == 1 else (v.size,))
        elif how == "noncontig":
            args[k] = memory.carve(k, v, order="F") if v.ndim == 2 else \
                memory.carve(k, v, stride=2)
        elif how == "readonly":
            args[k] = memory.carve(k, v, readonly=True)
        elif how == "none":
            args[k] = None
        elif how == "list":
            args[k] = v.tolist()
        else:
            args[k] = memory.carve(k, v)

    def moderate(v):
        if isinstance(v, (int, float)) and not isinstance(v, bool):
            return math.isfinite(v) and abs(v) < 1e6
        if isinstance(v, np.ndarray):
            return v.dtype != float or not v.size or bool(np.all(np.abs(v) < 1e6))
        return True

    finite = all(moderate(v) for v in args.values()) and not any(
        kinds[k] == OPT for k in victims)
    return Call(args, kinds, memory, finite, sized, overlap)


# ---- the checks ----

def run_call(name, call):
    row = TABLE[name]
    memory = call.memory
    before = memory.snapshot()
    others = {k: np.array(v, copy=True) for k, v in call.args.items()
              if isinstance(v, np.ndarray) and k not in memory.where}
    error, result = None, None
    try:
        result = getattr(ck, name)(**call.args)
    except Exception as exc:   # noqa: BLE001 - the type is checked below
        error = exc
    where = f"{name}({describe(call)})"
    # Nothing written outside the arrays, nor into an array that could not be converted.
    for (buf, mask), old in zip(memory.buffers, before):
        assert np.array_equal(bits(buf[~mask]), bits(old[~mask])), \
            f"wrote outside the arrays (guard values changed): {where}"
    for k, old in others.items():
        assert np.array_equal(call.args[k], old, equal_nan=old.dtype.kind in "fc"), \
            f"changed the unconverted array {k!r}: {where}"
    if call.overlap and not any(set(call.overlap) == set(pair) for pair in row.inplace):
        # Refused: by the ValueError that names both, or by a check that came first.
        first, second = call.overlap
        assert error is not None, f"overlap not refused ({first!r}, {second!r}): {where}"
    if error is not None:
        letter = next((x for x in row.raises if type(error) is EXC[x]), None)
        assert letter is not None, f"undocumented exception {error!r}: {where}"
        may = row.written.get(letter, ())
        for k in memory.where:
            if k not in may and not (set(call.overlap) & set(may) and k in call.overlap):
                assert not memory.changed(k, before), \
                    f"raised {type(error).__name__} after writing {k!r} ({error}): {where}"
        return
    # Success: inputs only read, and no NaN from finite input.
    for k in memory.where:
        if call.kinds[k] == IN and k not in call.overlap:
            assert not memory.changed(k, before), f"wrote its input {k!r}: {where}"
    if call.finite:
        values = [np.ravel(result)] if isinstance(result, float) else []
        values += [buf[mask] for buf, mask in memory.buffers]
        for v in values:
            assert not np.any(np.isnan(v)), f"NaN from finite input, reported as success: {where}"
        # A knot vector written whole (every size as the valid call had it) is in order,
        # within the knot tolerance.
        for k in row.knots if call.sized else ():
            out = np.asarray(call.args[k])
            a, b = out[:-1], out[1:]
            tol = np.maximum(1e-9 * np.maximum(np.abs(a), np.abs(b)), 1e-13)
            assert np.all(b >= a - tol), f"knot vector {k!r} out of order: {where}"


def describe(call):
    parts = []
    for k, v in call.args.items():
        if isinstance(v, np.ndarray):
            flags = "" if v.flags.c_contiguous else " noncontig"
            flags += "" if v.flags.writeable else " readonly"
            parts.append(f"{k}=array({np.array2string(v, precision=17, separator=', ')}, "
                         f"{v.dtype}{flags})")
        else:
            parts.append(f"{k}={v!r}")
    if call.overlap:
        parts.append(f"<{call.overlap[0]} overlaps {call.overlap[1]}>")
    return ", ".join(parts)


def test_table_covers_every_function():
    assert list(TABLE) == ck.__all__
    for name, row in TABLE.items():
        assert [k for k, _ in row.params] == list(inspect.signature(getattr(ck, name)).parameters)


@pytest.mark.parametrize("name", list(TABLE))
@given(data=st.data())
def test_hostile_arguments(name, data):
    run_call(name, make_call(name, data))

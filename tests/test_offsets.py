"""Translation invariance: the same data at offsets 0, 1e5 and 1.7e9 s, sampled at 1 Hz to
20 kHz, give the same results shifted, to the rounding of the offset, for every operation.
SciPy's BSpline on the shifted knots (exact: U - T, U beside T) is the oracle of every
derivative order."""

import functools
import math

import numpy as np
import pytest
from hypothesis import Phase, given, settings, strategies as st
from scipy.interpolate import BSpline, make_interp_spline

from pyzuvo import trajforge as tf, trajops as to
from splines import EPS, knot_tol, left_limit

OFFSETS = [1e5, 1.7e9]          # compared with the same data at offset 0
RATES = [1.0, 100.0, 1e3, 2e4]  # Hz
# Without the explain phase: its line tracing of a failing example over curves of 1e5 stamps
# takes gigabytes, enough to end the run.
EXAMPLES = settings(max_examples=25, deadline=None,
                    phases=[phase for phase in Phase if phase is not Phase.explain])


def knots(t):
    return t.get_knotvector_asarray().copy()


def cpts(t):
    return t.get_cpts_asarray().copy()


def ulp(T):
    return float(np.spacing(abs(T)))


@functools.lru_cache(maxsize=None)
def stamps(T, rate):
    """(x, s, f): stamps at `rate` from the offset T on, the same stamps less T (exact), and the
    data. The domain spans four knot tolerances of T at least, so that cuts have room."""
    count = max(40, math.ceil(4e-9 * T * rate) + 2)
    k = np.arange(count)
    x = T + k / rate
    f = np.sin(0.3 * k) + 0.5 * np.cos(0.071 * k)
    return x, x - T, f


class Pair:
    """The curve fitted at offset T (tT) and the same curve at offset 0 (t0, on the knots less
    T, exact), with SciPy's BSpline on the shifted knots (S) and the bounds of its orders."""

    def __init__(self, T, rate, tT):
        self.T, self.rate, self.tT, self.p = T, rate, tT, tT.p
        U, P = knots(tT), cpts(tT)
        self.t0 = tf.bspltraj(U - T, P, tT.p, tT.order)
        self.S = BSpline(U - T, P, tT.p)
        self.K = np.unique(U - T)

    @functools.cached_property
    def bounds(self):
        """max |S^(nu)| over the domain (from the control points of the derivative), nu = 0..p+1."""
        b = [np.abs(self.S.derivative(nu).c).max() if nu else np.abs(self.S.c).max()
             for nu in range(self.p + 1)]
        return b + [0.0, 0.0]

    def tol(self, nu):
        """What order nu may miss: its rounding, and a parameter rounded to an ulp of T."""
        return 1e-12 * 4 ** nu * self.bounds[nu] + 8 * ulp(self.T) * self.bounds[nu + 1]

    def band(self, v):
        """The rounding beside the knot v (offset 0), wide enough for both offsets."""
        i = int(np.searchsorted(self.K, v))
        widths = [self.K[j + 1] - self.K[j] for j in (i - 1, i) if 0 <= j < len(self.K) - 1]
        return max(8 * ulp(self.T + v), 2e-6 * min(widths))

    def near_knot(self, s, below_only=True):
        """The inner knot within rounding of s (above s, or either side), else None."""
        inner = self.K[1:-1]
        if not len(inner):
            return None
        if below_only:
            i = int(np.searchsorted(inner, s, side="right"))
            cands = inner[i:i + 1]
        else:
            i = int(np.searchsorted(inner, s))
            cands = inner[max(i - 1, 0):i + 1]
        for v in cands:
            if abs(v - s) <= self.band(v) and (v != s or not below_only):
                return float(v)
        return None

    def point(self, span, frac):
        """A parameter at offset T in the span drawn (span, frac in [0, 1]), and s = x - T."""
        U = knots(self.tT)
        inner = np.unique(U)
        i = min(int(span * (len(inner) - 1)), len(inner) - 2)
        x = float(inner[i] + frac * (inner[i + 1] - inner[i]))
        if frac < 0:    # one ulp below the next knot
            x = float(np.nextafter(inner[i + 1], -np.inf))
        return x, x - self.T


@functools.lru_cache(maxsize=None)
def pair(T, rate, p):
    x, _, f = stamps(T, rate)
    return Pair(T, rate, tf.fromdata(x, f, p, 0))


def assert_evaluates(r, S, nus, xs, tol, shift, near=lambda s: None, where=""):
    """r at xs (offset) takes SciPy's S at xs - shift, every order in nus; where near(s) gives a
    knot within rounding above s, the side after it is accepted too (an order that jumps).
    r is a trajectory or a function of (xs, nu)."""
    xs = np.asarray(xs, dtype=float)
    ss = xs - shift
    for nu in nus:
        got = r(xs, nu)
        for x, s, g in zip(xs, ss, got):
            want = S(s, nu)
            ok = abs(g - want) <= tol(nu)
            v = near(s)
            if not ok and v is not None:
                ok = abs(g - S(v, nu)) <= tol(nu)
            assert ok, f"{where}: order {nu} at {x!r} (s={s!r}): {g!r}, SciPy {want!r}, tol {tol(nu)!r}"


def assert_shifted_knots(rT, r0, T, ulps=4, where=""):
    KT, K0 = knots(rT), knots(r0)
    assert len(KT) == len(K0), where
    assert np.abs((KT - T) - K0).max() <= ulps * ulp(T), where


def assert_same_cpts(rT, r0, rel=1e-12, where=""):
    PT, P0 = cpts(rT), cpts(r0)
    assert len(PT) == len(P0), where
    np.testing.assert_allclose(PT, P0, rtol=0, atol=rel * max(np.abs(P0).max(), 1e-300),
                               err_msg=where)


offsets = st.sampled_from(OFFSETS)
rates = st.sampled_from(RATES)
fractions = st.one_of(st.floats(0, 1), st.sampled_from([0.0, 1e-9, 0.5, 1 - 1e-7, -1.0]))
places = st.lists(st.tuples(st.floats(0, 1), fractions), min_size=1, max_size=6)


# ---- evaluation ----

@EXAMPLES
@given(T=offsets, rate=rates, p=st.integers(1, 5), where=places)
def test_evaluation_of_every_order_is_scipys_on_the_shifted_knots(T, rate, p, where):
    c = pair(T, rate, p)
    pts = sorted({c.point(*w) for w in where})
    xs, ss = np.array([x for x, _ in pts]), np.array([s for _, s in pts])
    xs, ss = np.r_[c.tT.start, xs, c.tT.stop], np.r_[c.t0.start, ss, c.t0.stop]
    xs, keep = np.unique(xs, return_index=True)
    ss = ss[keep]
    near = c.near_knot
    for t, shift, tag in ((c.tT, T, "offset"), (c.t0, 0.0, "zero")):
        pts = xs if shift else ss
        forms = {"array": lambda xs, nu: t(xs, nu),
                 "reversed": lambda xs, nu: t(xs[::-1], nu)[::-1],
                 "scalar": lambda xs, nu: [t(float(x), nu) if nu else t(float(x)) for x in xs],
                 "dpeval": lambda xs, nu: [t.dpeval(float(x), nu) for x in xs]}
        for name, form in forms.items():
            assert_evaluates(form, c.S, range(p + 2), pts, c.tol, shift, near, f"{tag} {name}")
    # the offset and the zero curve agree shifted
    for nu in range(p + 1):
        d = np.abs(c.tT(xs, nu) - c.t0(ss, nu))
        near_any = np.array([near(s) is not None for s in ss])
        assert (d[~near_any] <= 2 * c.tol(nu)).all(), nu


@EXAMPLES
@given(T=offsets, rate=rates, p=st.integers(1, 5), nu=st.integers(1, 5), where=places)
def test_derivative_and_antiderivative_are_scipys(T, rate, p, nu, where):
    c = pair(T, rate, p)
    xs = np.unique([c.point(*w)[0] for w in where])
    nu = min(nu, p)
    dT, d0 = c.tT.derivative(nu), c.t0.derivative(nu)
    assert_shifted_knots(dT, d0, T, 0)
    assert_same_cpts(dT, d0, 1e-13)
    D = c.S.derivative(nu)
    tol = lambda k: c.tol(k + nu)   # noqa: E731
    assert_evaluates(dT, D, range(p - nu + 1), xs, tol, T, c.near_knot, "derivative")
    # (a velocity: the antiderivative of a position would have a negative order)
    aT, a0 = (tf.bspltraj(knots(t), cpts(t), p, 1).antiderivative() for t in (c.tT, c.t0))
    assert_shifted_knots(aT, a0, T, 0)
    assert_same_cpts(aT, a0, 1e-12)
    A = c.S.antiderivative()
    L = c.t0.stop
    atol = lambda k: (c.tol(k - 1) if k else 1e-12 * c.bounds[0] * L  # noqa: E731
                      + 8 * ulp(T) * c.bounds[0])
    assert_evaluates(aT, A, range(p + 2), np.unique(np.r_[c.tT.start, xs, c.tT.stop]), atol, T,
                     c.near_knot, "antiderivative")
    assert aT(aT.start) == 0.0


# ---- fits ----

def fits(x, f, p, rate):
    """(name, make, bc) of every data factory of degree p (SciPy's bc_type of its ends)."""
    dy = (0.5 * rate, -0.25 * rate)
    out = [("fromdata", lambda: tf.fromdata(x, f, p, 0), None)]
    if p >= 2:
        out.append(("fromdata slopes", lambda: tf.fromdata(x, f, p, 0, True, dy),
                    ([(1, dy[0])], [(1, dy[1])])))
        ds = [0.3 * rate ** r for r in range(1, p)]
        de = [-0.2 * rate ** r for r in range(1, p)]
        a, b = (p - 1 + 1) // 2, (p - 1) // 2
        Ds, De = np.array(ds[:a]), np.array(de[:b])
        out.append(("fromdatawaed", lambda: tf.fromdatawaed(x, f, p, 0, Ds, De),
                    (list(enumerate(Ds, 1)) or None, list(enumerate(De, 1)) or None)))
    if p == 3:
        out.append(("fromdatatdma", lambda: tf.fromdatatdma(x, f, 0, dy),
                    ([(1, dy[0])], [(1, dy[1])])))
    return out


def outcome(make):
    try:
        return make(), None
    except Exception as e:      # a refusal: the same at both offsets
        return None, type(e)


@pytest.mark.parametrize("T", OFFSETS)
@pytest.mark.parametrize("rate", RATES)
@pytest.mark.parametrize("p", [1, 2, 3, 4, 5])
def test_fits_through_the_same_data_at_every_offset(T, rate, p):
    x, s, f = stamps(T, rate)
    mid = (x[1:] + x[:-1]) / 2
    for (name, makeT, bc), (_, make0, _) in zip(fits(x, f, p, rate), fits(s, f, p, rate)):
        (rT, eT), (r0, e0) = outcome(makeT), outcome(make0)
        assert eT == e0, name
        if rT is None:
            continue
        assert_shifted_knots(rT, r0, T, 4, name)
        assert (rT.start, rT.stop) == (x[0], x[-1]) and (r0.start, r0.stop) == (s[0], s[-1])
        for r, xx in ((rT, x), (r0, s)):
            np.testing.assert_allclose(r(xx), f, rtol=0, atol=1e-9, err_msg=name)
        # SciPy on the shifted knots of the offset fit, through the exact shifted stamps
        ref = make_interp_spline(s, f, k=p, t=knots(rT) - T, bc_type=bc)
        scale = np.abs(ref.c).max()
        np.testing.assert_allclose(cpts(rT), ref.c, rtol=0, atol=1e-10 * scale, err_msg=name)
        c = Pair(T, rate, rT)
        # the zero fit lies on knots a few ulps of T away: the same curve to that rounding
        for nu in range(p):
            d = np.abs(rT(mid, nu) - r0(mid - T, nu)).max()
            assert d <= 1e-10 * c.bounds[nu] + 64 * ulp(T) * c.bounds[nu + 1], (name, nu, d)


# ---- cuts and joins ----

@EXAMPLES
@given(T=offsets, rate=rates, p=st.integers(1, 5), at=st.floats(0, 1),
       nudge=st.sampled_from([None, 0, 1, -1, 3, -3, "band", "-band"]))
def test_cut_pieces_end_on_the_curves_sides_and_join_back(T, rate, p, at, nudge):
    """A cut drawn in the domain (more than a knot tolerance of T from its ends), or on, a few
    ulps beside or half a rounding band beside a knot."""
    c = pair(T, rate, p)
    tol_T = knot_tol(c.tT.start, c.tT.stop)
    lo, hi = c.tT.start + 1.05 * tol_T, c.tT.stop - 1.05 * tol_T
    x = lo + at * (hi - lo)
    if nudge is not None:
        U = knots(c.tT)
        inner = U[(U > lo) & (U < hi) & (U > U[0]) & (U < U[-1])]
        if not len(inner):
            return
        x = float(inner[np.argmin(np.abs(inner - x))])
        v = x - T
        if isinstance(nudge, int):
            for _ in range(abs(nudge)):
                x = float(np.nextafter(x, np.inf if nudge > 0 else -np.inf))
        else:
            d = 0.5 * c.band(v) * (1 if nudge == "band" else -1)
            x = float(T + (v + d)) if T + (v + d) != x else x
    s = x - T
    v = c.near_knot(s, below_only=False)    # the knot a cut within rounding may move to
    # A cut moved onto v, written as c, stretches the spans beside it by |s - v|; a piece's
    # derivatives carry the rounding of its control points over its narrowest span d (one far
    # shorter than the curve's makes the high orders ill-conditioned).
    moved = abs(s - v) if v is not None else 0.0

    def tol(nu, d=np.inf):
        w = np.diff(c.K).min()
        return (2 * c.tol(nu) + moved * c.bounds[nu + 1] + 4 * p ** nu * moved / w * c.bounds[nu]
                + 16 * EPS * c.bounds[0] * (2 * p / d) ** nu)

    results = {}
    for t, cut, shift in ((c.tT, x, T), (c.t0, s, 0.0)):
        left, right = to.trajsli(t, cut)
        assert left.stop == right.start == cut
        assert (left.start, right.stop) == (t.start, t.stop)
        results[shift] = left, right
        d_l, d_r = (np.diff(np.unique(knots(piece))).min() for piece in (left, right))
        for nu in range(p + 1):
            got_l, got_r = left(cut, nu), right(cut, nu)
            want_l = [left_limit(c.S, s, nu)] + ([left_limit(c.S, v, nu)] if v is not None else [])
            want_r = [c.S(s, nu)] + ([c.S(v, nu)] if v is not None else [])
            assert min(abs(got_l - w) for w in want_l) <= tol(nu, d_l), ("left", shift, nu, got_l, want_l)
            assert min(abs(got_r - w) for w in want_r) <= tol(nu, d_r), ("right", shift, nu, got_r, want_r)
            ends = (left(left.start, nu), c.S(0.0, nu), right(right.stop, nu),
                    left_limit(c.S, c.S.t[-1], nu))
            assert abs(ends[0] - ends[1]) <= tol(nu, d_l), ("start", shift, nu, ends)
            assert abs(ends[2] - ends[3]) <= tol(nu, d_r), ("stop", shift, nu, ends)
        # inside the pieces (beyond their end spans) and joined again: the curve
        ys = np.linspace(t.start, t.stop, 97)
        ys = ys[(ys < cut - d_l) | (ys > cut + d_r)]
        near = lambda q: v if v is not None and abs(q - s) <= c.band(v) else c.near_knot(q)  # noqa: E731
        for piece, y, d, tag in ((left, ys[ys < cut], d_l, "left"),
                                 (right, ys[ys > cut], d_r, "right")):
            if len(y):
                assert_evaluates(piece, c.S, range(p + 1), y, lambda nu: tol(nu, d), shift,
                                 near, tag)
        j = to.join(left, right)
        assert (j.start, j.stop) == (t.start, t.stop)
        assert_evaluates(j, c.S, range(p + 1), ys, lambda nu: tol(nu, min(d_l, d_r)), shift,
                         near, "join")
    if v is None or abs(v - s) > 2 * c.band(v):    # where both offsets cut at the same place
        for a, b in zip(results[T], results[0.0]):
            assert_shifted_knots(a, b, T, 4, "piece")
            assert_same_cpts(a, b, 1e-9)


# ---- knot operations ----

@EXAMPLES
@given(T=offsets, rate=rates, p=st.integers(1, 5), where=places, r=st.integers(1, 5),
       k=st.integers(1, 2))
def test_knot_operations_keep_the_curve_at_every_offset(T, rate, p, where, r, k):
    c = pair(T, rate, p)
    # new knots beyond rounding of the old ones at every offset (a few ulps of 1.7e9 are 3 %
    # of a span at 20 kHz), where both offsets insert them as they are
    pts = sorted({c.point(a, min(max(b, 0.1), 0.9))[0] for a, b in where})
    X = np.array(pts)
    u = pts[0]
    results = []
    for t, shift in ((c.tT, T), (c.t0, 0.0)):
        ins = t.knotins(u - T + shift, min(r, p))
        ref = t.knotref(X - T + shift)
        back = ref.knotsrem(1e-9)       # what was inserted comes out again
        one = ref.knotrem(u - T + shift, 1, 1e-9)
        results.append((ins, ref, back, one, t.degelev(k)))
    for (a, b), name in zip(zip(*results), ("knotins", "knotref", "knotsrem", "knotrem", "degelev")):
        assert (a.n, a.p) == (b.n, b.p), name
        assert_shifted_knots(a, b, T, 4, name)
        assert_same_cpts(a, b, 1e-9, name)
        ys = np.linspace(a.start, a.stop, 61)
        d = np.diff(np.unique(knots(b))).min()   # a new knot close to an old one: ill-conditioned
        assert_evaluates(a, c.S, range(p + 1), ys,
                         lambda nu: 4 * c.tol(nu) + 16 * EPS * c.bounds[0] * (2 * p / d) ** nu,
                         T, c.near_knot, name)
    assert results[0][2].n == c.tT.n and results[0][3].n == c.tT.n + len(X) - 1


@settings(max_examples=12, deadline=None,
          phases=[phase for phase in Phase if phase is not Phase.explain])
@given(T=offsets, rate=rates, p=st.integers(1, 5), tol=st.sampled_from([1e-6, 1e-3, 1e-1]))
def test_removal_removes_the_same_knots_at_every_offset(T, rate, p, tol):
    c = pair(T, rate, p)
    rT, r0 = c.tT.knotsrem(tol), c.t0.knotsrem(tol)
    assert rT.n == r0.n
    assert_shifted_knots(rT, r0, T, 4)
    ys = np.linspace(c.t0.start, c.t0.stop, 301)
    assert np.abs(r0(ys) - c.S(ys)).max() <= (c.t0.n - r0.n) * tol + 1e-12
    assert np.abs(rT(ys + T) - r0(ys)).max() <= 1e-9 * tol + 8 * ulp(T) * c.bounds[1]


# ---- transforms and sums ----

@EXAMPLES
@given(T=offsets, rate=rates, p=st.integers(1, 5), a=st.floats(-1, 1), k=st.sampled_from([0.5, 2.0, 3.7]))
def test_transforms_and_sums_move_the_curve_alike(T, rate, p, a, k):
    c = pair(T, rate, p)
    L = c.t0.stop
    d = a * L
    U = knots(c.tT)
    V = np.r_[U[:p + 1], np.unique((U[p:-p - 1][1:] + U[p + 1:-p][:-1]) / 2)[::3], U[-p - 1:]]
    Q = np.cos(np.arange(len(V) - p - 1))
    zT = tf.bspltraj(V, Q, p, 0)
    z0 = tf.bspltraj(V - T, Q, p, 0)
    Z = BSpline(V - T, Q, p)
    ys = np.linspace(0.0, L, 73)
    out = {}
    for t, z, shift in ((c.tT, zT, T), (c.t0, z0, 0.0)):
        out[shift] = dict(rshift=to.rshift(t, d), ashift=to.ashift(t, shift + d),
                          hscale=to.hscale(t, k), adapt=to.adapt(t, shift + d, shift + d + k * L),
                          mirror=to.mirror(t), sum=t + z, add=to.add(t, z))
        ad = out[shift]["adapt"]
        assert (ad.start, ad.stop) == (shift + d, shift + d + k * L)     # exactly there
        assert out[shift]["ashift"].start == shift + d
    for name in out[T]:
        a_, b_ = out[T][name], out[0.0][name]
        assert_shifted_knots(a_, b_, T, 8, name)
        assert_same_cpts(a_, b_, 1e-9, name)
    # (the knots of hscale, adapt, mirror and the sums are rounded at the offset: the orders
    # above the first are as ill-conditioned as the rounding of a knot to an ulp of T against
    # a span makes them; the knots and control points are compared above)
    tol = lambda nu: 4 * c.tol(nu) * max(1.0, 1 / k) ** (nu + 1)   # noqa: E731
    for nu in range(min(p, 2)):
        for name, r, where, want in (
                ("rshift", out[T]["rshift"], T + d + ys, c.S(ys, nu)),
                ("hscale", out[T]["hscale"], T + k * ys, c.S(ys, nu) / k ** nu),
                ("mirror", out[T]["mirror"], T + 2 * L - ys, (-1) ** nu * c.S(ys, nu)),
                ("sum", out[T]["sum"], T + ys, c.S(ys, nu) + Z(ys, nu)),
                ("add", out[T]["add"], T + ys, c.S(ys, nu) + Z(ys, nu))):
            atol = tol(nu) + (1e-12 + 8 * ulp(T) * 10 * rate) * (10 * rate) ** nu
            # (the sum of the offset and the place rounds apart from the image's domain end)
            where = np.clip(where, r.start, r.stop)
            np.testing.assert_allclose(r(where, nu), want, rtol=0, atol=atol, err_msg=name)


# ---- point conditions ----

@EXAMPLES
@given(T=offsets, rate=rates, p=st.integers(1, 5), where=st.tuples(st.floats(0, 1), st.floats(0.05, 0.95)),
       rel=st.integers(-1, 5), val=st.floats(-3, 3))
def test_point_conditions_at_every_offset(T, rate, p, where, rel, val):
    c = pair(T, rate, p)
    rel = min(rel, p - 1)
    x, s = c.point(*where)
    vt = tf.bspltraj(knots(c.tT), cpts(c.tT), p, 1)     # a velocity: order 0 is its integral
    v0 = tf.bspltraj(knots(c.t0), cpts(c.t0), p, 1)
    res = {}
    for t, u in ((vt, x), (v0, s)):
        tr = to.setValueTr(t, (u, val, 1 + max(rel, 0)))
        am = to.setValueAm(t, (u, val, 1 + rel))
        res[u] = tr, am
        old = c.S(s, max(rel, 0))
        if rel <= 0:
            assert tr(u) == pytest.approx(val, abs=4 * c.tol(0) + 1e-12 * abs(val))
        np.testing.assert_allclose(cpts(tr), c.S.c + (val - old), rtol=0, atol=4 * c.tol(max(rel, 0)) + 1e-12 * abs(val))
        old = c.S.antiderivative()(s) if rel < 0 else c.S(s, rel)
        np.testing.assert_allclose(cpts(am), c.S.c * (val / old), rtol=1e-9)
    for a, b in zip(res[x], res[s]):
        assert_shifted_knots(a, b, T, 0)
        assert_same_cpts(a, b, 1e-9)

"""Values near knots are the curve's own: a parameter within the knot tolerance of a knot is
evaluated in the piece that holds it (only an order that jumps at the knot takes the value just
after it), on realistic time stamps (seconds of a day, since boot, since the epoch)."""

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st
from scipy.interpolate import BSpline, make_interp_spline, make_lsq_spline

from pyzuvo import curvekit as ck, trajforge as tf, trajops as to
from splines import read_in_order, tolerance_knots

STAMPS = [(1e4, 0.1), (1e5, 0.01), (1e6, 0.01), (3600.0, 1e-5), (1.7e9, 2.0)]


def interpolant(off, h, count=60, p=3):
    x = off + np.arange(count) * h
    return tf.fromdata(x, np.sin(np.arange(count) * 0.3), p, 0)


def near_knots(U, rng, count=40):
    """Each interior knot, an ulp and half and one tolerance either side, and drawn points."""
    k = np.unique(U)[1:-1]
    tol = 1e-9 * np.abs(k)
    x = np.concatenate([k, np.nextafter(k, -np.inf), np.nextafter(k, np.inf), k - tol / 2,
                        k + tol / 2, k - tol, k + tol, rng.uniform(U[0], U[-1], count)])
    return np.sort(np.clip(x, U[0], U[-1]))


@settings(max_examples=30, deadline=None)
@given(stamp=st.sampled_from(STAMPS), p=st.integers(2, 5), seed=st.integers(0, 2**32 - 1))
def test_values_and_derivatives_are_scipys_near_every_knot(stamp, p, seed):
    t = interpolant(*stamp, p=p)
    U, P = t.get_knotvector_asarray(), t.get_cpts_asarray()
    B = BSpline(U, P, p)
    x = near_knots(U, np.random.default_rng(seed))
    h = stamp[1]
    for nu in range(p):  # every order continuous at these simple knots
        scale = np.abs(P).max() / h**nu
        want = B(x, nu=nu)
        for got in (t(x, nu), [t(u, nu) for u in x[::7]]):
            np.testing.assert_allclose(got, want[:: 7] if len(got) != len(x) else want,
                                       rtol=0, atol=1e-11 * scale)
        CK = np.empty((1, len(x)))
        ck.dsplcev(x, U, P, p, nu, nu, CK)
        np.testing.assert_allclose(CK[0], want, rtol=0, atol=1e-11 * scale)
    C = x.copy()
    ck.splcev(C, U, P, p)
    np.testing.assert_allclose(C, B(x), rtol=0, atol=1e-13 * np.abs(P).max())
    for i in range(len(P)):
        row = x[::5].copy()
        ck.bfuncev(row, i, U, p)
        np.testing.assert_allclose(row, np.nan_to_num(BSpline.basis_element(U[i:i + p + 2], False)(x[::5])),
                                   rtol=0, atol=1e-13)


@pytest.mark.parametrize("off", [0.0, 1e5])
@pytest.mark.parametrize("p", [2, 3])
def test_an_order_that_jumps_takes_its_value_after_the_knot(p, off):
    """A knot of multiplicity p: the value is continuous, the first derivative jumps. Within
    rounding below the knot (an ulp; half a tolerance where the spans are far wider than it)
    the derivative takes its value just after the knot; half a tolerance below it at 1e5,
    where the spans are 2500 tolerances wide, is data: the derivative there is the curve's."""
    k = off + 0.5
    U = np.array([off] * (p + 1) + [off + 0.25] + [k] * p + [off + 0.75] + [off + 1] * (p + 1))
    P = np.sin(np.arange(len(U) - p - 1.0))
    t = tf.bspltraj(U, P, p, 0)
    B = BSpline(U, P, p)
    half = k - 0.5e-9 * k
    for u, after in [(np.nextafter(k, -np.inf), True), (half, off == 0.0)]:
        CK = np.empty(3)
        ck.dsplpev(u, U, P, p, 2, CK)
        assert CK[0] == pytest.approx(B(u), abs=1e-13) and t(u) == CK[0]
        want = B(k, nu=1) if after else B(u, nu=1)
        assert CK[1] == pytest.approx(want, rel=1e-9) and CK[1] == t(u, 1)
        assert B(k, nu=1) != pytest.approx(B(u, nu=1), rel=1e-6)  # it does jump


def band_parameters(U, p, count=6):
    """Parameters half a tolerance below interior knots, at most one between two knots."""
    k = np.unique(U[p + 1:-p - 1])
    return k[:: max(1, len(k) // count)] * (1 - 0.5e-9)


@pytest.mark.parametrize("stamp", STAMPS)
def test_insertion_and_cut_in_the_band_keep_the_curve(stamp):
    t = interpolant(*stamp)
    U, P, p = t.get_knotvector_asarray(), t.get_cpts_asarray(), t.p
    B = BSpline(U, P, p)
    xs = np.linspace(t.start, t.stop, 2001)
    for u in band_parameters(U, p):
        UQ, Q = np.empty(len(U) + 1), np.empty(len(P) + 1)
        ck.splkins(U, P, p, u, 1, UQ, Q)
        assert np.all(np.diff(UQ) >= 0)
        np.testing.assert_allclose(BSpline(UQ, Q, p)(xs), B(xs), rtol=0, atol=1e-13)
        L, R = to.trajsli(t, u)
        assert L.stop == R.start == u and L(L.stop) == R(R.start)
        UL, UR = L.get_knotvector_asarray(), R.get_knotvector_asarray()
        assert np.all(np.diff(UL) >= 0) and np.all(np.diff(UR) >= 0)
        # u is cut in the span that holds it: the knot within the tolerance above u stays a
        # knot of the right piece, and each piece is the curve
        k = np.searchsorted(U, u, side="right") - 1
        assert (L.n, R.n) == (k, len(P) - 1 + p - k)
        left, right = xs[xs <= u], xs[xs >= u]
        np.testing.assert_allclose(L(left.copy()), B(left), rtol=0, atol=1e-13)
        np.testing.assert_allclose(R(right.copy()), B(right), rtol=0, atol=1e-13)


@pytest.mark.parametrize("stamp", STAMPS)
def test_fits_with_data_in_the_band_are_scipys(stamp):
    off, h = stamp
    p, count = 3, 60
    x = off + np.arange(count) * h
    y = np.sin(np.arange(count) * 0.3)
    U = np.empty(count + p + 1)
    ck.averaging(x, p, U)
    # interior data points half a tolerance below a knot
    for i in range(5, count - 5, 9):
        x[i] = U[i + 2] * (1 - 0.5e-9)
    P = np.empty(count)
    ck.gcsplint(x, y, p, U, P)
    np.testing.assert_allclose(P, make_interp_spline(x, y, k=p, t=U).c, rtol=0, atol=1e-9)
    # least squares on fewer control points, data in the band of its knots
    n = 20
    V = np.concatenate([[x[0]] * (p + 1), np.linspace(x[0], x[-1], n - p + 1)[1:-1],
                        [x[-1]] * (p + 1)])
    xs = np.sort(np.concatenate([x, V[p + 1:-p - 1] * (1 - 0.5e-9)]))
    ys = np.sin((xs - off) / h * 0.3)
    Q = np.empty(n)
    ck.gcsplapp(xs, ys, p, V, Q)
    # the same problem with the end points fixed: SciPy with heavy end weights
    w = np.ones_like(xs)
    w[[0, -1]] = 1e8
    np.testing.assert_allclose(Q, make_lsq_spline(xs, ys, V, k=p, w=w).c, rtol=0, atol=1e-6)


def test_one_reading_of_knots_out_of_order():
    # insertion reads the knots as the evaluation does: the curve stays as it was
    U, P = np.array([0, 0, 1, 1 - 9e-10, 1 + 1e-8, 2, 2.0]), np.array([0, 1, 0, 1, 0.0])
    t, x = tf.bspltraj(U, P, 1, 0), 1 + 5e-9
    assert t.knotins(x, 1)(x) == t(x) == 0.5
    # the basis function, the span search, the explicit span and the value agree
    U = np.array([0, 0, 0, 0, 2e-13, 1e-13, 1e-323, 1, 1, 1, 1.0])
    u = 5e-324
    span = ck.findspan(3, u, U)
    N = np.empty(4)
    ck.bfunspev(u, span, U, 3, N)
    np.testing.assert_array_equal([ck.bfunpev(u, span - 3 + i, U, 3) for i in range(4)], N)
    assert ck.splpev(u, U, np.eye(7)[span - 3], 3) == N[0]
    # a cut next to start knots out of order keeps p + 1 control points on the left
    U = np.array([-1e6, -1000000.00099, -999999.99901, -1000000.0009999999, -999999.0009999999,
                  -999999.0005000004, -999999.0005000015, -999999.0005000012,
                  -999999.0005000012, -999999.0005000015])
    UK, PK = np.empty(len(U) + 4), np.empty(10)
    assert ck.splcsli(U, np.arange(6.0), 3, -999999.99899, UK, PK) == (3, 5)
    # a refinement keeps the ends of its domain, so the sum accepts both
    t = tf.bspltraj(np.array([0, 0, 0, .5, 1 + 4e-10, 1, 1]), np.arange(4.0), 2, 0)
    r = t.knotref(np.array([.25]))
    assert r.stop == t.stop == (t + r).stop


@pytest.mark.parametrize("off", [0.0, 3e8])
@pytest.mark.parametrize("p", [2, 3])
def test_an_order_whose_sides_agree_does_not_jump(off, p):
    """A curve cut and joined again, and one with a knot inserted at a knot, hold copies
    where orders may jump but do not: within rounding below them every order is the curve's
    own. Order p at a simple knot does jump: an ulp below, it takes the value after it."""
    x = off + 0.005 * np.arange(600)
    t = tf.fromdata(x, np.sin(0.05 * np.arange(600)), p, 0)
    k = t.get_knotvector_asarray()[300]
    joined = to.join(*to.trajsli(t, x[300] + 0.37 * 0.005))
    c = joined.get_knotvector_asarray()[p + 301]      # the joint's first copy
    assert (joined.get_knotvector_asarray() == c).sum() == p + 1
    for curve, knot in ((joined, c), (t.knotins(k, p - 1), k)):
        for u in (np.nextafter(knot, -np.inf), knot - 4 * np.spacing(knot)):
            for nu in range(1, p + 1):
                want = t(u, nu) if nu < p or knot == c else t(knot, nu)
                scale = max(abs(t(v, nu)) for v in x[290:310])
                assert curve(u, nu) == pytest.approx(want, abs=1e-9 * scale), (u, nu)
    below = np.nextafter(k, -np.inf)
    assert t(below, p) == t(k, p) != pytest.approx(t(k - 0.001, p), rel=1e-3)


@pytest.mark.parametrize("off, h", [(1.7e9, 0.01), (1e5, 5e-5)])
@pytest.mark.parametrize("p", [1, 3])
def test_an_order_that_jumps_takes_the_side_of_the_nearest_knot(off, h, p):
    """Knots far closer than the tolerance: between knots every order is the curve's own
    (SciPy's), order p too, which jumps at every knot; an ulp below a knot, order p takes its
    value just after that knot, not after a knot farther on within the tolerance."""
    S = make_interp_spline(off + h * np.arange(600), np.sin(0.3 * np.arange(600)), k=p)
    t = tf.bspltraj(S.t, S.c, p, 0)
    inner = np.unique(S.t[p + 1:-p - 1])
    x = (inner[200:400:7] + inner[201:401:7]) / 2
    for nu in range(p + 1):
        scale = 1e-12 * np.abs(S(inner, nu)).max()
        for got in (t(x, nu), [t(v, nu) for v in x]):
            np.testing.assert_allclose(got, S(x, nu), rtol=0, atol=scale, err_msg=f"order {nu}")
    below = np.nextafter(inner[201:401:7], -np.inf)
    scale = 1e-12 * np.abs(S(inner, p)).max()
    for got in (t(below, p), [t(v, p) for v in below]):
        np.testing.assert_allclose(got, S(inner[201:401:7], p), rtol=0, atol=scale)


# End runs clamped only within the tolerance: (p, U, P). The knots of a run are its end, however
# they are spread within the tolerance: between U[0] and U[p] the curve takes its start's value,
# between U[n + 1] and U[m] its end's (SciPy at the end of the domain the knots read in order
# bound). p = 1 at 1e6 s: 1e6 lies within the tolerance below 1e6 + .0009 (t(1e6) was P[1]).
SPREAD_ENDS = [
    (1, [1e6, 1e6 + .0005, 1e6 + .0009, 1e6 + 1, 1e6 + 1], [0, 1, 2.0]),
    (2, 1.7e9 + np.array([0, .4, .9, 1.5, 3, 3, 3]), [0, 1, -1, 2.0]),
    (2, 1e5 + np.array([0, 0, 0, .5, 1, 1.00005, 1.00009]), [0, 1, -1, 2.0]),
    (3, 1e5 + np.array([0, 3e-5, 1e-5, 6e-5, .5, 1, 1, 1 - 2e-5, 1 + 4e-5]), [1, 0, 2, -1, 1.0]),
]


@pytest.mark.parametrize("p, U, P", SPREAD_ENDS)
def test_end_runs_spread_within_the_tolerance_are_the_ends(p, U, P):
    U, P = np.asarray(U, dtype=float), np.asarray(P)
    t = tf.bspltraj(U, P, p, 0)
    K = read_in_order(U)
    n = len(P) - 1
    B = BSpline(K, P, p, extrapolate=False)
    for lo, hi, end in ((U[0], K[p], K[p]), (K[n + 1], U[-1], K[n + 1])):
        run = U[(U >= lo) & (U <= hi)]
        x = np.unique(np.r_[np.linspace(lo, hi, 7), np.nextafter(hi, lo), run])
        for nu in range(p):  # every order continuous at these simple knots
            want = B(end, nu)
            scale = np.abs(P).max() / (U[-1] - U[0]) ** nu
            np.testing.assert_allclose(t(x, nu), want, rtol=0, atol=1e-12 * scale)
            np.testing.assert_allclose([t(u, nu) for u in x], want, rtol=0, atol=1e-12 * scale)


def test_a_start_clamped_within_the_tolerance_takes_the_first_control_point():
    p, U, P = SPREAD_ENDS[0]
    t = tf.bspltraj(np.array(U), np.array(P), p, 0)
    assert t(1e6) == t(1e6 + .0003) == t(t.start) == 0.0


@settings(max_examples=200, deadline=None)
@given(knots=tolerance_knots(), data=st.data())
def test_every_value_of_an_end_run_is_the_ends(knots, data):
    """On every accepted knot vector: the value anywhere in a clamped run is the value at the
    run's inner end, SciPy's there, unless the value jumps at a knot within the tolerance of
    it (whose side the tolerance then picks)."""
    p, U = knots
    n = len(U) - p - 2
    P = np.array(data.draw(st.lists(st.floats(-1, 1), min_size=n + 1, max_size=n + 1)))
    t = tf.bspltraj(U, P, p, 0)
    K = read_in_order(U)
    B = BSpline.construct_fast(K, P, p, extrapolate=False)
    inner = K[p + 1:n + 1]
    for lo, hi, end in ((U[0], K[p], K[p]), (K[n + 1], U[-1], K[n + 1])):
        # (a value that jumps at a knot within the tolerance of the end takes its side of it)
        band = inner[np.abs(inner - end) <= 2 * max(1e-9 * abs(end), 1e-13)]
        jump = len(band) and np.unique(band, return_counts=True)[1].max() > p
        x = np.unique(np.r_[np.linspace(lo, hi, 5), np.nextafter(hi, lo), U[(U >= lo) & (U <= hi)]])
        want, got = t(end), t(x).tolist()
        assert got == [t(u) for u in x]
        if jump:  # either side of the jump, the same from the array and one by one
            assert len(set(got)) <= 2, got
            continue
        assert got == [want] * len(x)
        if K[p] < K[p + 1] and K[n] < K[n + 1]:  # (SciPy's span at an end of zero width differs)
            assert want == pytest.approx(B(end), abs=1e-12)

"""Trajectory1d knot insertion, refinement and removal: the curve is unchanged (SciPy's
BSpline as reference), sizes follow, refusals leave the receiver and allocate nothing."""

import ctypes

import numpy as np
import pytest
from scipy.interpolate import BSpline, make_interp_spline

from pyzuvo import curvekit as ck, trajforge as tf, trajmodel as tm
from splines import (STAMPED, Array1, TolOpt, arr, cut_points, new_knot_places, random_curve,
                     stamped_curve, view)
from trajectories import from_ptrs, table_slot

X = np.linspace(0.0, 2.0, 61)


def state(t):
    return t.__getstate__()


def reference(t):
    return BSpline(t.get_knotvector_asarray(), t.get_cpts_asarray(), t.p)


def curve(p, seed=0, **kw):
    U, P = random_curve(np.random.default_rng(seed), p, **kw)
    return from_ptrs(U, P, p, order=2)


def assert_same_curve(r, t, n):
    assert type(r) is tm.Trajectory1d and state(r)[5] is True
    assert (r.p, r.n, r.order, r.start, r.stop) == (t.p, n, t.order, t.start, t.stop)
    assert len(r.get_knotvector_asarray()) == n + t.p + 2 and len(r.get_cpts_asarray()) == n + 1
    np.testing.assert_allclose(reference(r)(X), reference(t)(X), atol=1e-12)


@pytest.mark.parametrize("p", [1, 2, 3, 5])
def test_insertion_and_refinement_keep_the_curve(p):
    t = curve(p, seed=p)
    before = state(t)
    U = t.get_knotvector_asarray()
    for u, r in [(0.05, 1), (1.3, p)] + [(float(U[p + 1]), p - 1)] * (p > 1):
        assert_same_curve(t.knotins(u, r), t, t.n + r)
    assert_same_curve(t.knotins(r=1, u=1.0), t, t.n + 1)
    ins = t.knotins(1.0, 1)
    assert list(ins.get_knotvector_asarray()).count(1.0) == 1
    refs = np.array([0.01, float(U[p + 2]), 1.5, 1.99])
    ref = t.knotref(refs)
    assert_same_curve(ref, t, t.n + 4)
    assert list(ref.get_knotvector_asarray()).count(U[p + 2]) == 2
    both = t.knotins(0.4, 1).knotref(refs)
    assert both.n == t.n + 1 + 4
    assert state(t) == before


def assert_is_curve(r, B, x, where):
    """r takes the values of SciPy's B at x, through its own knots and control points (SciPy)
    and through the package's evaluation, to 1e-12 of B's scale."""
    U, P = r.get_knotvector_asarray(), r.get_cpts_asarray()
    assert (r.start, r.stop) == (B.t[0], B.t[-1]) and (np.diff(U) >= 0).all(), where
    scale = 1e-12 * np.abs(B.c).max()
    np.testing.assert_allclose(BSpline(U, P, r.p)(x), B(x), rtol=0, atol=scale, err_msg=where)
    np.testing.assert_allclose(r(x), B(x), rtol=0, atol=scale, err_msg=where)


@pytest.mark.parametrize("p", [1, 3, 5])
@pytest.mark.parametrize("stamp", STAMPED)
def test_operations_keep_curves_on_time_stamps(stamp, p):
    """Insertion, refinement, elevation and the sum with a zero curve on other knots, with
    knots closer than the knot tolerance and new ones within it of the old."""
    U, P, B = stamped_curve(stamp, p)
    t = tf.bspltraj(U, P, p, 0)
    x = np.linspace(U[0], U[-1], 601)
    # (a knot raised to p + 1 copies, which the evaluation takes as a jump within rounding
    # below it, is left out)
    X = cut_points(U, p)
    X = X[[all(s < p for _, _, s in new_knot_places(U, v)) for v in X]]
    for u in X:
        assert_is_curve(t.knotins(u, 1), B, x, f"knotins({u!r})")
    Z = np.concatenate([U[:p + 1], X[::2], U[-p - 1:]])
    z = tf.bspltraj(Z, np.zeros(len(Z) - p - 1), p, 0)
    for name, r in [("knotref", t.knotref(X)), ("degelev", t.degelev()),
                    ("degelev(2)", t.degelev(2)), ("t + z", t + z), ("z + t", z + t)]:
        assert_is_curve(r, B, x, name)


def test_insertion_near_the_start_of_epoch_seconds():
    # 100 Hz for 3 s: every knot within the tolerance (1.7 s) of another
    S = make_interp_spline(1.7e9 + 0.01 * np.arange(300), np.sin(0.05 * np.arange(300)), k=3)
    t = tf.bspltraj(S.t, S.c, 3, 0)
    r = t.knotins(1.7e9 + 1.005, 1)
    assert r.n == t.n + 1
    assert_is_curve(r, S, np.linspace(t.start, t.stop, 601), "knotins")


def test_knots_closer_than_the_floor_of_the_tolerance():
    # a ratio of 3e-14 / 5e-14 in the refinement, which the raise by one and the sum call
    U, P = arr(0, 0, 0, 3e-13, 3.5e-13, 1, 1, 1), arr(0, 1, -1, 1, 0)
    B, t = BSpline(U, P, 2), tf.bspltraj(U, P, 2, 0)
    z = tf.bspltraj(arr(0, 0, 0, 1.5e-13, 1, 1, 1), np.zeros(4), 2, 0)
    x = np.unique(np.concatenate([np.linspace(0, 1e-12, 41), np.linspace(0, 1, 41)]))
    for name, r in [("degelev", t.degelev()), ("knotref", t.knotref(arr(3.2e-13))),
                    ("t + z", t + z)]:
        assert_is_curve(r, B, x, name)


@pytest.mark.parametrize("p", [1, 2, 3, 5])
def test_removal_gives_back_the_inserted_knots(p):
    t = curve(p, seed=10 + p, interior=0)    # a single segment: nothing to remove
    assert state(t.knotsrem())[:5] == state(t)[:5]
    inserted = t.knotins(0.7, p).knotref(np.array([0.3, 1.1, 1.6]))
    before = state(inserted)
    assert_same_curve(inserted.knotrem(0.7, p, 1e-9), t, inserted.n - p)
    assert_same_curve(inserted.knotrem_notol(1.1, 1), t, inserted.n - 1)
    assert_same_curve(inserted.knotrem(0.3, 1, float("inf")), t, inserted.n - 1)
    assert_same_curve(inserted.knotsrem(1e-9), t, t.n)
    assert state(inserted) == before


def test_removal_within_a_tolerance():
    t = curve(3, seed=4)
    U = t.get_knotvector_asarray()
    u = float(U[5])
    kept = t.knotrem(u, 1)     # a random curve cannot lose a knot within 1e-13
    assert state(kept)[:5] == state(t)[:5] and kept.n == t.n
    assert t.knotrem(u, 1, 1e-13).n == t.n
    assert state(t.knotsrem()) == state(t.knotsrem(tol=1e-13))
    loose = t.knotrem(u, 1, 10.0)
    assert loose.n == t.n - 1
    assert state(loose) == state(t.knotrem_notol(u, 1)) == state(t.knotrem(u, 1, float("inf")))
    # Removed with a deviation the tolerance allowed: close to the curve, not equal.
    assert np.abs(reference(loose)(X) - reference(t)(X)).max() > 1e-6


# Time stamps: epoch seconds at 100 Hz and 1 Hz, 1e5 s at 20 kHz (knots far closer than the
# knot tolerance), and ordinary ones.
STAMPS = [(1.7e9, 0.01, 300), (1.7e9, 1.0, 60), (1e5, 5e-5, 200), (0.0, 0.1, 60)]


@pytest.mark.parametrize("offset, step, count", STAMPS)
@pytest.mark.parametrize("k", [1, 2, 3, 5])
def test_removal_at_time_stamps_moves_the_curve_within_tol(offset, step, count, k):
    """On interpolants of data at time stamps every knot is a knot of its own, however close
    to the next or to the ends: an interpolated polynomial loses all of them within rounding;
    otherwise each removal moves the curve (from SciPy's BSpline of the input) by at most tol,
    and a removal beyond tol is not made."""
    x = offset + step * np.arange(count)
    s = (x - offset) / (step * count)
    xs = np.linspace(x[0], x[-1], 5001)
    poly = make_interp_spline(x, np.polyval([0.5, -2.0, 1.0, 1.0][-min(k, 3) - 1:], s), k=k)
    r = from_ptrs(poly.t, poly.c, k).knotsrem(1e-9)
    assert r.n == k and np.abs(r(xs) - poly(xs)).max() <= 1e-9
    smooth = make_interp_spline(x, np.sin(6 * s), k=k)
    t = from_ptrs(smooth.t, smooth.c, k)
    for tol in (1e-13, 1e-6, 1e-3):
        r = t.knotsrem(tol)
        assert np.abs(r(xs) - smooth(xs)).max() <= (t.n - r.n) * tol + 1e-12
    u = float(smooth.t[k + count // 2])
    bound = ck.getbndrem(smooth.t, smooth.c, k, u)
    assert state(t.knotrem(u, 1)) == state(t) == state(t.knotrem(u, 1, 0.99 * bound))
    r = t.knotrem(u, 1, bound)
    assert r.n == t.n - 1 and np.abs(r(xs) - smooth(xs)).max() <= bound * (1 + 1e-9)


BIG_U = [0.0] * 6 + [0.8498615053265581] + [1.33] * 6
BIG_P = [1.7e308, -1.7e308, 1.7e308, -1.7e308, 1.7e308, -1.7e308, 1.7e308]


@pytest.mark.parametrize("call", [
    lambda t: t.knotrem_notol(BIG_U[6], 1),
    lambda t: t.knotrem(BIG_U[6], 1, float("inf")),
    lambda t: t.knotsrem(float("inf")),
])
def test_removal_refuses_control_points_beyond_the_double_range(call):
    t = from_ptrs(BIG_U, BIG_P, 5)
    before = state(t)
    with pytest.raises(OverflowError, match="^the removal's control points are not finite$"):
        call(t)
    assert state(t) == before


T = [0, 0, 0, 0.5, 1, 1.5, 2, 2, 2.0]   # degree 2 on [0, 2]


def info(code):
    return rf"^the algorithm failed with 'info' value: {code}$"


@pytest.mark.parametrize("call, exc, text", [
    (lambda t: t.knotins(-1e-9, 1), ValueError, r"^'u' out of domain: -1e-09$"),
    (lambda t: t.knotins(2.5, 1), ValueError, r"^'u' out of domain: 2.5$"),
    (lambda t: t.knotins(float("nan"), 1), ValueError, r"^'u' out of domain: nan$"),
    (lambda t: t.knotins(0.7, -2**31), ValueError, r"^'r' must be non-negative number$"),
    (lambda t: t.knotins(0.7, 3), ValueError, r"^'r' must be less than or equal to 'p'$"),
    (lambda t: t.knotins(0.7, 0), ValueError, info(-8)),
    (lambda t: t.knotins(0.5, 2), ValueError, info(-8)),
    (lambda t: t.knotins(0.0, 1), ValueError, info(-7)),
    (lambda t: t.knotins(2.0, 1), ValueError, info(-7)),
    (lambda t: t.knotins(0.7, 2**31), OverflowError, "^value too large to convert to int$"),
    (lambda t: t.knotins(0.7, 2**63 - 1), OverflowError, "^value too large to convert to int$"),
    (lambda t: t.knotins(0.7, np.int64(-2**63)), OverflowError,
     "^value too large to convert to int$"),
    (lambda t: t.knotins(0.7, 2**64), OverflowError, "^Python int too large to convert to C long$"),
    (lambda t: t.knotins(0.7, -2**63 - 1), OverflowError,
     "^Python int too large to convert to C long$"),
    (lambda t: t.knotins(0.7, 1e19), OverflowError, "^Python int too large to convert to C long$"),
    (lambda t: t.knotrem(0.5, 2**70), OverflowError, "^Python int too large to convert to C long$"),
    (lambda t: t.knotrem_notol(0.5, -2**70), OverflowError,
     "^Python int too large to convert to C long$"),
    (lambda t: t.knotins(0.7), TypeError, r"takes exactly 2 positional arguments \(1 given\)"),
    (lambda t: t.knotref(None), ValueError, info(-6)),
    (lambda t: t.knotref(np.array([])), ValueError, info(-6)),
    (lambda t: t.knotref(np.array([0.5, 0.5])), ValueError, r"^'X' must be increasing$"),
    (lambda t: t.knotref(np.array([0.5, np.nan, 1.0])), ValueError, r"^'X' must be increasing$"),
    (lambda t: t.knotref(np.array([np.nan])), ValueError, r"^'X' must be increasing$"),
    (lambda t: t.knotref(np.array([0.0, 1.0])), ValueError, info(-5)),
    (lambda t: t.knotref(np.array([1.0, 2.0])), ValueError, info(-5)),
    (lambda t: t.knotref(np.array([1, 2])), ValueError, "float64"),
    (lambda t: t.knotref(X=np.array([1.0])), TypeError, "no keyword arguments"),
    (lambda t: t.knotrem(0.7, 1), ValueError, info(-7)),
    (lambda t: t.knotrem(0.0, 1), ValueError, info(-7)),
    (lambda t: t.knotrem(1e-14, 1), ValueError, info(-7)),
    (lambda t: t.knotrem(2.0, 1), ValueError, info(-7)),
    (lambda t: t.knotrem(2.1, 1), ValueError, r"^'u' out of domain: 2.1$"),
    (lambda t: t.knotrem(float("nan"), 1), ValueError, r"^'u' out of domain: nan$"),
    (lambda t: t.knotrem(0.5, -1), ValueError, r"^'r' must be non-negative number$"),
    (lambda t: t.knotrem(0.5, 0), ValueError, info(-8)),
    (lambda t: t.knotrem(0.5, 2), ValueError, info(-8)),
    (lambda t: t.knotrem(0.5, 1, -1.0), ValueError, info(-9)),
    (lambda t: t.knotrem(0.5, 1, float("nan")), ValueError, info(-9)),
    (lambda t: t.knotrem(0.7, 1, -1.0), ValueError, info(-7)),
    (lambda t: t.knotrem(0.5), TypeError, r"takes at least 2 positional arguments \(1 given\)"),
    (lambda t: t.knotrem_notol(0.0, 1), ValueError, info(-7)),
    (lambda t: t.knotrem_notol(0.5, 2), ValueError, info(-8)),
    (lambda t: t.knotrem_notol(0.5, -1), ValueError, r"^'r' must be non-negative number$"),
    (lambda t: t.knotrem_notol(0.5, 1, 1e-3), TypeError, r"takes exactly 2 positional arguments"),
    (lambda t: t.knotsrem(-1.0), ValueError, info(-5)),
    (lambda t: t.knotsrem(float("nan")), ValueError, info(-5)),
])
def test_refusals_leave_the_receiver(call, exc, text):
    t = from_ptrs(T, [0, 1, -1, 2, 0.5, 1.0], 2, order=1)
    before = state(t)
    with pytest.raises(exc, match=text):
        call(t)
    assert state(t) == before


def test_degree_zero_and_empty_receivers():
    const = from_ptrs([0, 1, 2.0], [1.0, 2.0], 0)
    with pytest.raises(ValueError, match=info(-8)):
        const.knotins(0.5, 0)
    with pytest.raises(ValueError, match="'r' must be less than or equal to 'p'"):
        const.knotins(0.5, 1)
    empty = tm.Trajectory1d()
    for call in (lambda: empty.knotins(0.5, 1), lambda: empty.knotref(np.array([0.5])),
                 lambda: empty.knotrem(0.5, 1), lambda: empty.knotsrem(),
                 lambda: empty.knotrem_notol(0.5, 1)):
        with pytest.raises(ValueError, match="null pointer"):
            call()


@pytest.mark.parametrize("call, change", [
    (lambda t: t.knotins(0.7, 1), 1),
    (lambda t: t.knotrem(0.25, 1), -1),
    (lambda t: t.knotrem_notol(0.75, 1), -1),
])
def test_arrays_replaced_by_a_subclass_domain_property(call, change):
    """A subclass's start may replace the arrays during the domain test: the operation
    works on the arrays present afterwards, never on freed ones (the sanitizer run checks)."""
    base = from_ptrs(T, [0, 1, -1, 2, 0.5, 1.0], 2)
    finer = state(base.knotref(np.array([0.25, 0.75])))

    class Replacing(tm.Trajectory1d):
        @property
        def start(self):
            self._dset_data(*finer)
            return 0.0

    t = Replacing()
    t.__setstate__(state(base))
    r = call(t)
    assert_same_curve(r, t, t.n + change)


def test_refusals_after_allocation_free_everything(memory_growth):
    t = from_ptrs(T, [0, 1, -1, 2, 0.5, 1.0], 2)
    calls = (lambda: t.knotins(0.7, 0), lambda: t.knotref(None), lambda: t.knotsrem(-1.0),
             lambda: t.knotrem(0.5, 2), lambda: t.knotrem_notol(0.7, 1))

    def cycle():
        for call in calls:
            try:
                call()
            except ValueError:
                pass
            else:
                raise AssertionError("not refused")

    assert memory_growth(cycle, 200) < 2000


def slot(index, *argtypes):
    return table_slot(tm.Trajectory1d, index, ctypes.py_object, ctypes.py_object, *argtypes)


def test_native_slots_and_override_dispatch():
    knotins = slot(28, ctypes.c_double, ctypes.c_int32, ctypes.c_int32)
    knotref = slot(29, Array1, ctypes.c_int32)
    knotrem = slot(30, ctypes.c_double, ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(TolOpt))
    knotsrem = slot(31, ctypes.c_int32, ctypes.POINTER(TolOpt))
    notol = slot(32, ctypes.c_double, ctypes.c_int32, ctypes.c_int32)
    t = from_ptrs(T, [0, 1, -1, 2, 0.5, 1.0], 2)
    X = np.array([0.25, 1.25])
    assert knotins(t, 0.7, 2, 1).n == 7 and knotref(t, view(X), 0).n == 7
    assert knotrem(t, 0.5, 1, 0, None).n == 5 and knotrem(t, 0.5, 1, 1, TolOpt(1, 10.0)).n == 4
    assert knotsrem(t, 0, TolOpt(0, 0.0)).n == 5 and notol(t, 0.5, 1, 0).n == 4
    seen = []

    class Sub(tm.Trajectory1d):
        def knotins(self, u, r):
            seen.append(("knotins", u, r))
            return None

        def knotref(self, X):
            seen.append(("knotref", X is X_arg))
            return self

        def knotrem(self, u, r, tol="default"):
            seen.append(("knotrem", u, r, tol))
            return 3

        def knotsrem(self, tol="default"):
            seen.append(("knotsrem", tol))
            return self

        def knotrem_notol(self, u, r):
            seen.append(("knotrem_notol", u, r))
            return self

    s, X_arg = Sub(), X
    s.__setstate__(state(t))
    assert knotins(s, 0.7, 2, 0) is None and knotref(s, view(X), 0) is s
    with pytest.raises(TypeError, match="^Cannot convert int to pyzuvo.trajmodel.Trajectory1d$"):
        knotrem(s, 0.5, 1, 0, TolOpt(1, 0.25))
    assert knotsrem(s, 0, None) is s and notol(s, 0.5, 1, 0) is s
    # Without a tolerance record, or with a count of 0, an override gets the default 1e-13.
    assert knotsrem(s, 0, TolOpt(0, 5.0)) is s
    with pytest.raises(TypeError, match="^Cannot convert int"):
        knotrem(s, 0.5, 1, 0, None)
    with pytest.raises(TypeError, match="^Cannot convert int"):
        knotrem(s, 0.5, 1, 0, TolOpt(0, 5.0))
    assert seen == [("knotins", 0.7, 2), ("knotref", True), ("knotrem", 0.5, 1, 0.25),
                    ("knotsrem", 1e-13), ("knotrem_notol", 0.5, 1), ("knotsrem", 1e-13),
                    ("knotrem", 0.5, 1, 1e-13), ("knotrem", 0.5, 1, 1e-13)]
    assert type(knotins(s, 0.7, 2, 1)) is tm.Trajectory1d
    assert type(tm.Trajectory1d.knotsrem(s)) is tm.Trajectory1d and len(seen) == 8

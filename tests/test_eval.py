"""Curve evaluation, derivatives, derivative and antiderivative control points."""

import numpy as np
import pytest
from scipy.interpolate import BSpline

from pyzuvo import curvekit as ck, trajforge
from splines import EPS, ROUNDING_ULPS, read_in_order


def info_error(code):
    return pytest.raises(ValueError, match=rf"^the algorithm failed with 'info' value: {code}$")


def random_spline(rng, p, n_interior=7, repeat=True):
    """Clamped knot vector on [a, b] with some interior knots repeated up to p times."""
    a, b = sorted(rng.uniform(-5, 5, 2))
    inner = np.sort(rng.uniform(a, b, n_interior))
    if repeat and p > 0:
        extra = rng.choice(inner, size=2)
        reps = [np.repeat(x, rng.integers(1, p)) for x in extra] if p > 1 else []
        inner = np.sort(np.concatenate([inner] + reps))
    U = np.concatenate([[a] * (p + 1), inner, [b] * (p + 1)])
    P = rng.normal(size=len(U) - p - 1)
    return U, P


@pytest.fixture
def quad():
    """Degree 2 on [0, 3]."""
    return np.array([0, 0, 0, 1, 1.5, 3, 3, 3.0]), np.array([1, 2, -1, 0.5, 3.0]), 2


@pytest.mark.parametrize("p", range(6))
def test_values_and_derivatives_match_scipy(p):
    rng = np.random.default_rng(p)
    for _ in range(5):
        U, P = random_spline(rng, p)
        ref = BSpline(U, P, p)
        x = np.sort(np.concatenate([rng.uniform(U[0], U[-1], 200), [U[0], U[-1]]]))
        C = x.copy()
        ck.splcev(C, U, P, p)
        np.testing.assert_allclose(C, ref(x), rtol=1e-10, atol=1e-10)
        for u in x[::37]:
            assert ck.splpev(u, U, P, p) == pytest.approx(float(ref(u)), rel=1e-10, abs=1e-10)
        r2 = p + 2
        CK = np.full((r2 + 1, len(x)), np.nan)
        ck.dsplcev(x, U, P, p, 0, r2, CK)
        for k in range(r2 + 1):
            expected = ref(x, nu=k) if k <= p else np.zeros_like(x)
            np.testing.assert_allclose(CK[k], expected, rtol=1e-8, atol=1e-8 * 10**k)
        CK1 = np.full(r2 + 1, np.nan)
        ck.dsplpev(x[5], U, P, p, r2, CK1)
        np.testing.assert_allclose(CK1, CK[:, 5], rtol=1e-12, atol=1e-12)


@pytest.mark.parametrize("p", [1, 2, 3])
def test_derivatives_across_a_full_break(p):
    # an interior knot of multiplicity p + 1, as a join produces: the pieces are independent
    U = np.array([0.0] * (p + 1) + [0.4] + [1.0] * (p + 1) + [1.7] + [2.0] * (p + 1))
    P = np.random.default_rng(p).normal(size=len(U) - p - 1)
    x = np.array([0.0, 0.3, 0.99, 1.0, 1.2, 1.9, 2.0])
    CK = np.empty((p + 1, len(x)))
    ck.dsplcev(x, U, P, p, 0, p, CK)
    for k in range(p + 1):
        np.testing.assert_allclose(CK[k], BSpline(U, P, p)(x, nu=k), rtol=1e-9, atol=1e-9)


@pytest.mark.parametrize("knots", ["uniform", "clustered"])
def test_unsorted_parameters_evaluate_each_point(knots):
    rng = np.random.default_rng(7)
    if knots == "uniform":
        U, P = random_spline(rng, 3, 40)
    else:  # most knots packed into a small stretch of the domain
        inner = np.sort(np.concatenate([rng.uniform(4.0, 4.01, 60), [1.0, 9.0]]))
        U = np.concatenate([[0.0] * 4, inner, [10.0] * 4])
        P = rng.normal(size=len(U) - 4)
    near = np.concatenate([U, U + 1e-12, U - 1e-12, U + 1e-7])
    x = np.concatenate([rng.uniform(U[0], U[-1], 500), np.clip(near, U[0], U[-1])])
    rng.shuffle(x)
    C = x.copy()
    ck.splcev(C, U, P, 3)
    np.testing.assert_allclose(C, BSpline(U, P, 3)(x), rtol=1e-9, atol=1e-9)
    # the same span choice as the one-point search, to the last bit
    assert list(C) == [ck.splpev(u, U, P, 3) for u in x]
    CK = np.empty((2, len(x)))
    ck.dsplcev(x, U, P, 3, 0, 1, CK)
    np.testing.assert_allclose(CK[0], C, rtol=1e-12, atol=1e-12)


def reference_values(U, P, p, x):
    """The curve's values at x by SciPy on the knots read in order. At degree 0 (the test
    curves above it are continuous) a value jumps at every knot: a parameter a few ulps below
    a knot (rounding of it at any offset) takes the value after it, one farther than the
    knot tolerance below takes the value before, and one in between either (where the band
    of rounding shrinks with the spans): (before, after) for each parameter."""
    V = read_in_order(U)
    B = BSpline(V, P, p)
    if p > 0:
        return B(x), B(x)
    above = V[np.minimum(np.searchsorted(V, x, side="right"), len(V) - 1)]
    gap = above - x
    near = (gap > 0) & (gap <= np.maximum(1e-9 * np.abs(above), 1e-13))
    after = np.where(near, above, x)
    rounding = near & (gap <= ROUNDING_ULPS * np.spacing(above))
    return B(np.where(rounding, above, x)), B(after)


def assert_values(C, U, P, p, x):
    """C holds the curve's values at x: SciPy's to a few ulps of the control points' scale, and
    bit for bit those of the one-point evaluation (whose span each parameter takes)."""
    before, after = reference_values(U, P, p, x)
    tol = 8 * (p + 1) * EPS * np.abs(P).max()
    ok = (np.abs(C - before) <= tol) | (np.abs(C - after) <= tol)
    assert ok.all(), (x[~ok][:5], C[~ok][:5], before[~ok][:5], after[~ok][:5])
    np.testing.assert_array_equal(C, [ck.splpev(u, U, P, p) for u in x])


@pytest.mark.parametrize("spans", [6000, 60000])  # the knots tested up front or alongside
@pytest.mark.parametrize("order", ["ascending", "runs", "shuffled"])
@pytest.mark.parametrize("p", [0, 2, 3, 6])
def test_many_parameters_take_the_span_of_the_one_point_search(p, order, spans):
    # Steps from far below a span to across thousands of them, parameters at knots, at the
    # edge of and inside their tolerance, at the ends: every parameter takes the span the
    # one-point search gives, whatever its neighbours are.
    rng = np.random.default_rng(40 + p)
    U, P = long_spline(rng, p, spans=spans)
    knots = rng.choice(U, 300)
    tol = 1e-9 * np.abs(knots)
    x = np.concatenate([
        rng.uniform(U[0], U[-1], 40),                    # far apart
        rng.uniform(U[0], U[-1], 1500),                  # a few per span
        rng.uniform(2000.0, 2003.0, 400),                # many per span
        knots, knots - tol, knots + tol, knots + rng.uniform(-1, 1, 300) * tol,
        np.nextafter(knots, -np.inf), [U[0], U[-1], np.nextafter(U[-1], -np.inf)],
    ])
    x = np.sort(np.clip(x, U[0], U[-1]))
    if order == "runs":
        x = np.concatenate([np.sort(part) for part in np.array_split(rng.permutation(x), 4)])
    elif order == "shuffled":
        x = rng.permutation(x)
    C = x.copy()
    ck.splcev(C, U, P, p)
    assert_values(C, U, P, p, x)
    # derivatives: the same numbers as one point at a time
    CK = np.empty((1, len(x)))
    ck.dsplcev(x, U, P, p, 1, 1, CK)
    one = np.empty((1, 1))
    for j in range(0, len(x), 5):
        ck.dsplcev(x[j:j + 1], U, P, p, 1, 1, one)
        assert one[0, 0] == CK[0, j] or np.isnan(one[0, 0]) and np.isnan(CK[0, j])


@pytest.mark.parametrize("p", [1, 3, 5])
def test_dense_parameters_on_a_very_long_curve(p):
    # Many parameters on a curve of a few hundred thousand spans, some at knots and within
    # their tolerance: in ascending order they give the numbers they give shuffled (another
    # search), and a sample of them those of the one-point search.
    rng = np.random.default_rng(50 + p)
    U, P = long_spline(rng, p, spans=300000)
    knots = rng.choice(U, 3000)
    tol = 1e-9 * np.abs(knots)
    x = np.concatenate([rng.uniform(U[0], U[-1], 40000), knots, knots - tol, knots + tol,
                        np.nextafter(knots, -np.inf), [U[0], U[-1]]])
    x = np.sort(np.clip(x, U[0], U[-1]))
    perm = rng.permutation(len(x))
    C, shuffled = x.copy(), x[perm]
    ck.splcev(C, U, P, p)
    ck.splcev(shuffled, U, P, p)
    np.testing.assert_array_equal(C[perm], shuffled)
    sample = rng.choice(len(x), 200)
    assert_values(C[sample], U, P, p, x[sample])
    CK, CKs = np.empty((2, len(x))), np.empty((2, len(x)))
    ck.dsplcev(x, U, P, p, 1, 2, CK)
    ck.dsplcev(x[perm], U, P, p, 1, 2, CKs)
    np.testing.assert_array_equal(CK[:, perm], CKs)


def long_spline(rng, p, spans=2000):
    """Clamped curve of degree p on [10, 10 + spans], knots near the integers, some of them
    repeated up to p times (derivatives that jump there)."""
    inner = 10.0 + np.arange(1, spans) + rng.uniform(-0.3, 0.3, spans - 1)
    mult = np.where(rng.random(spans - 1) < 0.1, rng.integers(1, max(p, 1) + 1, spans - 1), 1)
    U = np.concatenate([[10.0] * (p + 1), np.repeat(inner, mult), [10.0 + spans] * (p + 1)])
    return U, rng.normal(size=len(U) - p - 1)


@pytest.mark.parametrize("spans, count", [
    (40, 300),       # short: the knots tested first, ascending parameters located by chunks
    (6000, 3000),    # derivatives from one stretch of differences
    (40000, 1000),   # long, parameters sparse: the knots tested alongside the evaluation
    (300000, 2000),  # very long: always tested alongside
])
@pytest.mark.parametrize("order", ["ascending", "shuffled"])
@pytest.mark.parametrize("p", [0, 1, 3])
def test_a_nan_knot_leaves_each_point_its_one_point_result(p, order, spans, count):
    # The knot test lets an interior NaN through, and searches that meet it may place a
    # parameter in another span than the one-point search does. Each parameter, next to the
    # NaN knot or far from it, still gets what it gets alone (NaN where that is NaN).
    rng = np.random.default_rng(60 + p)
    U, P = long_spline(rng, p, spans=spans)
    # A quarter of the way in, just past a probe of the binary searches over the spans.
    nan_at = p + 1 + (len(U) - 2 * p - 1) // 4
    U[nan_at] = np.nan
    knots = rng.choice(U[~np.isnan(U)], count // 10)
    x = np.concatenate([
        rng.uniform(U[0], U[-1], count),
        rng.uniform(U[max(nan_at - 12, 0)], U[min(nan_at + 12, len(U) - 1)], count // 4),
        knots, knots - 0.5e-9 * np.abs(knots), np.nextafter(knots, -np.inf),
    ])
    x = np.sort(np.clip(x, U[0], U[-1]))
    if order == "shuffled":
        x = rng.permutation(x)
    C = x.copy()
    ck.splcev(C, U, P, p)
    np.testing.assert_array_equal(C, [ck.splpev(u, U, P, p) for u in x])
    CK, alone, by_point = np.empty((2, len(x))), np.empty((2, len(x))), np.empty((2, len(x)))
    one, point = np.empty((2, 1)), np.empty(3)
    ck.dsplcev(x, U, P, p, 1, 2, CK)
    for j in range(len(x)):
        ck.dsplcev(x[j:j + 1], U, P, p, 1, 2, one)
        alone[:, j] = one[:, 0]
        ck.dsplpev(x[j], U, P, p, 2, point)
        by_point[:, j] = point[1:]
    np.testing.assert_array_equal(CK, alone)
    # the one-point derivatives (another scheme, the same search) are NaN at the same points
    np.testing.assert_allclose(CK, by_point, rtol=1e-9, atol=1e-9)


@pytest.mark.parametrize("p", [1, 3, 7])
def test_a_nan_knot_may_place_the_smallest_parameter_past_the_largest(p):
    # The NaN in the middle stops the one-point search for a parameter just below a knot (where
    # the tolerant search decides) there, past the span of a larger parameter: the two bound
    # no stretch of control points, and each point still gets its own derivatives.
    U = np.concatenate([[0.0] * (p + 1), np.arange(1.0, 40.0), [40.0] * (p + 1)])
    P = np.arange(len(U) - p - 1.0)
    U[p + (len(U) - 2 * p - 1) // 2] = np.nan
    x = np.array([1.0 - 1e-10, 5.5])
    CK, alone = np.empty((2, 2)), np.empty((2, 1))
    ck.dsplcev(x, U, P, p, 0, 1, CK)
    for j in range(2):
        ck.dsplcev(x[j:j + 1], U, P, p, 0, 1, alone)
        np.testing.assert_array_equal(CK[:, j], alone[:, 0])
    assert np.isnan(CK[:, 0]).all() and np.isfinite(CK[:, 1]).all()


@pytest.mark.parametrize("order", ["sorted", "unsorted"])
@pytest.mark.parametrize("p", range(6))
def test_derivatives_on_a_long_curve(p, order):
    rng = np.random.default_rng(30 + p)
    U, P = long_spline(rng, p)
    ref = BSpline(U, P, p)
    knots = np.unique(U[len(U) // 2:len(U) // 2 + 3 * p + 4])
    nudged = np.concatenate([knots, knots * (1 - 1e-10), knots * (1 + 1e-10)])
    # many points over a few spans, and a few spread over the whole curve
    dense = np.concatenate([rng.uniform(knots[0], knots[-1], 300), nudged])
    spread = np.concatenate([[U[0], U[-1]], rng.uniform(U[0], U[-1], 8), nudged[:4]])
    r2 = p + 2
    for x in (dense, spread):
        x = np.sort(x) if order == "sorted" else rng.permutation(x)
        CK = np.full((r2 + 1, len(x)), np.nan)
        ck.dsplcev(x, U, P, p, 0, r2, CK)
        # a parameter within the knot tolerance of a knot is placed in the span starting there
        # (compared with the value at the knot: a wrong span differs by a jump there)
        near = U[np.argmin(np.abs(x[:, None] - U[None, :]), axis=1)]
        moved = (x != near) & (np.abs(x - near) <= 1e-9 * near)
        snapped = np.where(moved, near, x)
        for k in range(r2 + 1):
            expected = ref(snapped, nu=k) if k <= p else np.zeros_like(x)
            scale = 1 + np.abs(expected).max()
            for where, tol in ((~moved, 1e-9), (moved, 1e-6)):
                np.testing.assert_allclose(CK[k][where], expected[where], rtol=tol,
                                           atol=tol * scale)
        # the same numbers whatever the other points are, and whichever rows are asked for
        for j in range(0, len(x), 7):
            one = np.full((r2 + 1, 1), np.nan)
            ck.dsplcev(x[j:j + 1], U, P, p, 0, r2, one)
            np.testing.assert_array_equal(one[:, 0], CK[:, j])
        upper = np.full((r2, len(x)), np.nan)
        ck.dsplcev(x, U, P, p, 1, r2, upper)
        np.testing.assert_array_equal(upper, CK[1:])


def test_ends_of_the_domain(quad):
    U, P, p = quad
    assert ck.splpev(U[0], U, P, p) == P[0]
    assert ck.splpev(U[-1], U, P, p) == P[-1]
    C = np.array([U[0], U[-1]])
    assert ck.splcev(C, U, P, p) is None
    assert list(C) == [P[0], P[-1]]


@pytest.mark.parametrize("U, p, u, span", [
    # At the tolerance below a doubled knot: the span that starts after the run.
    ([0, 0, 1e-13, 1e-13, 1, 1], 1, 0.0, 3),
    # One ulp below a knot, which the rounding of U[k] - tol puts at the tie.
    ([0.001, 0.001, 0.0010000000009999998, 0.0010000000019999996, 0.0010000000019999996,
      0.011000000002, 0.011000000002], 1, 0.0010000000009999996, 4),
    # Not equal to the last knot, yet reaching it once U[n + 1] - tol is rounded: the last span
    # of positive length, not the one of zero length before the end.
    ([123.456, 123.456000123456, 123.45600024691198, 123.45600024691198, 123.45600037036797],
     1, 123.45600012345598, 1),
    # The first knot, which equals U[p] yet lies below it once U[p] - tol is rounded near 0:
    # the first span of positive length, not span p of zero length.
    ([-5e-14, 5.000000000000001e-14, 5.000000000000001e-14, 1e-6, 1e-6], 1, -5e-14, 2),
])
def test_a_parameter_at_the_tolerance_below_a_knot_finds_a_span_of_positive_length(U, p, u, span):
    U = np.array(U, dtype=float)
    P = np.arange(len(U) - p - 1, dtype=float)
    assert ck.findspan(p, u, U) == span
    t = trajforge.bspltraj(U, P, p, 0)
    assert np.isfinite(t(u)) and np.isfinite(ck.splpev(u, U, P, p))
    CK = np.empty(p + 2)
    ck.dsplpev(u, U, P, p, p + 1, CK)
    assert np.isfinite(CK).all()


@pytest.mark.parametrize("p", range(5))
def test_antiderivative_then_derivative_gives_the_curve_back(p):
    rng = np.random.default_rng(10 + p)
    U, P = random_spline(rng, p)
    for d in range(3):
        UK, PK = np.empty(len(U) + 2 * d), np.empty(len(P) + d)
        ck.asplcpts(U, P, p, d, UK, PK)
        assert np.all(PK[:d] == 0.0)
        UD, PD = np.empty(len(U)), np.empty(len(PK))
        assert ck.dsplcpts2(UK, PK, p + d, d, UD, PD) == len(P) - 1
        np.testing.assert_array_equal(UD, U)
        np.testing.assert_allclose(PD[:len(P)], P, rtol=1e-9, atol=1e-9)
        # the antiderivative's d-th derivative is the curve, evaluated independently
        x = np.linspace(U[0], U[-1], 50)
        np.testing.assert_allclose(BSpline(UK, PK, p + d)(x, nu=d), BSpline(U, P, p)(x),
                                   rtol=1e-8, atol=1e-8)


def test_antiderivative_worked_example(quad):
    U, P, p = quad
    UK, PK = np.empty(12), np.empty(7)
    ck.asplcpts(U, P, p, 2, UK, PK)
    assert list(UK) == [0, 0, 0, 0, 0, 1, 1.5, 3, 3, 3, 3, 3]
    np.testing.assert_allclose(PK, [0, 0, 1 / 8, 9 / 8, 11 / 8, 41 / 24, 121 / 48])


@pytest.mark.parametrize("U, p", [
    # knots out of order within the tolerance below 1, and a clamped start out of order
    ([0, 0, 1, 1 - .9e-9, 1 - 1.8e-9, 1 - 2.7e-9, 1 + 1e-8, 2, 2], 1),
    ([0, 1e-13, -1e-13, 0, 0.5, 0.5 + 4e-10, 0.5 + 1e-10, 0.5 + 2e-9, 1, 1, 1, 1], 3),
])
def test_derivative_and_antiderivative_control_points_read_knots_in_order(U, p):
    """dsplcpts, dsplcpts2 and asplcpts form the curves of the knots as the evaluation reads
    them: SciPy's derivatives and antiderivative on the knots read in order, at parameters
    away from every knot."""
    U = np.array(U, dtype=float)
    P = np.sin(np.arange(len(U) - p - 1) + 1.0)
    K = read_in_order(U)
    x = np.unique(np.r_[np.linspace(U[0], U[-1], 41), 1 - 5e-9, 1 + 5e-9, 0.5 + 1e-9])
    x = x[(x <= U[-1]) & (np.min(np.abs(x[:, None] - U[None, :]), axis=1) > 3e-9)]
    rows = np.full((p + 1, len(P)), 99.0)
    ck.dsplcpts(U, P, p, p, 0, len(P) - 1, rows)
    for d in range(1, p + 1):
        UK, PK = np.empty(len(U) - 2 * d), np.empty(len(P))
        assert ck.dsplcpts2(U, P, p, d, UK, PK) == len(P) - 1 - d
        assert (UK[0], UK[-1]) == (U[0], U[-1])
        np.testing.assert_array_equal(PK[:len(P) - d], rows[d, :len(P) - d])
        scale = np.abs(PK[:len(P) - d]).max()
        np.testing.assert_allclose(BSpline(read_in_order(UK), PK[:len(P) - d], p - d)(x),
                                   BSpline(K, P, p)(x, nu=d), rtol=1e-9, atol=1e-12 * scale)
    UA, PA = np.empty(len(U) + 2), np.empty(len(P) + 1)
    ck.asplcpts(U, P, p, 1, UA, PA)
    np.testing.assert_allclose(BSpline(read_in_order(UA), PA, p + 1)(x),
                               BSpline(K, P, p).antiderivative()(x), rtol=1e-12, atol=1e-15)


@pytest.mark.parametrize("U", [
    [0, 0, 1, 1 - 1e-12, 2, 2],      # an interval of zero width as the knots are read
    [0, 0, 1e-310, 2e-310, 1, 1],    # one narrower than any a parameter is placed in
])
@pytest.mark.parametrize("P", [[0, 1, 0.5, 2], [0, 1, -np.inf, 2]])
def test_a_difference_over_a_narrow_interval_is_zero(U, P):
    """Both forms of the derivative control points give +0.0 over the narrow interval,
    whatever the difference of the points (negative, infinite)."""
    U, P = np.array(U, dtype=float), np.array(P, dtype=float)
    rows = np.full((2, 4), 99.0)
    ck.dsplcpts(U, P, 1, 1, 0, 3, rows)
    UK, PK = np.empty(4), np.empty(4)
    ck.dsplcpts2(U, P, 1, 1, UK, PK)
    for got in (rows[1, 1], PK[1]):
        assert got == 0.0 and not np.signbit(got)


def test_derivative_control_points(quad):
    U, P, p = quad
    PK = np.full((2, 5), 99.0)
    ck.dsplcpts(U, P, p, 1, 0, 4, PK)
    assert list(PK[0]) == list(P)
    expected = [p * (P[i + 1] - P[i]) / (U[i + p + 1] - U[i + 1]) for i in range(4)]
    np.testing.assert_allclose(PK[1, :4], expected)
    assert PK[1, 4] == 99.0
    UK, PK2 = np.empty(len(U) - 2 * p), np.empty(len(P))
    assert ck.dsplcpts2(U, P, p, p, UK, PK2) == len(P) - 1 - p


def test_derivative_orders_above_degree_are_zero(quad):
    U, P, p = quad
    CK = np.full(6, np.nan)
    ck.dsplpev(0.7, U, P, p, 5, CK)
    assert list(CK[3:]) == [0, 0, 0]
    CK2 = np.full((2, 3), np.nan)
    ck.dsplcev(np.array([0.0, 1.0, 2.0]), U, P, p, 3, 4, CK2)
    assert np.all(CK2 == 0.0)


# Error codes, in the order the checks run; every output array is unchanged afterwards.
def _cases():
    U = np.array([0, 0, 0, 1, 1.5, 3, 3, 3.0])
    P = np.array([1, 2, -1, 0.5, 3.0])
    bad = np.array([0, 0.1, 0, 1, 1.5, 3, 3, 3.0])
    x = lambda *v: np.array(v, float)  # noqa: E731
    return [
        ("splpev p<0", lambda: ck.splpev(0.5, U, P, -1), -2),
        ("splpev empty P", lambda: ck.splpev(0.5, U, x(), 2), -1),
        ("splpev bad U", lambda: ck.splpev(0.5, bad, P, 2), -3),
        ("splcev no domain", lambda: ck.splcev(x(0.0), np.zeros(8), P, 2), -3),
        ("splpev below", lambda: ck.splpev(-1e-15, U, P, 2), -5),
        ("splpev above", lambda: ck.splpev(3 + 1e-15, U, P, 2), -5),
        ("splpev nan", lambda: ck.splpev(np.nan, U, P, 2), -5),
        ("splcev empty", lambda: ck.splcev(x(), U, P, 2), -6),
        ("splcev end", lambda: ck.splcev(x(0.5, 3.5), U, P, 2), -5),
        ("splcev interior", lambda: ck.splcev(x(0.5, 7.0, 1.0), U, P, 2), -5),
        ("splcev interior nan", lambda: ck.splcev(x(0.5, np.nan, 1.0), U, P, 2), -5),
        ("dsplpev d<0", lambda: ck.dsplpev(0.5, U, P, 2, -1, x(0)), -6),
        ("dsplcev r1<0", lambda: ck.dsplcev(x(1), U, P, 2, -1, 1, np.zeros((3, 1))), -5),
        ("dsplcev r2<r1", lambda: ck.dsplcev(x(1), U, P, 2, 2, 1, np.zeros((1, 1))), -6),
        ("dsplcev empty C", lambda: ck.dsplcev(x(), U, P, 2, 0, 1, np.zeros((2, 0))), -7),
        ("dsplcev interior", lambda: ck.dsplcev(x(0, -4, 1), U, P, 2, 0, 1, np.zeros((2, 3))), -8),
        ("dsplcev rows", lambda: ck.dsplcev(x(1), U, P, 2, 0, 2, np.zeros((2, 1))), -9),
        ("dsplcpts d>p", lambda: ck.dsplcpts(U, P, 2, 3, 0, 4, np.zeros((4, 5))), -5),
        ("dsplcpts r1", lambda: ck.dsplcpts(U, P, 2, 1, 5, 4, np.zeros((2, 5))), -6),
        ("dsplcpts r2", lambda: ck.dsplcpts(U, P, 2, 1, 1, 0, np.zeros((2, 5))), -7),
        ("dsplcpts2 d<0", lambda: ck.dsplcpts2(U, P, 2, -1, x(*U), x(*P)), -5),
        ("asplcpts d<0", lambda: ck.asplcpts(U, P, 2, -1, np.zeros(8), np.zeros(5)), -5),
        ("asplcpts PK", lambda: ck.asplcpts(U, P, 2, 2, np.zeros(12), np.zeros(6)), -6),
    ]


@pytest.mark.parametrize("name, call, code", _cases(), ids=[c[0] for c in _cases()])
def test_error_codes(name, call, code):
    with info_error(code):
        call()


def test_failed_evaluation_leaves_parameters_unchanged(quad):
    U, P, p = quad
    for bad in ([0.5, 7.0, 1.0], [0.5, np.nan, 2.0], [-1.0, 0.5], [0.5, 3.5]):
        C = np.array(bad)
        before = C.copy()
        with info_error(-5):
            ck.splcev(C, U, P, p)
        np.testing.assert_array_equal(C, before)


@pytest.mark.parametrize("spans, count", [(40000, 1000), (300000, 30000)])  # sparse, dense
@pytest.mark.parametrize("where", [10, 20000, -10])
def test_long_knot_vector_out_of_order_changes_nothing(where, spans, count):
    # The knots of a long curve are tested as the evaluation goes: a knot out of order found
    # after the first parameters were evaluated still leaves every output as it was, and
    # its code still comes before those of the other arguments.
    U, P = long_spline(np.random.default_rng(5), 3, spans=spans)
    U[where] = U[where - 1] - 0.5
    x = np.linspace(U[0], U[-1], count)
    C = x.copy()
    with info_error(-3):
        ck.splcev(C, U, P, 3)
    np.testing.assert_array_equal(C, x)
    CK = np.full((1, len(x)), 7.0)
    with info_error(-3):
        ck.dsplcev(x, U, P, 3, 1, 1, CK)
    assert np.all(CK == 7.0)
    for call in (lambda: ck.splcev(np.array([U[0] - 1.0]), U, P, 3),
                 lambda: ck.splcev(np.array([]), U, P, 3),
                 lambda: ck.dsplcev(x, U, P, 3, -1, 1, np.zeros((3, len(x)))),
                 lambda: ck.dsplcev(x - 1.0, U, P, 3, 1, 1, CK),
                 lambda: ck.dsplcev(x, U, P, 3, 0, 1, CK)):
        with info_error(-3):
            call()
    assert np.all(CK == 7.0)


@pytest.mark.parametrize("call, outputs", [
    (lambda U, P, UK, PK: ck.dsplcpts2(U, P, 1, 1, UK, PK), (4, 4)),
    (lambda U, P, UK, PK: ck.dsplcpts(U, P, 1, 1, 0, 3, PK), (0, (2, 4))),
])
def test_zero_denominator_of_derivative_points_writes_nothing(call, outputs):
    U, P = np.array([0, 0, 1, 1, 2, 2.0]), np.array([0, 1, 2, 3.0])
    UK, PK = (np.full(shape, 7.0) for shape in outputs)
    with pytest.raises(ZeroDivisionError, match="^float division by zero$"):
        call(U, P, UK, PK)
    assert np.all(UK == 7.0) and np.all(PK == 7.0)


def test_empty_control_points_give_minus_one_in_every_member(quad):
    U, _, p = quad
    e = np.array([])
    calls = [
        lambda: ck.splpev(0.5, U, e, p), lambda: ck.splcev(np.array([0.5]), U, e, p),
        lambda: ck.dsplpev(0.5, U, e, p, 1, np.zeros(2)),
        lambda: ck.dsplcev(np.array([0.5]), U, e, p, 0, 1, np.zeros((2, 1))),
        lambda: ck.dsplcpts(U, e, p, 1, 0, 0, np.zeros((2, 1))),
        lambda: ck.dsplcpts2(U, e, p, 1, np.zeros(8), np.zeros(5)),
        lambda: ck.asplcpts(U, e, p, 1, np.zeros(8), np.zeros(5)),
    ]
    for call in calls:
        with info_error(-1):
            call()


# Arrays shorter than the sizes the core derives are refused before it runs, with or
# without assertions, and nothing is written.
def _short_cases():
    U = np.array([0, 0, 0, 1, 1.5, 3, 3, 3.0])
    P = np.array([1, 2, -1, 0.5, 3.0])
    return [
        ("U", lambda o: ck.splpev(0.5, U[:6].copy(), P, 2), None),
        ("U", lambda o: ck.splcev(o, U[:7].copy(), P, 2), np.array([0.5, 1.0])),
        ("U", lambda o: ck.splpev(0.5, None, P, 2), None),
        ("CK", lambda o: ck.dsplpev(0.5, U, P, 2, 4, o), np.zeros(4)),
        ("CK", lambda o: ck.dsplpev(0.5, U, P, 2, 0, o), None),
        ("CK", lambda o: ck.dsplcev(np.array([0.5, 1.0]), U, P, 2, 0, 1, o), np.zeros((2, 1))),
        ("PK", lambda o: ck.dsplcpts(U, P, 2, 2, 0, 4, o), np.zeros((2, 5))),
        ("PK", lambda o: ck.dsplcpts(U, P, 2, 1, 0, 4, o), np.zeros((2, 4))),
        ("UK", lambda o: ck.dsplcpts2(U, P, 2, 1, o, np.zeros(5)), np.zeros(5)),
        ("PK", lambda o: ck.dsplcpts2(U, P, 2, 1, np.zeros(6), o), np.zeros(4)),
        ("UK", lambda o: ck.asplcpts(U, P, 2, 2, o, np.zeros(7)), np.zeros(11)),
    ]


@pytest.mark.parametrize("name, call, out", _short_cases())
def test_short_arrays_are_refused(name, call, out):
    before = None if out is None else out.copy()
    with pytest.raises(ValueError, match=rf"^'{name}' "):
        call(out)
    if out is not None:
        np.testing.assert_array_equal(out, before)


def test_size_guards_hold_under_optimisation(isolated):
    out = isolated("""
        import numpy as np
        from pyzuvo import curvekit as ck
        U = np.array([0, 0, 0, 1, 1.5, 3, 3, 3.0])
        try:
            ck.splpev(0.5, U[:6].copy(), np.ones(5), 2)
        except ValueError as e:
            print(e)
        """, optimize=True)
    assert out.startswith("'U' is too short")


def test_hang_prone_parameters_end(isolated):
    out = isolated("""
        import numpy as np
        from pyzuvo import curvekit as ck
        U = np.array([0, 0, 0, 1, 1.5, 3, 3, 3.0]); P = np.ones(5)
        for C in ([0.0, np.nan, 3.0], [0.0, 1e300, 3.0], [0.0, -np.inf, 3.0]):
            try:
                ck.splcev(np.array(C), U, P, 2)
            except ValueError as e:
                print(e)
            try:
                ck.dsplcev(np.array(C), U, P, 2, 0, 1, np.zeros((2, 3)))
            except ValueError as e:
                print(e)
        """, timeout=30)
    assert out.split("\n")[:2] == ["the algorithm failed with 'info' value: -5",
                                   "the algorithm failed with 'info' value: -8"]
    assert len(out.splitlines()) == 6

"""Global interpolation (plain, end slopes, end derivatives) and least-squares approximation."""

import numpy as np
import pytest
from scipy.interpolate import BSpline, make_interp_spline

from hypothesis import given, settings, strategies as st

from conftest import run_python
from splines import TIME_STAMPS, data_scale, spaced_data, time_stamps
from pyzuvo import curvekit as ck, trajforge as tf


def averaging3(x, p, k=0, l=0):
    """Clamped knots for interpolating len(x) points with k start and l end derivatives: each
    interior knot the mean of a window of p parameters, cut to the data at the ends."""
    n = len(x) - 1
    inner = [x[max(j, 0):min(j + p - 1, n) + 1].mean() for j in range(1 - k, n + l - p + 1)]
    return np.concatenate([[x[0]] * (p + 1), inner, [x[-1]] * (p + 1)])


def data(m, seed=0):
    rng = np.random.default_rng(seed)
    x = np.cumsum(rng.uniform(0.2, 1.0, m)) - 0.5
    return x, np.sin(x) + rng.normal(scale=0.1, size=m)


def derivatives(u, U, P, p, d):
    """Derivatives of orders 0 .. d at u, through dsplpev."""
    CK = np.empty(d + 1)
    ck.dsplpev(u, U, P, p, d, CK)
    return CK


def assert_interpolates(x, f, U, P, p):
    C = x.copy()
    ck.splcev(C, U, P, p)
    np.testing.assert_allclose(C, f, rtol=1e-10, atol=1e-10)


# ---- interpolation ----

@pytest.mark.parametrize("p, m", [(2, 3), (2, 40), (3, 4), (3, 60), (5, 6), (5, 40)])
def test_gcsplint_matches_scipy_and_passes_through_the_data(p, m):
    x, f = data(m, p)
    U = averaging3(x, p)
    P = np.full(m, np.nan)
    assert ck.gcsplint(x, f, p, U, P) is None
    np.testing.assert_allclose(P, make_interp_spline(x, f, k=p, t=U).c, rtol=1e-9, atol=1e-9)
    assert_interpolates(x, f, U, P, p)


@pytest.mark.parametrize("p, m, dy", [(2, 2, (1.5, -0.5)), (2, 30, (0.3, 2.0)),
                                      (3, 2, (-1.0, 4.0)), (3, 50, (0.7, -0.2)),
                                      (4, 3, (2.0, 1.0)), (5, 25, (0.0, 3.0))])
def test_gdsplint_meets_the_end_slopes(p, m, dy):
    x, f = data(m, p)
    U = averaging3(x, p, 1, 1)
    P = np.full(m + 2, np.nan)
    ck.gdsplint(x, f, p, U, P, dy)
    ref = make_interp_spline(x, f, k=p, t=U, bc_type=([(1, dy[0])], [(1, dy[1])]))
    np.testing.assert_allclose(P, ref.c, rtol=1e-9, atol=1e-9)
    assert_interpolates(x, f, U, P, p)
    assert derivatives(x[0], U, P, p, 1)[1] == pytest.approx(dy[0], abs=1e-9)
    assert derivatives(x[-1], U, P, p, 1)[1] == pytest.approx(dy[1], abs=1e-9)
    if m == 2:  # no interior rows: the closed form
        a, b = U[p + 1] - x[0], x[1] - U[len(U) - p - 2]
        np.testing.assert_allclose(P, [f[0], f[0] + a * dy[0] / p, f[1] - b * dy[1] / p, f[1]])


def test_gdsplint_default_slopes_are_zero():
    x, f = data(12)
    U = averaging3(x, 3, 1, 1)
    P, Q = np.empty(14), np.empty(14)
    ck.gdsplint(x, f, 3, U, P)
    ck.gdsplint(x, f, 3, U, Q, (0.0, 0.0))
    np.testing.assert_array_equal(P, Q)
    assert P[1] == P[0] and P[-2] == P[-1]


@pytest.mark.parametrize("p, Ds, De, m", [
    (3, [0.5, -1.0], [], 4),
    (3, [], [2.0, 0.25], 4),
    (3, [1.0, 2.0], [-1.0, 0.5], 10),
    (4, [1.0], [0.3, -2.0, 5.0], 12),
    (5, [1.0, -2.0, 3.0, 0.5], [0.1], 30),
    (2, [0.7], [-0.4], 2),
])
def test_gadsplint_meets_every_end_derivative(p, Ds, De, m):
    x, f = data(m, p)
    Ds, De = np.array(Ds, float), np.array(De, float)
    k, l = len(Ds), len(De)
    U = averaging3(x, p, k, l)
    P = np.full(m + k + l, np.nan)
    ck.gadsplint(x, f, p, Ds, De, U, P)
    bc = ([(r + 1, v) for r, v in enumerate(Ds)] or None,
          [(r + 1, v) for r, v in enumerate(De)] or None)
    ref = make_interp_spline(x, f, k=p, t=U, bc_type=bc)
    np.testing.assert_allclose(P, ref.c, rtol=1e-8, atol=1e-8)
    assert_interpolates(x, f, U, P, p)
    np.testing.assert_allclose(derivatives(x[0], U, P, p, k)[1:], Ds, rtol=1e-7, atol=1e-7)
    np.testing.assert_allclose(derivatives(x[-1], U, P, p, l)[1:], De, rtol=1e-7, atol=1e-7)


def test_gadsplint_reduces_to_gcsplint_and_gdsplint():
    x, f = data(20)
    U = averaging3(x, 3)
    P, Q = np.empty(20), np.empty(20)
    ck.gcsplint(x, f, 3, U, P)
    ck.gadsplint(x, f, 3, None, np.array([]), U, Q)
    np.testing.assert_allclose(Q, P, rtol=1e-12, atol=1e-12)
    U2 = averaging3(x, 3, 1, 1)
    P, Q = np.empty(22), np.empty(22)
    ck.gdsplint(x, f, 3, U2, P, (0.4, -1.5))
    ck.gadsplint(x, f, 3, np.array([0.4]), np.array([-1.5]), U2, Q)
    np.testing.assert_allclose(Q, P, rtol=1e-10, atol=1e-10)


def test_interpolation_keywords_and_a_longer_knot_vector():
    x, f = data(10)
    U = averaging3(x, 3, 1, 1)
    P = np.empty(12)
    ck.gdsplint(xp=x, fp=f, p=3, U=U, P=P, dy=(1.0, 2.0))
    # knots past the n + p + 2 the system needs are not read
    Q = np.empty(12)
    ck.gdsplint(x, f, 3, np.concatenate([U, [99.0, 100.0]]), Q, (1.0, 2.0))
    np.testing.assert_array_equal(P, Q)


@pytest.mark.parametrize("call, code", [
    (lambda P: ck.gcsplint(np.array([0, 1, 1, 2, 3.]), np.arange(5.), 3,
                           averaging3(np.array([0, 1, 1, 2, 3.]), 3), P), 4),
    (lambda P: ck.gadsplint(np.array([0, 4, 4, 8.]), np.arange(4.), 3, None, None,
                            averaging3(np.array([0, 4, 4, 8.]), 3), P), 3),
])
def test_singular_interpolation_leaves_the_right_hand_side(call, code):
    P = np.full(5 if code == 4 else 4, np.nan)
    with pytest.raises(Exception, match=rf"^'dgbsv' LAPACK function failed with 'info' value: {code}$"):
        call(P)
    np.testing.assert_array_equal(P, np.arange(len(P), dtype=float))


# ---- approximation ----

DGBSV = r"^'dgbsv' LAPACK function failed with 'info' value: "


def gadsplint_rhs(f, Ds, De):
    """The right-hand side that gadsplint leaves in P when it refuses."""
    return np.r_[f[0], Ds, f[1:-1], De[::-1], f[-1]]


# Systems singular in floating point: data points far closer than their neighbours, with values
# apart. (fit, x, f, p, Ds, De, info): Ds and De None for gcsplint, a pair for gdsplint's dy.
NEAR_SINGULAR = {
    # points 3e-9 apart on a domain of 6, four end derivatives: a pivot of 1e-26
    "gadsplint end pair": ("gadsplint", [0.0, 3.5665639584582327, 5.9491478655167676,
                                         5.949147868491342], [0, -0.4, -0.4, -0.2], 4,
                           [0.6, -0.4], [-1.7, 2.0, 0.9], 5),
    # a pair 5e-14 apart: control points of 1e13 whose rounding misses the data by 4e-4
    "gdsplint start pair": ("gdsplint", [0, 5e-14, 1, 2, 3, 4], [0, 1, 0, 1, 0, 1], 3,
                            (0.0, 0.0), None, 6),
    "gcsplint one ulp": ("gcsplint", [0, 1, np.nextafter(1, 2), 2, 3], [0, 1, -1, 0, 1], 3,
                         None, None, 4),
    "gcsplint 2**-40": ("gcsplint", [0, 1, 1 + 2.0 ** -40, 2, 3, 4], [0, 0, 1, 1, 0, 0], 2,
                        None, None, 5),
    "gcsplint inner pair": ("gcsplint", [0, 1, 2, 2 + 2.0 ** -30, 3, 4], [0, 1, 0, 1, 0, 1], 4,
                            None, None, 5),
    "gadsplint start pair": ("gadsplint", [0, 1e-12, 1, 2, 3], [1, -1, 0, 1, 0], 3, [1.0],
                             [0.5], 5),
}


@pytest.mark.parametrize("name", NEAR_SINGULAR)
def test_singular_in_floating_point_is_refused(name):
    """The refusal names a pivot and leaves the right-hand side in P; the same data shifted by
    1e5 are refused alike."""
    fit, x, f, p, Ds, De, info = NEAR_SINGULAR[name]
    f = np.array(f, float)
    for offset in (0.0, 1e5) if min(np.diff(x)) > 1e-10 else (0.0,):
        xs = np.array(x, float) + offset
        if fit == "gcsplint":
            U, P, b = np.zeros(len(xs) + p + 1), np.full(len(xs), np.nan), f
            ck.averaging(xs, p, U)
            call = lambda: ck.gcsplint(xs, f, p, U, P)
        elif fit == "gdsplint":
            U, P = np.zeros(len(xs) + p + 3), np.full(len(xs) + 2, np.nan)
            ck.averaging2(xs, p, U)
            b = np.r_[f[0], (U[p + 1] - xs[0]) * Ds[0] / p, f[1:-1],
                      (xs[-1] - U[len(U) - p - 2]) * Ds[1] / p, f[-1]]
            call = lambda: ck.gdsplint(xs, f, p, U, P, Ds)
        else:
            Ds_, De_ = np.array(Ds, float), np.array(De, float)
            N = len(f) + len(Ds_) + len(De_)
            U, P = np.zeros(N + p + 1), np.full(N, np.nan)
            ck.averaging3(xs, p, len(Ds_), len(De_), U)
            b = gadsplint_rhs(f, Ds_, De_)
            call = lambda: ck.gadsplint(xs, f, p, Ds_, De_, U, P)
        with pytest.raises(Exception, match=DGBSV + f"{info}$") as caught:
            call()
        assert type(caught.value) is Exception
        np.testing.assert_array_equal(P, b)


@pytest.mark.parametrize("offset", [0.0, 1e5, 1.7e9])
@pytest.mark.parametrize("p", [2, 3, 5])
def test_close_pairs_that_the_curve_can_follow_still_fit(offset, p):
    """Neighbours far closer than the others whose values differ as the curve's slope makes
    them (a stamp one ulp of 1.7e9 from the next at 100 Hz) fit, as SciPy fits them; so do
    3000 stamps at 100 Hz."""
    stamps = np.arange(300) * 0.01
    for s in (np.sort(np.r_[stamps, 1.49 + 2.0 ** -22]), np.arange(3000) * 0.01):
        x = offset + s
        s = x - offset  # the stamps as they are at the offset, exactly
        f = np.sin(3 * s) + 0.1 * np.cos(40 * s)
        U, P = np.zeros(len(x) + p + 1), np.empty(len(x))
        ck.averaging(x, p, U)
        ck.gcsplint(x, f, p, U, P)
        ref = make_interp_spline(s, f, k=p, t=U - offset)
        np.testing.assert_allclose(P, ref.c, rtol=1e-7, atol=1e-7)
        assert_interpolates(x, f, U, P, p)


@pytest.mark.parametrize("end", ["start", "end"])
def test_end_derivative_fits_on_a_stamp_an_ulp_from_an_end(end):
    """A stamp one ulp from an end stamp at 1.7e9: the mean of the end window may round onto
    the end, where the knot would leave an end span of zero length; the averaging knots keep
    it inside. At the start the end-derivative fits and the factory then pass through the
    data; at the end the only knot inside is the stamp itself, which takes it into the last
    span: the fits refuse it as a row outside the band, changing nothing."""
    p = 2
    x = 1.7e9 + np.arange(8) * 0.25
    if end == "start":
        x[1] = np.nextafter(x[0], np.inf)
    else:
        x[-2] = np.nextafter(x[-1], -np.inf)
    f = np.sin(x - 1.7e9)
    m = len(x)
    U2, U3 = np.zeros(m + p + 3), np.zeros(m + p + 3)
    ck.averaging2(x, p, U2)
    ck.averaging3(x, p, 1, 1, U3)
    for U in (U2, U3):
        assert U[p] < U[p + 1] and U[-p - 2] < U[-p - 1], U - 1.7e9
    fits = [(U2, lambda P: ck.gdsplint(x, f, p, U2, P, (0.5, -2.0))),
            (U3, lambda P: ck.gadsplint(x, f, p, np.array([0.5]), np.array([-2.0]), U3, P))]
    for U, fit in fits:
        P = np.full(m + 2, 7.0)
        if end == "start":
            fit(P)
            assert_interpolates(x, f, U, P, p)
        else:
            with pytest.raises(ValueError, match="outside the band"):
                fit(P)
            assert (P == 7.0).all()
    if end == "start":
        t = tf.fromdata(x, f, p, 0, True, (0.5, -2.0))
        np.testing.assert_allclose(t(x), f, rtol=0, atol=1e-10)
    else:
        with pytest.raises(ValueError, match="outside the band"):
            tf.fromdata(x, f, p, 0, True, (0.5, -2.0))


@settings(max_examples=200, deadline=None)
@given(data=spaced_data(), p=st.integers(2, 5), ends=st.data())
def test_a_fit_that_returns_passes_through_its_data(data, p, ends):
    """gdsplint, gadsplint and cdsplint either refuse (as a singular system) or return a curve
    that takes every datum within 1e-7 of the data's scale, wherever the data sit and however
    close their neighbours."""
    x, f = data
    m = len(x)
    slopes = tuple(ends.draw(st.lists(st.floats(-10, 10), min_size=2, max_size=2)))
    k = ends.draw(st.integers(0, min(p - 1, 3)))
    l = ends.draw(st.integers(0, min(p - 1, 3)))
    Ds = np.array(ends.draw(st.lists(st.floats(-10, 10), min_size=k, max_size=k)), float)
    De = np.array(ends.draw(st.lists(st.floats(-10, 10), min_size=l, max_size=l)), float)
    fits = []
    if m + 2 > p:
        U = np.zeros(m + p + 3)
        ck.averaging2(x, p, U)
        fits.append((ck.gdsplint, (x, f, p, U, np.empty(m + 2), slopes), U, -2,
                     [slopes[:1], slopes[1:]], Exception))
    if m + k + l > p:
        U = np.zeros(m + k + l + p + 1)
        ck.averaging3(x, p, k, l, U)
        fits.append((ck.gadsplint, (x, f, p, Ds, De, U, np.empty(m + k + l)), U, -1, [Ds, De],
                     Exception))
    if m >= 4:
        U = np.empty(m + 6)
        fits.append((ck.cdsplint, (x, f, U, np.empty(m + 2), slopes), U, 3,
                     [slopes[:1], slopes[1:]], ZeroDivisionError))
    for fit, args, U, where, derivatives, refusal in fits:
        P = args[-2] if fit is not ck.gadsplint else args[-1]
        degree = 3 if fit is ck.cdsplint else p
        try:
            fit(*args)
        except ValueError as e:  # averaging knots rounded past a parameter's band
            assert "outside the band" in str(e)
            continue
        except refusal as e:
            if refusal is Exception:
                assert type(e) is Exception and str(e).startswith("'dgbsv' LAPACK")
            continue
        C = x.copy()
        ck.splcev(C, U, P, degree)
        miss = np.max(np.abs(C - f))
        assert miss <= 1e-7 * data_scale(f, derivatives, x), (fit.__name__, miss)


def test_gcsplapp_worked_example():
    P = np.full(3, np.nan)
    assert ck.gcsplapp(np.array([0, 0.5, 1, 1.5, 2]), np.array([0, 1, 2, 1, 0.]), 1,
                       np.array([0, 0, 1, 2, 2.]), P) is None
    np.testing.assert_allclose(P, [0, 2, 0], atol=1e-14)


def spline_in_space(p, ncp, m, seed=1):
    rng = np.random.default_rng(seed)
    U = np.concatenate([[0.0] * (p + 1), np.linspace(0, 10, ncp - p + 1)[1:-1], [10.0] * (p + 1)])
    x = np.concatenate([[0.0], np.sort(rng.uniform(0, 10, m - 2)), [10.0]])
    return U, rng.normal(size=ncp), x


@pytest.mark.parametrize("p, ncp", [(1, 6), (2, 9), (3, 12), (5, 15)])
def test_approximation_recovers_a_spline_of_its_space(p, ncp):
    U, C, x = spline_in_space(p, ncp, 400)
    spl = BSpline(U, C, p)
    f = spl(x)
    P = np.full(ncp, np.nan)
    ck.gcsplapp(x, f, p, U, P)
    np.testing.assert_allclose(P, C, rtol=1e-9, atol=1e-9)
    # with the curve's own end slopes the slope-fixed fit gives the curve back too
    dy = (float(spl(0.0, nu=1)), float(spl(10.0, nu=1)))
    P = np.full(ncp, np.nan)
    ck.gdsplapp(x, f, p, U, P, dy)
    np.testing.assert_allclose(P, C, rtol=1e-9, atol=1e-9)


def test_gdsplapp_fixes_the_end_points_and_slopes():
    U, _, x = spline_in_space(3, 8, 60)
    f = np.cos(x)
    P = np.full(8, np.nan)
    ck.gdsplapp(x, f, 3, U, P)  # default slopes 0
    assert P[0] == P[1] == f[0] and P[-2] == P[-1] == f[-1]
    dy = (0.5, -2.0)
    ck.gdsplapp(x, f, 3, U, P, dy)
    assert derivatives(0.0, U, P, 3, 1)[1] == pytest.approx(dy[0], rel=1e-12)
    assert derivatives(10.0, U, P, 3, 1)[1] == pytest.approx(dy[1], rel=1e-12)
    # the free points minimise the squared residuals of the interior data
    B = BSpline.design_matrix(x[1:-1], U, 3).toarray()
    fixed = [0, 1, 6, 7]
    rhs = f[1:-1] - B[:, fixed] @ P[fixed]
    free = np.linalg.lstsq(B[:, 2:6], rhs, rcond=None)[0]
    np.testing.assert_allclose(P[2:6], free, rtol=1e-9, atol=1e-9)


@pytest.mark.parametrize("fn, ncp", [("gcsplapp", 2), ("gdsplapp", 4), ("gdsplapp", 5)])
def test_few_control_points(fn, ncp):
    # No free point (gcsplapp with 2, gdsplapp with 4) returns the fixed ones and calls no
    # BLAS/LAPACK routine, whose error handler would print; gdsplapp with 5 has one unknown.
    proc = run_python(f"""
        import numpy as np
        from pyzuvo import curvekit as ck, trajforge as tf
        x = np.linspace(0, 1, 9); f = x**2
        U = np.concatenate([[0.0] * 2, np.linspace(0, 1, {ncp})[1:-1], [1.0] * 2])
        P = np.full({ncp}, np.nan)
        ck.{fn}(x, f, 1, U, P, *([(2.0, 4.0)] if "{fn}" == "gdsplapp" else []))
        print(repr(P.tolist()))
        """)
    assert proc.returncode == 0 and proc.stderr == "", proc.stderr
    P = eval(proc.stdout)
    assert P[0] == 0.0 and P[-1] == 1.0
    if fn == "gdsplapp":
        h = 1 / (ncp - 1)
        assert P[1] == pytest.approx(2 * h) and P[-2] == pytest.approx(1 - 4 * h)
        if ncp == 5:  # the unknown sits where the data put it
            assert P[2] == pytest.approx(0.25, abs=0.02)


def _normal_equations(x, f, p, U, ncp, dy):
    """The least-squares fit written out: each basis-function value on its own (bfunpev),
    the fixed points' share taken from the data, then the dense normal equations."""
    m, n, first = len(x) - 1, ncp - 1, 1 if dy is None else 2
    B = np.array([[ck.bfunpev(u, i, U, p) for i in range(ncp)] for u in x[1:-1]])
    fixed = np.zeros(ncp)
    fixed[[0, n]] = f[0], f[m]
    if dy is not None:
        fixed[1] = (U[p + 1] - x[0]) * dy[0] / p + f[0]
        fixed[n - 1] = f[m] - (x[m] - U[n]) * dy[1] / p
    A = B[:, first:ncp - first]
    return np.linalg.solve(A.T @ A, A.T @ (f[1:-1] - B @ fixed)), fixed


def _layouts():
    rng = np.random.default_rng(3)
    U = np.concatenate([[0.0] * 4, np.linspace(0, 10, 10)[1:-1], [10.0] * 4])
    x = np.concatenate([[0.0], np.sort(rng.uniform(0, 10, 60)), [10.0]])
    at_knots = np.sort(np.concatenate([x[:-9], U[4:13]]))
    outside = x.copy()
    outside[[3, 40]] = -2.0, 11.0
    last_twice = x.copy()
    last_twice[-2] = 10.0
    triple = U.copy()
    triple[5:8] = U[6]
    return {"plain": (x, U), "data at knots": (at_knots, U), "data outside": (outside, U),
            "last point twice": (last_twice, U), "longer U": (x, np.append(U, [11.0, 12.0])),
            "triple knot": (x, triple)}


@pytest.mark.parametrize("layout", list(_layouts()))
@pytest.mark.parametrize("dy", [None, (0.4, -0.3)])
def test_approximation_is_the_least_squares_fit(layout, dy):
    x, U = _layouts()[layout]
    f = np.cos(x)
    P = np.full(12, np.nan)
    if dy is None:
        ck.gcsplapp(x, f, 3, U, P)
    else:
        ck.gdsplapp(x, f, 3, U, P, dy)
    free, fixed = _normal_equations(x, f, 3, U, 12, dy)
    first = 1 if dy is None else 2
    np.testing.assert_allclose(P[first:12 - first], free, rtol=1e-12, atol=1e-12)
    mask = np.ones(12, bool)
    mask[first:12 - first] = False
    np.testing.assert_allclose(P[mask], fixed[mask], rtol=1e-15)


@pytest.mark.parametrize("offset, spacing", TIME_STAMPS)
@pytest.mark.parametrize("p", [1, 3, 5])
def test_approximation_at_time_stamps(offset, spacing, p):
    """Stamps closer together than the knot tolerance, and knots too: the least-squares fit
    of SciPy's design matrix on the same knots (on the stamps less the offset), with the
    fixed end points and slopes."""
    x, s = time_stamps(offset, spacing)
    f = np.sin(6 * np.pi * s / s[-1]) + 0.1 * np.cos(np.arange(len(s)))
    ncp, n, m = 40, 39, len(x) - 1
    U = np.empty(ncp + p + 1)
    ck.kevalappr(x, p, U)
    B = BSpline.design_matrix(s[1:-1], U - offset, p).toarray()
    for dy in (None, (0.5, -0.25)):
        P = np.full(ncp, np.nan)
        fixed = np.zeros(ncp)
        fixed[[0, n]] = f[0], f[m]
        if dy is None:
            ck.gcsplapp(x, f, p, U, P)
        else:
            ck.gdsplapp(x, f, p, U, P, dy)
            fixed[1] = (U[p + 1] - x[0]) * dy[0] / p + f[0]
            fixed[n - 1] = f[m] - (x[m] - U[n]) * dy[1] / p
        first = 1 if dy is None else 2
        free = np.linalg.lstsq(B[:, first:ncp - first], f[1:-1] - B @ fixed, rcond=None)[0]
        np.testing.assert_allclose(P, np.r_[fixed[:first], free, fixed[ncp - first:]],
                                   rtol=0, atol=1e-12)


def test_singular_normal_matrix():
    P = np.full(4, np.nan)
    xp = np.array([0, 0.2, 0.5, 0.8, 1, 3.])
    with pytest.raises(Exception, match=r"^'dgesv' LAPACK function failed with 'info' value: 2$"):
        ck.gcsplapp(xp, np.arange(6.), 1, np.array([0, 0, 1, 2, 3, 3.]), P)
    # fixed points written, the unknowns hold the right-hand side A^T R
    assert P[0] == 0.0 and P[3] == 5.0
    R = np.arange(1, 5.)  # the data less the fixed points' share, which is 0 here
    np.testing.assert_allclose(P[1], R @ np.array([0.2, 0.5, 0.8, 1.0]))
    assert P[2] == 0.0


# ---- refusals: the stated exception, the caller's arrays unchanged ----

def _refusals():
    x, f = data(8)
    U = averaging3(x, 3)
    U2 = averaging3(x, 3, 1, 1)
    z = np.zeros
    e = np.array([])
    ax = np.array([0, 0.5, 1, 1.5, 2])
    af = np.array([0, 1, 2, 1, 0.])
    aU = np.array([0, 0, 1, 2, 2.])
    far = x.copy()
    far[3] = 50.0
    nan = x.copy()
    nan[4] = np.nan
    crowd = np.concatenate([x[:1], np.linspace(x[0] + 0.01, x[0] + 0.05, 6), x[-1:]])
    swapped = U.copy()
    swapped[[5, 6]] = U[[6, 5]]
    nan_knot = U2.copy()
    nan_knot[6] = np.nan
    long_start = U2.copy()  # p + 2 knots at xp[0]: an end span of zero length
    long_start[4] = x[0]
    long_end = np.array([0, 0, 0.5, 1, 2, 2, 2.])  # p = 1, five control points
    # Ascending where they stand, but read in order (each knot the largest up to it) an end
    # span has zero length: a start knot above the first interior one, an interior knot above
    # the end, all within the tolerance.
    read_start = U2.copy()
    read_start[2], read_start[4] = x[0] + 1e-12, x[0] + 5e-13
    read_end = U.copy()
    read_end[6], read_end[7] = x[-1] + 1e-12, x[-1] - 1e-12
    invalid, clamped = "^'U' is not a valid knot vector", "^'U' must be clamped"
    A, V = AssertionError, ValueError
    return [
        # name, call(P), exception, message (regex)
        ("gcsplint p=0", lambda P: ck.gcsplint(x, f[:3], 0, U, P), V, "negative dimensions"),
        ("gcsplint p=1", lambda P: ck.gcsplint(x, f, 1, U, P[:8]), A, "^p must be greater than 1$"),
        ("gcsplint fp", lambda P: ck.gcsplint(x, f[:7].copy(), 3, U, P[:5]), A,
         "^xp and fp must have same dimension$"),
        ("gcsplint P", lambda P: ck.gcsplint(x, f, 3, U, P[:9]), A, r"^P dimension must be: len\(xp\)$"),
        ("gcsplint xp<=p", lambda P: ck.gcsplint(x[:3].copy(), f[:3].copy(), 3, U, P[:3]), V,
         "^'xp' must hold at least 4 points, not 3$"),
        ("gcsplint empty", lambda P: ck.gcsplint(e, e, 3, U, P[:0]), V, "^'xp' must hold"),
        ("gcsplint U", lambda P: ck.gcsplint(x, f, 3, U[:-1].copy(), P[:8]), V, "^'U' is too short"),
        ("gcsplint domain", lambda P: ck.gcsplint(far, f, 3, U, P[:8]), V,
         r"^'xp\[3\]' lies outside the domain"),
        ("gcsplint nan", lambda P: ck.gcsplint(nan, f, 3, U, P[:8]), V,
         r"^'xp\[4\]' lies outside the domain"),
        ("gcsplint band", lambda P: ck.gcsplint(crowd, f, 3, U, P[:8]), V,
         r"^'xp\[\d\]' puts its row outside the band"),
        ("gcsplint U order", lambda P: ck.gcsplint(x, f, 3, swapped, P[:8]), V, invalid),
        ("gcsplint U domain", lambda P: ck.gcsplint(x, f, 3, U + 0.1, P[:8]), V, clamped),
        ("gdsplint U run", lambda P: ck.gdsplint(x, f, 3, long_start, P[:10]), V, clamped),
        ("gdsplint U read", lambda P: ck.gdsplint(x, f, 3, read_start, P[:10]), V, clamped),
        ("gcsplint U read", lambda P: ck.gcsplint(x, f, 3, read_end, P[:8]), V, clamped),
        ("gadsplint U run", lambda P: ck.gadsplint(x, f, 3, z(1), z(1), long_start, P[:10]), V,
         clamped),
        ("gadsplint U nan", lambda P: ck.gadsplint(x, f, 3, z(1), z(1), nan_knot, P[:10]), V,
         invalid),
        ("gadsplint U zeros", lambda P: ck.gadsplint(x, f, 3, z(1), z(1), z(14), P[:10]), V,
         invalid),
        ("gdsplint P", lambda P: ck.gdsplint(x, f, 3, U2, P[:8]), A,
         r"^P dimension must be: len\(xp\) \+ 2$"),
        ("gdsplint 1 point", lambda P: ck.gdsplint(x[:1].copy(), f[:1].copy(), 3, U2, P[:3]), V,
         "^'xp' must hold at least 2 points, not 1$"),
        ("gdsplint dy", lambda P: ck.gdsplint(x, f, 3, U2, P[:10], (1.0,)), TypeError, "'dy'"),
        ("gadsplint d=p", lambda P: ck.gadsplint(x, f, 3, z(3), e, U, P[:11]), A,
         "^the maximum constrained derivative must be less than 'p'$"),
        ("gadsplint p=1", lambda P: ck.gadsplint(x, f, 1, z(1), e, U, P[:9]), A,
         "^p must be greater than 1$"),
        ("gadsplint P", lambda P: ck.gadsplint(x, f, 3, z(1), z(1), U2, P[:9]), A,
         r"^P dimension must be: len\(xp\) \+ len\(Ds\) \+ len\(De\)$"),
        ("gadsplint 1 point", lambda P: ck.gadsplint(x[:1].copy(), f[:1].copy(), 3, z(2), z(2),
                                                     U2, P[:5]), V, "^'xp' must hold at least 2"),
        ("gcsplapp fp", lambda P: ck.gcsplapp(ax, af[:4].copy(), 0, aU, P[:3]), A,
         "^xp and fp must have same dimension$"),
        ("gcsplapp p=0", lambda P: ck.gcsplapp(ax, af, 0, aU, P[:3]), A,
         "^p must be greater than or equal to 1$"),
        ("gcsplapp n<p", lambda P: ck.gcsplapp(ax, af, 3, aU, P[:3]), A,
         "^n must be greater than or equal to p$"),
        ("gcsplapp n>=m", lambda P: ck.gcsplapp(ax, af, 1, aU, P[:5]), A,
         "^the number of points to be approximated must be greater than the number of "
         "control points$"),
        ("gcsplapp 1 point", lambda P: ck.gcsplapp(ax[:1].copy(), af[:1].copy(), 1, aU, P[:3]), V,
         "negative dimensions"),
        ("gcsplapp U", lambda P: ck.gcsplapp(ax, af, 1, aU[:4].copy(), P[:3]), V, "^'U' is too short"),
        ("gcsplapp U order", lambda P: ck.gcsplapp(ax, af, 1, aU[[0, 1, 3, 2, 4]], P[:3]), V,
         invalid),
        ("gcsplapp U domain", lambda P: ck.gcsplapp(ax, af, 1, aU * 0.9, P[:3]), V, clamped),
        ("gdsplapp U run", lambda P: ck.gdsplapp(np.linspace(0, 2, 9), z(9), 1, long_end,
                                                      P[:5]), V, clamped),
        ("gdsplapp 3 cpts", lambda P: ck.gdsplapp(ax, af, 1, aU, P[:3]), V, "negative dimensions"),
    ]


_CASES = _refusals()


@pytest.mark.parametrize("name, call, exc, text", _CASES, ids=[c[0] for c in _CASES])
def test_refusals_change_nothing(name, call, exc, text):
    P = np.full(20, 7.0)
    with pytest.raises(exc, match=text):
        call(P)
    assert np.all(P == 7.0)


def test_memory_guards_hold_under_optimisation(isolated):
    # With assertions skipped, sizes that would read or write past an array, degree and
    # derivative orders outside what the kernels are made for, and parameters that do not
    # fit the knots are still refused; the rest runs on as the assertions' absence says.
    out = isolated("""
        import numpy as np
        from pyzuvo import curvekit as ck, trajforge as tf
        x = np.linspace(0, 7, 8); f = np.sin(x)
        U = np.concatenate([[0.0] * 4, [(x[j] + x[j + 1] + x[j + 2]) / 3 for j in range(1, 5)],
                            [7.0] * 4])
        z = np.zeros
        calls = [
            lambda P: ck.gcsplint(x, f[:7].copy(), 3, U, P[:8]),
            lambda P: ck.gcsplint(x, f, 3, U, P[:7]),
            lambda P: ck.gcsplint(x, f, 1, U, P[:8]),
            lambda P: ck.gcsplint(x[:3].copy(), f[:3].copy(), 3, U, P[:3]),
            lambda P: ck.gdsplint(x, f, 3, U, P[:10]),
            lambda P: ck.gadsplint(x, f, 3, z(3), z(0), U, P[:11]),
            lambda P: ck.gadsplint(x, f, 3, z(1), z(4), U, P[:13]),
            lambda P: ck.gcsplint(np.array([0, 1, 2, 50, 4, 5, 6, 7.]), f, 3, U, P[:8]),
            lambda P: ck.gcsplapp(x, f[:7].copy(), 1, U, P[:4]),
            lambda P: ck.gcsplapp(x, f, -1, U, P[:4]),
        ]
        for call in calls:
            P = np.full(20, 7.0)
            try:
                call(P)
                print("ran")
            except ValueError as e:
                print(str(e).split(" ")[0])
            assert np.all(P == 7.0)
        # runs on unchecked: a longer P (only the first len(xp) written) and, with no data
        # point between the ends, a zero normal matrix reported by dgesv, nothing printed
        P = np.full(9, 7.0)
        ck.gcsplint(x, f, 3, U, P)
        print(P[-1])
        try:
            ck.gcsplapp(x[[0, -1]].copy(), f[[0, -1]].copy(), 1, np.array([0, 0, 3, 7, 7.]),
                        np.empty(3))
        except Exception as e:
            print(e)
        """, optimize=True)
    assert out.splitlines() == ["'fp'", "'P'", "'p'", "'xp'", "'U'", "'Ds'", "'De'", "'xp[3]'",
                                "'fp'", "'p'", "7.0",
                                "'dgesv' LAPACK function failed with 'info' value: 1"]


def test_hostile_values_end(isolated):
    out = isolated("""
        import numpy as np
        from pyzuvo import curvekit as ck, trajforge as tf
        x = np.linspace(0, 7, 8); f = np.sin(x)
        U = np.concatenate([[0.0] * 4, [(x[j] + x[j + 1] + x[j + 2]) / 3 for j in range(1, 5)],
                            [7.0] * 4])
        for bad in (np.nan, np.inf, -np.inf, 1e308):
            for where in ("x", "U"):
                xx, UU = x.copy(), U.copy()
                (xx if where == "x" else UU)[4] = bad
                for call in (lambda P: ck.gcsplint(xx, f, 3, UU, P[:8]),
                             lambda P: ck.gdsplint(xx, f, 3, np.concatenate([UU[:4], UU]),
                                                   P[:10]),
                             lambda P: ck.gcsplapp(xx, f, 3, UU[:9].copy(), P[:5])):
                    try:
                        call(np.empty(10))
                    except Exception:
                        pass
        print("done")
        """, timeout=60)
    assert out.strip() == "done"


def test_native_entries():
    import ctypes
    name = ctypes.pythonapi.PyCapsule_GetName
    name.restype, name.argtypes = ctypes.c_char_p, [ctypes.py_object]
    expected = {"gcsplint": b"v(aaiaa)", "gdsplint": b"v(aaiaay)", "gadsplint": b"v(aaiaaaa)",
                "gcsplapp": b"v(aaiaa)", "gdsplapp": b"v(aaiaay)"}
    for fn, sig in expected.items():
        assert name(ck._entries[fn]) == sig
    assert [n for n in ck.__all__ if n in expected] == list(expected)

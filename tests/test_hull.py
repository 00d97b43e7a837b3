"""The convex hull on every knot vector the knot test accepts, down to gaps below the knot
tolerance and knots out of order within it: values are convex combinations of the control
points of their span, basis rows are non-negative and sum to one, and cuts, refinements and
degree elevation make new control points inside the hull of the old ones."""

import math

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from pyzuvo import curvekit as ck, trajforge as tf, trajops as to
from splines import EPS, assert_in_hull, span_points, tolerance_knots, tolerance_parameters


def assert_partition_of_unity(row, p, where):
    row = np.asarray(row, dtype=float)
    s = 4 * (p + 1) * EPS
    assert (row >= -s).all() and abs(row.sum() - 1.0) <= s, f"{where}: {row.tolist()}"


def control_points(data, count, scales=(1.0, 1e300)):
    scale = data.draw(st.sampled_from(scales))
    P = data.draw(st.lists(st.floats(-1, 1), min_size=count, max_size=count))
    return np.array(P) * scale


@settings(max_examples=150)
@given(knots=tolerance_knots(), data=st.data())
def test_values_lie_in_the_hull_of_their_span(knots, data):
    """Through the scalar, array and trajectory paths, at each knot, one ulp and one tolerance
    either side of it and at drawn parameters."""
    p, U = knots
    P = control_points(data, len(U) - p - 1)
    xs = tolerance_parameters(data.draw, U)
    t = tf.bspltraj(U, P, p, 0)
    C, E = xs.copy(), xs.copy()
    ck.splcev(C, U, P, p)
    t.ceval(E)
    paths = {"splcev": C, "ceval": E, "traj(array)": t(xs), "traj(reversed array)": t(xs[::-1])[::-1]}
    for i, x in enumerate(xs):
        hull = span_points(U, P, p, x)
        for name, v in [("splpev", ck.splpev(x, U, P, p)), ("traj(x)", t(x)), ("peval", t.peval(x))]:
            assert_in_hull(v, hull, p, P, f"{name} at {x!r}")
        for name, values in paths.items():
            assert_in_hull(values[i], hull, p, P, f"{name} at {x!r}")


def bits(values):
    return np.asarray(values, dtype=float).view(np.uint64).tolist()


@settings(max_examples=150)
@given(knots=tolerance_knots(), data=st.data())
def test_order_zero_of_the_derivatives_is_the_value_and_derivatives_are_finite(knots, data):
    """Order 0 of dsplpev, dsplcev, traj(x, 0), traj(array, 0), dpeval and dceval is, bit for
    bit, the value of splpev, splcev, traj(x), traj(array), peval and ceval, and every
    derivative (orders 1 .. p + 1) of control points of magnitude at most 1 is finite."""
    p, U = knots
    P = control_points(data, len(U) - p - 1)
    xs = tolerance_parameters(data.draw, U)
    t = tf.bspltraj(U, P, p, 0)
    d = p + 1
    C, E, F = xs.copy(), xs.copy(), xs.copy()
    ck.splcev(C, U, P, p)
    CK = np.empty((d + 1, len(xs)))
    ck.dsplcev(xs, U, P, p, 0, d, CK)
    t.ceval(E)
    t.dceval(F, 0)
    assert bits(CK[0]) == bits(C) and bits(F) == bits(E) and bits(t(xs, 0)) == bits(t(xs))
    # derivatives of control points of magnitude 1e300 across gaps of the tolerance overflow
    finite = np.abs(P).max() <= 1.0
    for x in xs:
        CK1 = np.empty(d + 1)
        ck.dsplpev(x, U, P, p, d, CK1)
        assert bits(CK1[0]) == bits(ck.splpev(x, U, P, p)), x
        assert bits([t(x, 0), t.dpeval(x, 0)]) == bits([t(x), t.peval(x)]), x
        if finite:
            ders = list(CK1) + [t(x, nu) for nu in range(1, d + 1)]
            assert np.isfinite(ders).all(), (x, ders)
    if finite:
        assert np.isfinite(CK).all() and all(np.isfinite(t(xs, nu)).all() for nu in range(1, d + 1))


@settings(max_examples=150)
@given(knots=tolerance_knots(), data=st.data())
def test_basis_rows_are_non_negative_and_sum_to_one(knots, data):
    """bfunspev and dbfunspev (order 0; the higher orders finite) accept the span findspan
    gives, and their rows, and those of bfunpev and bfuncev over every basis function, are
    non-negative and sum to one."""
    p, U = knots
    n = len(U) - p - 2
    xs = tolerance_parameters(data.draw, U)
    columns = []
    for i in range(n + 1):
        B = xs.copy()
        ck.bfuncev(B, i, U, p)
        columns.append(B)
    for j, x in enumerate(xs):
        span = ck.findspan(p, x, U)
        assert ck.findspanmult(p, x, U)[0] == span and p <= span <= n
        N, D = np.empty(p + 1), np.empty((p + 2, p + 1))
        ck.bfunspev(x, span, U, p, N)
        ck.dbfunspev(x, span, U, p, p + 1, D)
        assert np.isfinite(D).all(), (x, span)
        assert_partition_of_unity(N, p, f"bfunspev at {x!r}, span {span}")
        assert_partition_of_unity(D[0], p, f"dbfunspev at {x!r}, span {span}")
        assert_partition_of_unity([ck.bfunpev(x, i, U, p) for i in range(n + 1)], p, f"bfunpev at {x!r}")
        assert_partition_of_unity([B[j] for B in columns], p, f"bfuncev at {x!r}")


def interior(U, xs):
    """The parameters farther than the knot tolerance from both ends (nearer ones are refused
    as cuts and insertions)."""
    tol = np.maximum(1e-9 * np.maximum(np.abs(xs), max(abs(U[0]), abs(U[-1]))), 1e-13)
    return xs[(xs - U[0] > tol) & (U[-1] - xs > tol)]


def trajsli(t, U, P, p, X):
    return [piece.get_cpts_asarray() for piece in to.trajsli(t, X[0])]


def splcsli(t, U, P, p, X):
    UK, PK = np.empty(len(U) + p + 1), np.empty(len(P) + p + 1)
    nl, nr = ck.splcsli(U, P, p, X[0], UK, PK)
    return [PK[:nl + 1], PK[nl + 1:nl + nr + 2]]


def splkins(t, U, P, p, X):
    UQ, Q = np.empty(len(U) + 1), np.empty(len(P) + 1)
    ck.splkins(U, P, p, X[0], 1, UQ, Q)
    return [Q]


def splkref(t, U, P, p, X):
    Ubar, Q = np.empty(len(U) + len(X)), np.empty(len(P) + len(X))
    ck.splkref(U, P, p, X, Ubar, Q)
    return [Q]


# name: (degrees the operation accepts, operation giving the new control points, where):
# X holds ascending parameters strictly inside the domain; a cut or an insertion is made at
# X[0] for each parameter in turn, a refinement inserts each one and then all of them, an
# elevation runs once
NEW_POINTS = {
    "trajsli": (st.integers(1, 5), trajsli, "each"),
    "splcsli": (st.integers(1, 5), splcsli, "each"),
    "knotins": (st.integers(1, 5), lambda t, U, P, p, X: [t.knotins(X[0], 1).get_cpts_asarray()], "each"),
    "splkins": (st.integers(1, 5), splkins, "each"),
    "knotref": (st.integers(0, 5), lambda t, U, P, p, X: [t.knotref(X).get_cpts_asarray()], "each, all"),
    "splkref": (st.integers(0, 5), splkref, "each, all"),
    "degelev": (st.integers(0, 5), lambda t, U, P, p, X: [t.degelev().get_cpts_asarray()], "once"),
    "degelev 2": (st.integers(0, 3), lambda t, U, P, p, X: [t.degelev(2).get_cpts_asarray()], "once"),
}


@pytest.mark.parametrize("name", NEW_POINTS)
@settings(max_examples=100)
@given(data=st.data())
def test_new_control_points_lie_in_the_hull_of_the_old_ones(name, data):
    """At each knot, one ulp and one tolerance either side of it and at drawn parameters.
    Refusals are allowed: a cut at a knot repeated beyond p + 1 (the toolkit's assertion), a
    knot inserted more than p times, an elevation of a knot repeated beyond p + 1, a
    denominator of two equal knots (ZeroDivisionError)."""
    degrees, operation, where = NEW_POINTS[name]
    p, U = data.draw(tolerance_knots(degrees))
    P = control_points(data, len(U) - p - 1)
    inside = interior(U, tolerance_parameters(data.draw, U))
    calls = [None] if where == "once" else [inside[i:i + 1] for i in range(len(inside))]
    if where == "each, all" and len(inside) > 1:
        calls.append(inside)
    t = tf.bspltraj(U, P, p, 0)
    for X in calls:
        try:
            pieces = operation(t, U, P, p, X)
        except (ValueError, AssertionError, ZeroDivisionError):
            continue
        for Q in pieces:
            assert_in_hull(Q, P, p, P, f"{name} at {X!r}")


# The reproducers of the fault: values, pieces and basis rows extrapolated across a span as
# narrow as the tolerance or narrower.
def cubic_1e4_apart_at_1e6():
    off, h = 1e6, 1e-4
    U = np.r_[[off] * 4, off + np.arange(1, 49) * h, [off + 49 * h] * 4]
    P = np.sin(np.arange(len(U) - 4) * 0.3)
    return [(tf.bspltraj(U, P, 3, 0)(off + np.linspace(0.5, 48.5, 97) * h), P)]


def linear_ulp_span():
    U, P = np.array([-1, -1, 1e-12, math.nextafter(1e-12, 1), 2, 2.0]), np.arange(4.0)
    return [(tf.bspltraj(U, P, 1, 0)(9e-13), span_points(U, P, 1, 9e-13))]


def cut_beside_an_ulp_span():
    U, P, x = np.array([0, 0, 0.5, math.nextafter(0.5, 1), 1, 1.0]), np.arange(4.0), 0.5000000005
    L, R = to.trajsli(tf.bspltraj(U, P, 1, 0), x)
    return [(L(L.stop), span_points(U, P, 1, x)), (L.get_cpts_asarray(), P), (R.get_cpts_asarray(), P)]


def cut_a_tolerance_below_a_triple_knot():
    U, P = np.r_[[0.0] * 4, [5e5] * 3, [500000.00000000006], [1e6] * 4], np.linspace(-1, 1, 8)
    L, R = to.trajsli(tf.bspltraj(U, P, 3, 0), 499999.9995)
    return [(L.get_cpts_asarray(), P), (R.get_cpts_asarray(), P)]


def basis_far_outside_a_span_narrower_than_the_tolerance():
    U, N = np.array([-1, -1, 1e-12, math.nextafter(1e-12, 1), 2, 2.0]), np.empty(2)
    ck.bfunspev(-0.9999999999999999, 2, U, 1, N)
    return [(N, np.array([0.0, 1.0]))]


@pytest.mark.parametrize("case", [cubic_1e4_apart_at_1e6, linear_ulp_span, cut_beside_an_ulp_span,
                                  cut_a_tolerance_below_a_triple_knot,
                                  basis_far_outside_a_span_narrower_than_the_tolerance])
def test_reproducers_stay_in_the_hull(case):
    for values, hull in case():
        assert_in_hull(values, hull, 3, hull, case.__name__)


def test_reproducer_basis_row_sums_to_one():
    U = np.array([0, 0.4999999995, 0.5, 1.0])
    assert_partition_of_unity([ck.bfunpev(0.4999999990000001, i, U, 0) for i in range(3)], 0, "bfunpev")


def test_reproducer_derivative_is_finite():
    U = np.array([0, 0, 0, 0, 2e-13, 1e-13, 1e-323, 1, 1, 1, 1.0])
    assert not ck.validknots(3, U)
    t = tf.bspltraj(U, np.linspace(-1, 1, 7), 3, 0)
    assert all(math.isfinite(t(0.0, nu)) for nu in range(5))

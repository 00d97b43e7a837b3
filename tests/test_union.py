"""Distinct interior knots, knot union and curve sum."""

import ctypes

import numpy as np
import pytest

from pyzuvo import curvekit as ck
from splines import (Array1, arr, assert_refused, inner_points, native, random_curve, values,
                     view)

U1, P1 = arr(0, 0, 0, 1, 2, 2, 2), arr(0, 1, 2, 3)
U2, P2 = arr(0, 0, 0, 0.5, 1, 1.5, 2, 2, 2), np.ones(6)
SAME_EXTREMES = "same extremes of the knot vector is required"


@pytest.mark.parametrize(
    "U, p, count",
    [
        (arr(0, 0, 0, 1, 1, 2, 2, 2), 2, 1),
        (arr(0, 0, 0, 1, 2, 2, 2), 2, 1),
        (arr(0, 0, 0, 1, 1, 1), 2, 0),
        (arr(0, 0, 0.5, 1, 1.5, 2, 2), 1, 3),
        # the first interior knot starts a run even when it is the same double as the last
        # start knot (a clamped start within the tolerance), as in the degree elevation
        (arr(0, 1e-13, 1e-13, 2e-13, 2e-13), 1, 1),
        (arr(0, -1e-13, -1e-13, -1e-13, 0.5, 1, 1, 1), 2, 2),
        (arr(0, 1), -5, 1),  # bounded by the array whatever p
        (arr(), 2, 0),
    ],
)
def test_distintknots(U, p, count):
    assert not hasattr(ck, "distintknots")
    fn = native("distintknots", ctypes.c_int32, Array1, ctypes.c_int32)
    assert fn(view(U), p) == count


@pytest.mark.parametrize(
    "Ua, Ub, dims",
    [
        (U1, U2, (8, 5)),
        (U2, U1, (8, 5)),
        (U1, arr(0, 0, 0, 0.5, 2, 2, 2), (7, 4)),
        (U1, U1, (6, 3)),
        # knots equal only within the tolerance are two knots of the union
        (U1, arr(0, 0, 0, 1 + 1e-14, 2, 2, 2), (7, 4)),
    ],
)
def test_knotuniondim(Ua, Ub, dims):
    assert ck.knotuniondim(Ua, Ub, 2) == dims


@pytest.mark.parametrize(
    "Ua, Pa, Ub, Pb, dims, UK, PK",
    [
        (U1, P1, U2, P2, (8, 5), U2, [1, 1.5, 2.25, 2.75, 3.5, 4]),
        (U2, P2, U1, P1, (8, 5), U2, [1, 1.5, 2.25, 2.75, 3.5, 4]),
        (U1, P1, arr(0, 0, 0, 0.5, 2, 2, 2), np.zeros(4), (7, 4), [0, 0, 0, 0.5, 1, 2, 2, 2],
         [0, 0.5, 1.25, 2, 3]),
        (U1, P1, U1, P1, (6, 3), U1, 2 * P1),
    ],
)
def test_splcsum_examples(Ua, Pa, Ub, Pb, dims, UK, PK):
    mk, nk = dims
    outU, outP = np.full(mk + 1, -9.0), np.full(nk + 1, -9.0)
    ck.splcsum(Ua, Pa, Ub, Pb, 2, mk, outU, nk, outP)
    np.testing.assert_allclose(outU, UK)
    np.testing.assert_allclose(outP, PK)


@pytest.mark.parametrize("p", [0, 1, 2, 3])
def test_sum_of_curves(p):
    rng = np.random.default_rng(p)
    Ua, Pa = random_curve(rng, p, interior=4, joins=1)
    Ub, Pb = random_curve(rng, p, interior=3)
    Ub[p + 1] = Ua[p + 1]  # one shared knot value
    Ub[p + 1 :-p - 1].sort()
    mk, nk = ck.knotuniondim(Ua, Ub, p)
    UK, PK = np.zeros(mk + 1), np.zeros(nk + 1)
    ck.splcsum(Ua, Pa, Ub, Pb, p, mk, UK, nk, PK)
    x = inner_points(rng, UK)
    np.testing.assert_allclose(values(UK, PK, p, x), values(Ua, Pa, p, x) + values(Ub, Pb, p, x),
                               atol=1e-12)


def test_splcsum_with_knots_equal_within_tolerance():
    # Equal lengths and tolerantly equal knots: the union is larger than either vector, so
    # both curves are refined and every entry of UK and PK is written.
    Ub, Pb = arr(0, 0, 0, 1 + 1e-14, 2, 2, 2), arr(1, 2, 0, 1)
    mk, nk = ck.knotuniondim(U1, Ub, 2)
    UK, PK = np.full(mk + 1, np.nan), np.full(nk + 1, np.nan)
    ck.splcsum(U1, P1, Ub, Pb, 2, mk, UK, nk, PK)
    np.testing.assert_array_equal(UK, [0, 0, 0, 1, 1 + 1e-14, 2, 2, 2])
    x = arr(0.2, 0.7, 1.3, 1.9)
    np.testing.assert_allclose(values(UK, PK, 2, x), values(U1, P1, 2, x) + values(Ub, Pb, 2, x))


def sum_args(mk=8, nk=5, **change):
    args = dict(U1=U1, P1=P1, U2=U2, P2=P2, p=2, mk=mk, UK=np.zeros(mk + 1), nk=nk,
                PK=np.zeros(nk + 1))
    args.update(change)
    return args


REFUSALS = [
    ("knotuniondim", dict(U1=U1, U2=arr(0.1, 0.1, 0.1, 2, 2, 2), p=2), AssertionError,
     SAME_EXTREMES),
    ("knotuniondim", dict(U1=U1, U2=arr(0, 0, 0, 2.5, 2.5, 2.5), p=2), AssertionError,
     SAME_EXTREMES),
    ("knotuniondim", dict(U1=U1, U2=arr(0, 0, 0, np.nan, 2, 2, 2), p=2), ValueError, "NaN"),
    ("knotuniondim", dict(U1=U1, U2=arr(), p=2), ValueError, "'U2'"),
    ("knotuniondim", dict(U1=U1, U2=U2, p=-1), ValueError, "'p'"),
    ("splcsum", sum_args(U2=arr(0, 0, 0, 1, 2.5, 2.5, 2.5)), AssertionError, SAME_EXTREMES),
    ("splcsum", sum_args(mk=7, nk=4), ValueError, "'mk' and 'nk'"),
    ("splcsum", sum_args(mk=9, nk=6), ValueError, "'mk' and 'nk'"),
    ("splcsum", sum_args(mk=8, nk=4), ValueError, "'mk' and 'nk'"),
    ("splcsum", sum_args(UK=np.zeros(8)), ValueError, "'UK'"),
    ("splcsum", sum_args(PK=np.zeros(5)), ValueError, "'PK'"),
    ("splcsum", sum_args(U2=arr(0, 0, 0, 0.5, np.nan, 1.5, 2, 2, 2)), ValueError, "NaN"),
    ("splcsum", sum_args(U2=arr(0, 0, 0, 1, 2, 2, 2, 2), P2=np.ones(4)), ValueError, "'U2'"),
    ("splcsum", sum_args(p=-1), ValueError, "value: -2$"),
    ("splcsum", sum_args(U1=arr(0, 0, 0, 1.5, 1, 2, 2, 2)[[0, 1, 2, 3, 4, 5, 6]]), ValueError,
     "value: -3$"),
    # U1 starts with p + 2 equal knots, so the second curve would need a knot at its start:
    # refused before the first curve's refinement writes anything.
    ("splcsum", dict(U1=arr(0, 0, 0, 1, 1), P1=arr(1, 2, 3), U2=arr(0, 0, 1, 1), P2=arr(5, 6),
                     p=1, mk=4, UK=np.zeros(5), nk=2, PK=np.zeros(3)), ValueError, "value: -5$"),
]


@pytest.mark.parametrize("name, args, exc, text", REFUSALS)
def test_refusals_leave_arrays_unchanged(name, args, exc, text):
    assert_refused(getattr(ck, name), args, exc, text)


def test_different_ends_without_assertions_stay_bounded(isolated):
    out = isolated(
        """
        import numpy as np
        from pyzuvo import curvekit as ck
        U1 = np.array([0, 0, 0, 1, 2, 2, 2.])
        U2 = np.array([0, 0, 0, 3, 4, 5, 6, 6, 6.])
        mk, nk = ck.knotuniondim(U1, U2, 2)
        print(mk, nk)
        try:
            ck.splcsum(U1, np.zeros(4), U2, np.zeros(6), 2, mk, np.zeros(mk + 1), nk,
                       np.zeros(nk + 1))
        except ValueError as e:
            print(e)
        """,
        optimize=True,
    )
    assert out.splitlines() == ["9 6", "the algorithm failed with 'info' value: -5"]

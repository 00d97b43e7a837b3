"""Knot-vector test and generation: validknots, eqspaced, averaging*, kevalappr, averagcpts,
knotsdegelev, and the core generators' own bounds."""

import numpy as np
import pytest

from core import LIB, arr, ip
from pyzuvo import curvekit as ck

X6 = np.arange(6.0)
INFO = "the algorithm failed with 'info' value: "


@pytest.mark.parametrize(
    "func, args, expected",
    [
        (ck.eqspaced, (3,), [0, 0, 0, 0, 5 / 3, 10 / 3, 5, 5, 5, 5]),
        (ck.averaging, (3,), [0, 0, 0, 0, 2, 3, 5, 5, 5, 5]),
        (ck.averaging2, (3,), [0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5]),
        (ck.averaging3, (3, 2, 0), [0, 0, 0, 0, 0.5, 1, 2, 3, 5, 5, 5, 5]),
        (ck.averaging3, (3, 1, 1), [0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5]),
        (ck.averaging3, (3, 0, 0), [0, 0, 0, 0, 2, 3, 5, 5, 5, 5]),
        # n = p: no interior knot
        (ck.eqspaced, (5,), [0] * 6 + [5] * 6),
        (ck.averaging, (5,), [0] * 6 + [5] * 6),
        # degree 0: the midpoints between neighbouring parameters, never 0/0
        (ck.averaging, (0,), [0, 0.5, 1.5, 2.5, 3.5, 4.5, 5]),
        (ck.averaging3, (0, 0, 0), [0, 0.5, 1.5, 2.5, 3.5, 4.5, 5]),
        (ck.averaging2, (0,), [0, 0, 0.5, 1.5, 2.5, 3.5, 4.5, 5, 5]),
        (ck.eqspaced, (0,), [0, 5 / 6, 10 / 6, 15 / 6, 20 / 6, 25 / 6, 5]),
    ],
)
def test_generators(func, args, expected):
    U = np.full(len(expected), -7.0)
    func(X6, *args, U)
    np.testing.assert_allclose(U, expected, rtol=0, atol=1e-14)


def test_eqspaced_reads_only_the_ends():
    x = np.array([0.0, 4.9, 0.1, 3.0, 2.0, 5.0])
    U1, U2 = np.empty(10), np.empty(10)
    ck.eqspaced(x, 3, U1)
    ck.eqspaced(X6, 3, U2)
    np.testing.assert_array_equal(U1, U2)


def test_kevalappr():
    xp = np.array([0, 0.1, 0.3, 0.6, 1.0, 1.5, 2.1, 2.8, 3.6, 4.5, 5.5])
    U = np.empty(10)
    ck.kevalappr(xp, 3, U)
    np.testing.assert_allclose(U, [0, 0, 0, 0, 0.5, 7 / 3, 5.5, 5.5, 5.5, 5.5], atol=1e-14)
    # at the limit m = n - p every interior knot is a parameter: U[p + j] = xp[j - 1]
    U = np.empty(18)
    ck.kevalappr(xp, 3, U)
    np.testing.assert_array_equal(U, [0] * 4 + list(xp[:10]) + [5.5] * 4)


@pytest.mark.parametrize(
    "func, args, U_len, exc, match",
    [
        (ck.averaging, ([0.0, 1, 2], -1), 2, ValueError, "'p' must be non-negative: -1"),
        (ck.eqspaced, ([0.0, 1, 2], -1), 2, ValueError, "'p'"),
        (ck.averaging2, ([], 1), 4, ValueError, "'xp' is too short"),
        (ck.eqspaced, ([], 0), 1, ValueError, "'xp' is too short"),
        (ck.averaging, ([0.0, 1, 2, 3], 2), 6, ValueError, "'U' is too short"),
        (ck.eqspaced, ([0.0, 1, 2, 3], 2), 6, ValueError, "'U' is too short"),
        (ck.averaging2, ([0.0, 1, 2, 3], 2), 8, ValueError, "'U' is too short"),
        (ck.averaging3, ([0.0, 1, 2, 3], 2, 3, 0), 20, ValueError, "'k' must lie in"),
        (ck.averaging3, ([0.0, 1, 2, 3], 2, 0, 3), 20, ValueError, "'l' must lie in"),
        (ck.averaging3, ([0.0, 1, 2, 3], 2, -1, 0), 20, ValueError, "'k' must lie in"),
        (ck.averaging3, ([0.0, 1, 2, 3], 2, 1, 1), 8, ValueError, "'U' is too short"),
        (ck.kevalappr, ([0.0, 1, 2], -2), 4, ValueError, "'p'"),
        (ck.kevalappr, ([0.0, 1, 2], 3), 3, ValueError, "'U' is too short"),
        # m < n - p: 3 parameters cannot place the knots of 7 control points of degree 1
        (ck.kevalappr, ([0.0, 1, 2], 1), 9, ValueError, "'xp' is too short"),
    ],
)
def test_generator_refusals(func, args, U_len, exc, match):
    """Refused before the core runs: U is unchanged."""
    xp = np.array(args[0], dtype=float)
    U = np.full(U_len, -7.0)
    with pytest.raises(exc, match=match):
        func(xp, *args[1:], U)
    assert np.all(U == -7.0)


@pytest.mark.parametrize(
    "U, p, C_len, expected",
    [
        ([0, 0, 0, 0, 1, 2, 3, 3, 3, 3], 3, 6, [0, 1 / 3, 1, 2, 8 / 3, 3]),
        # degree 0: the midpoint of each span
        ([0, 1, 3, 6], 0, 3, [0.5, 2, 4.5]),
    ],
)
def test_averagcpts(U, p, C_len, expected):
    C = np.empty(C_len)
    ck.averagcpts(np.array(U, dtype=float), p, C)
    np.testing.assert_allclose(C, expected, atol=1e-15)


@pytest.mark.parametrize(
    "U_len, p, C_len, match",
    [
        (10, -1, 6, INFO + "-2"),
        (10, 3, 2, INFO + "-1"),
        (10, 3, 0, INFO + "-1"),
        # n = 3 reads U[0 .. 7] only, which is not clamped at its end
        (10, 3, 4, INFO + "-3"),
        (9, 3, 6, "'U' is too short: needs 10 values, has 9"),
    ],
)
def test_averagcpts_refusals(U_len, p, C_len, match):
    U = np.array([0, 0, 0, 0, 1, 2, 3, 3, 3, 3.0])[:U_len]
    C = np.full(C_len, -7.0)
    with pytest.raises(ValueError, match=match):
        ck.averagcpts(U, p, C)
    assert np.all(C == -7.0)


@pytest.mark.parametrize(
    "p, U, expected",
    [
        (2, [0, 0, 0, 1, 1, 2, 2, 2], False),
        (1, [0, 0.1, 0.5, 1, 1], True),
        (3, [0, 0, 0, 0], True),  # domain of length zero
        (2, [0, 0, 0, 0, 0, 0], True),
        (2, [1, 1, 1, 1 + 5e-10, 1 + 5e-10, 1 + 5e-10], True),  # length within tolerance
        (1, [-1e308, -1e308, 1e308, 1e308], True),  # length beyond the double range
        (1, [-8.98e307, -8.98e307, 8.98e307, 8.98e307], False),
        (0, [1, 1 + 2e-9], False),
        (0, [np.nan, np.nan], True),
        (2, [0, 0, 0, 1, 1 - 1e-12, 2, 2, 2], False),
        (2, [0, 0, 0, 1, 0.9, 2, 2, 2], True),
        (2, [0, 0, 0, 1, 1, 1, 1, 2, 2, 2], False),  # interior knot p + 2 times
        (-1, [0, 1], True),
        (3, [0, 0, 0], True),  # fewer than p + 1 knots
        (0, [], True),
        (0, None, True),
    ],
)
def test_validknots(p, U, expected):
    arr = None if U is None else np.array(U, dtype=float)
    assert ck.validknots(p, arr) is expected


@pytest.mark.parametrize(
    "U, p, expected",
    [
        ([0, 0, 0, 1, 2, 2, 2], 2, [0, 0, 0, 0, 1, 1, 2, 2, 2, 2]),
        ([0, 0, 1, 2, 2], 1, [0, 0, 0, 1, 1, 2, 2, 2]),
        ([0, 0, 0, 1, 1, 2, 2, 2], 2, [0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2]),
        # runs of identical knots, as the degree elevation forms them: knots within the
        # tolerance of each other are two, knots out of order within it are read in order,
        # the first and the last knot stay
        ([0, 0, 1, 1 + 1e-12, 2, 2], 1, [0, 0, 0, 1, 1, 1 + 1e-12, 1 + 1e-12, 2, 2, 2]),
        ([0, 0, 0, .5, .5 + 5e-11, 1, 1, 1], 2, [0] * 4 + [.5] * 2 + [.5 + 5e-11] * 2 + [1] * 4),
        ([0, 0, 1, 1 - 1e-12, 2, 2], 1, [0, 0, 0, 1, 1, 1, 2, 2, 2]),
        ([0, 0, .5, 1 + 5e-10, 1, 1], 1, [0, 0, 0, .5, .5] + [1] * 5),
    ],
)
def test_knotsdegelev(U, p, expected):
    U = np.array(U, dtype=float)
    Uh = np.empty(len(expected))
    ck.knotsdegelev(U, p, Uh)
    np.testing.assert_array_equal(Uh, expected)
    # the knots of the curve raised by one degree
    Ue, Q = np.empty(len(expected)), np.empty(len(expected) - p - 2)
    ck.degelevc(U, np.arange(len(U) - p - 1.0), p, 1, Ue, Q)
    np.testing.assert_array_equal(Ue, expected)


@pytest.mark.parametrize(
    "U, p, Uh_len, match",
    [
        ([0, 0, 0, 1, 2, 2, 2], 2, 9, "'Uh' must hold len\\(U\\) \\+ s \\+ 2 = 10 values, not 9"),
        ([0, 0, 0, 1, 2, 2, 2], 2, 11, "'Uh' must hold"),
        ([0, 0, 0, 1, 2, 2, 2], -1, 10, "'p'"),
        ([0, 0], 3, 4, "'U' is too short"),
        ([], 0, 2, "'U' is too short"),
    ],
)
def test_knotsdegelev_refusals(U, p, Uh_len, match):
    Uh = np.full(Uh_len, -7.0)
    with pytest.raises(ValueError, match=match):
        ck.knotsdegelev(np.array(U, dtype=float), p, Uh)
    assert np.all(Uh == -7.0)


# ---- the core routines stay inside their arrays for every input ----

PAD = 8


def _guarded(n):
    """A buffer of n doubles between guard zones; returns (whole array, pointer to the inside)."""
    a = np.full(n + 2 * PAD, -7.0)
    return a, arr(a[PAD:])


def _guards_intact(a):
    return np.all(a[:PAD] == -7.0) and np.all(a[-PAD:] == -7.0)


@pytest.mark.parametrize(
    "name, ints, x_len, U_len",
    [
        ("EquallySpaced", (5, -1), 6, 5),  # (n, p)
        ("AveragingAlg1", (5, -1), 6, 5),
        ("AveragingAlg1", (-1, 2), 0, 2),
        ("AveragingAlg2", (5, -3), 6, 5),
        ("AveragingAlg3", (3, 2, 3, 0), 4, 10),  # (n, p, k, l): k > p
        ("AveragingAlg3", (3, 2, 0, 5), 4, 12),  # l > p
        ("KnotsEvalL2Approx", (2, 1, 7), 3, 10),  # (m, p, n): m < n - p
    ],
)
def test_core_generators_outside_preconditions_write_nothing(name, ints, x_len, U_len):
    x, px = _guarded(x_len)
    x[PAD:PAD + x_len] = np.arange(x_len)
    U, pU = _guarded(U_len)
    # the data pointer is the second argument, the knot vector the last; the rest are ints
    refs = [ip(v) for v in ints]
    getattr(LIB, name)(refs[0], px, *refs[1:], pU)
    assert np.all(U == -7.0)


@pytest.mark.parametrize("p", [2, 5, 9])
@pytest.mark.parametrize("mh", [0, 3, 5, 9, 12, 40])
def test_core_increase_mult_stays_inside_for_any_mh(mh, p):
    # p = 5 and 9 leave fewer knots than two clamped runs: reads must still stay in U
    src = np.array([0, 0, 0, 1, 2, 2, 2.0])
    U, pU = _guarded(len(src))
    U[PAD:PAD + len(src)] = src
    U[PAD + len(src):] = 99.0  # a knot read beyond U would show in Uh
    Uh, pUh = _guarded(mh + 1)
    LIB.IncreaseMultByOne(ip(len(src) - 1), ip(p), pU, ip(mh), pUh)
    assert _guards_intact(Uh)
    assert 99.0 not in Uh

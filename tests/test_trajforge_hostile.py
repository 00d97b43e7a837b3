"""Every trajforge factory called with hostile arguments.

Hypothesis draws a valid call of a factory and spoils some of its arguments (NaN and infinite
numbers, huge and negative ints, empty, None, unordered, read-only, integer and
two-dimensional arrays, pairs of the wrong size). For every call the process survives, an
exception is one the factories raise, no argument array changes, and a result is a trajectory
whose sizes agree with its arrays and that evaluates at its start; from finite arguments its
knots and control points are finite and its knots in order.
"""

import numpy as np
import pytest
from hypothesis import given, strategies as st

from pyzuvo import trajforge as tf
from pyzuvo import trajmodel as tm
from trajectories import assert_sound, finite_input

ALLOWED = (ValueError, TypeError, OverflowError, ZeroDivisionError, MemoryError)


def data_arrays(rng, m):
    # Epoch seconds lie closer together than the knot tolerance (1.7 s).
    xp = rng.choice([0.0, 1.7e9]) + np.cumsum(rng.uniform(0.1, 1.0, m))
    return xp, np.sin(xp)


def valid(name, rng):
    """Arguments of a valid call of factory `name`."""
    m = int(rng.integers(6, 12))
    xp, fp = data_arrays(rng, m)
    p = int(rng.integers(2, 5))
    if name == "bspltraj":
        U = np.r_[[0.0] * (p + 1), np.sort(rng.uniform(0.1, 0.9, 3)), [1.0] * (p + 1)]
        return [U, rng.normal(size=len(U) - p - 1), p, 0]
    if name == "fromdata":
        return [xp, fp, p, 0, bool(rng.integers(2)), (0.5, -0.5)]
    if name == "fromdatatdma":
        return [xp, fp, 1, (0.5, -0.5)]
    if name == "fromdatawaed":
        return [xp, fp, p, 0, rng.normal(size=p - 1), rng.normal(size=1)]
    if name in ("constant", "zeros", "ones"):
        return [0.0, 2.0, p, 0] + ([3.0] if name == "constant" else [])
    if name == "lin1p":
        return [0.0, 2.0, p, 0, (1.0, 1.0), 2.0]
    if name == "lin2p":
        return [0.0, 2.0, p, 0, (1.0, 1.0), (3.0, 2.0)]
    if name in ("sintraj", "costraj"):
        return [xp * 30.0, p, 0, 2.0, 10.0, 1.5, p - 1]
    return [0.0, 2.0, p + 2, 0, rng.normal(size=p), bool(rng.integers(2))]  # polytraj


def spoiled(value, choice):
    """A hostile replacement for an argument of the same kind."""
    if isinstance(value, np.ndarray):
        options = [np.array([]), None, value[::-1].copy(), np.r_[value[:-1], np.nan],
                   np.r_[np.inf, value[1:]], value[:-1].copy(), np.r_[value, value[-1]],
                   np.frombuffer(value.tobytes()), value.astype(np.int64), value.reshape(1, -1),
                   np.full(len(value), 1e300), np.zeros(len(value))]
    elif isinstance(value, tuple):
        options = [(np.nan, 1.0), (1.0, np.inf), (1.0,), [1.0, 2.0], None, (0.0, 0.0)]
    elif isinstance(value, bool):
        options = [None, 2, "yes"]
    elif isinstance(value, int):
        options = [-2**31, -2, -1, 0, 1, 2**31 - 1, 2**30, 2**40, 1.9, "3"]
    else:
        options = [np.nan, np.inf, -np.inf, -1e300, 0.0, -0.0, "x"]
    return options[choice % len(options)]


@pytest.mark.parametrize("name", tf.__all__)
@given(data=st.data())
def test_hostile_arguments(name, data):
    rng = np.random.default_rng(data.draw(st.integers(0, 2**32 - 1), label="seed"))
    args = valid(name, rng)
    spoil = data.draw(st.sets(st.integers(0, len(args) - 1), max_size=3), label="spoil")
    for i in spoil:
        args[i] = spoiled(args[i], data.draw(st.integers(0, 20)))
    before = [a.copy() if isinstance(a, np.ndarray) else None for a in args]
    try:
        t = getattr(tf, name)(*args)
    except ALLOWED:
        t = None
    except Exception as e:  # the LAPACK failure of a singular system is an Exception
        assert "LAPACK function failed" in str(e), repr(e)
        t = None
    for a, b in zip(args, before):
        if b is not None:
            np.testing.assert_array_equal(a, b)
    if t is not None:
        assert type(t) is tm.Trajectory1d
        U, P = t.get_knotvector_asarray(), t.get_cpts_asarray()
        assert t.n >= t.p >= 0 and len(U) == t.n + t.p + 2 and len(P) == t.n + 1
        if np.isfinite(t.start) and np.isfinite(t.stop):
            t(t.start)
        if finite_input(*args):
            assert_sound(t, where=f"{name}{tuple(args)!r}")

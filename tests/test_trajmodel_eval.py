"""Trajectory1d evaluation: peval, ceval, dpeval, dceval and the call operator, against
SciPy's BSpline."""

import sys

import numpy as np
import pytest
from scipy.interpolate import BSpline

from pyzuvo import trajmodel as tm
from splines import random_curve
from trajectories import Replacing, by_state, from_ptrs

LINE = ([0, 0, 1, 1.0], [0.0, 2.0], 1)   # 2x on [0, 1]


@pytest.fixture
def line():
    return from_ptrs(*LINE)


@pytest.mark.parametrize("p", range(6))
def test_values_and_derivatives_match_scipy(p):
    rng = np.random.default_rng(p)
    U, P = random_curve(rng, p)
    t, ref = from_ptrs(U, P, p), BSpline(U, P, p)
    x = np.sort(rng.uniform(0, 2, 50))
    np.testing.assert_allclose([t.peval(v) for v in x], ref(x), atol=1e-12)
    np.testing.assert_allclose(t(x), ref(x), atol=1e-12)
    xp = x.copy()
    t.ceval(xp)
    np.testing.assert_allclose(xp, ref(x), atol=1e-12)
    for nu in range(p + 2):
        expected = ref(x, nu) if nu <= p else np.zeros_like(x)
        scale = max(1.0, np.abs(expected).max())
        np.testing.assert_allclose([t.dpeval(v, nu) for v in x], expected, atol=1e-9 * scale)
        xp = x.copy()
        t.dceval(xp, nu)
        np.testing.assert_allclose(xp, expected, atol=1e-9 * scale)
        np.testing.assert_allclose(t(x[::-1], nu), expected[::-1], atol=1e-9 * scale)


def test_ends_of_the_domain_belong_to_it(line):
    assert line.peval(0.0) == 0.0 and line.peval(1.0) == 2.0
    assert line.dpeval(1.0) == 2.0 and line.dpeval(0.5, nu=0) == line.peval(0.5) == 1.0
    assert line.dpeval(x=0.5, nu=2) == 0.0


@pytest.mark.parametrize("x, text", [(2, "2.0"), (-1e-5, "-1e-05"), (float("inf"), "inf"),
                                     (float("-inf"), "-inf")])
def test_domain_message_quotes_the_double(line, x, text):
    for call in (lambda: line.peval(x), lambda: line.dpeval(x, 1), lambda: line(x),
                 lambda: line(x, 1)):
        with pytest.raises(ValueError, match=f"^'x' out of domain: {text}$"):
            call()


@pytest.mark.parametrize("points, text", [
    ([], "zero size arrays are not allowed"),
    ([0.2, 0.2], "'xp' must be increasing"),
    ([0.5, 0.1], "'xp' must be increasing"),
    ([0.1, np.nan, 0.5], "'xp' must be increasing"),
    ([np.nan], "domain error"),
    ([-0.5, 0.5], "domain error"),
    ([0.5, 1.5], "domain error"),
])
@pytest.mark.parametrize("method", ["ceval", "dceval"])
def test_array_checks_keep_the_array(line, points, text, method):
    xp = np.array(points, dtype=float)
    before = xp.copy()
    with pytest.raises(ValueError, match=f"^{text}$"):
        getattr(line, method)(xp)
    np.testing.assert_array_equal(xp, before)


def test_nan_interior_point_outside_the_domain_is_refused(line):
    # The order test alone would let 5.0 through between two NaN comparisons.
    for points in ([0.1, np.nan, 5.0, 0.9], [np.nan, 0.5]):
        with pytest.raises(ValueError):
            line(np.array(points))


def test_none_is_an_empty_array(line):
    with pytest.raises(ValueError, match="^zero size arrays are not allowed$"):
        line.ceval(None)


def test_dceval_checks_nu_after_the_points(line):
    xp = np.array([0.2, 0.4])
    with pytest.raises(ValueError, match="^'nu' must be non-negative number$"):
        line.dceval(xp, -1)
    np.testing.assert_array_equal(xp, [0.2, 0.4])


def test_dpeval_nu_rules(line):
    with pytest.raises(ValueError, match="'x' out of domain"):
        line.dpeval(5.0, -1)                      # the domain is tested before nu
    with pytest.raises(ValueError, match="^'nu' must be non-negative number$"):
        line.dpeval(0.5, -1)
    with pytest.raises(ValueError, match="negative dimensions"):
        line.dpeval(0.5, -2)
    with pytest.raises(ValueError, match="negative dimensions"):
        tm.Trajectory1d().dpeval(0.5, -2)         # before the missing arrays


@pytest.mark.parametrize("nu", [2, 10**6, 2**31 - 1])
def test_orders_above_the_degree_are_zero_without_huge_scratch(line, nu):
    assert line.dpeval(0.5, nu) == 0.0 and line(0.5, nu) == 0.0
    xp = np.array([0.1, 0.9])
    line.dceval(xp, nu)
    assert list(xp) == [0.0, 0.0]
    assert list(line([0.9, 0.1], nu)) == [0.0, 0.0]
    # The knot vector is still checked: a decreasing one is refused at every order.
    bad = by_state([0, 0, 1, 0.5], [0.0, 1.0], 1)
    for call in (lambda: bad.dpeval(0.25, nu), lambda: bad.dceval(np.array([0.25]), nu)):
        with pytest.raises(ValueError, match="'info' value: -3"):
            call()


def test_arguments(line):
    with pytest.raises(TypeError):
        line.peval(x=0.5)
    with pytest.raises(TypeError):
        line.ceval(xp=np.array([0.5]))
    with pytest.raises(TypeError, match=r"dpeval\(\) takes at least 1 positional argument \(0 given\)"):
        line.dpeval()
    with pytest.raises(TypeError, match=r"dceval\(\) takes at most 2 positional arguments \(3 given\)"):
        line.dceval(np.array([0.5]), 1, 2)
    with pytest.raises(TypeError, match="an integer is required"):
        line.dpeval(0.5, "1")
    with pytest.raises(OverflowError, match="value too large to convert to int"):
        line.dpeval(0.5, 2**31)
    assert line.dpeval(0.5, 1.9) == 2.0
    for bad, exc in [(np.array([0.5], dtype=np.float32), ValueError),
                     ((np.arange(4.0) / 4)[::2], ValueError), (np.frombuffer(b"\0" * 8), ValueError),
                     ([0.5], TypeError)]:
        with pytest.raises(exc):
            line.ceval(bad)
        line(bad)                                 # the call operator copies and converts
    for args, kwargs, text in [
            ((), {}, r"takes at least 1 positional argument \(0 given\)"),
            ((0.5, 1, 2), {}, r"takes at most 2 positional arguments \(3 given\)"),
            ((0.5,), {"x": 0.5}, "got multiple values for keyword argument 'x'"),
            ((0.5,), {"y": 1}, "got an unexpected keyword argument 'y'")]:
        with pytest.raises(TypeError, match=r"^__call__\(\) " + text):
            line(*args, **kwargs)


def test_call_operator(line):
    x = [0.3, 0.1, 0.2]
    np.testing.assert_allclose(line(x), [0.6, 0.2, 0.4])
    assert x == [0.3, 0.1, 0.2]
    arr = np.array(x)
    line(arr, 1)
    np.testing.assert_array_equal(arr, x)
    assert type(line(0.5)) is float and line(np.float32(0.5)) == 1.0
    zero_d = line(np.array(0.5))
    assert isinstance(zero_d, np.ndarray) and zero_d.shape == (1,)
    np.testing.assert_allclose(line(x=[0.1, 0.2], nu=1), [2.0, 2.0])
    for bad, text in [([0.2, 0.1, 0.2], "'xp' must be increasing"),
                      ([[0.5]], "'x' must be one-dimensional"),
                      ([], "zero size arrays are not allowed"),
                      ([0.5, 2.0], "domain error")]:
        with pytest.raises(ValueError, match=f"^{text}$"):
            line(bad)
    # nu is checked before x is looked at (scalar) or evaluated (array).
    for bad in ("x", 0.5, []):
        with pytest.raises(ValueError, match="^'nu' must be non-negative number$"):
            line(bad, -1)


def test_unsorted_large_input_keeps_the_caller_order():
    rng = np.random.default_rng(7)
    U, P = random_curve(rng, 3, interior=50)
    t, ref = by_state(U, P, 3), BSpline(U, P, 3)
    x = rng.uniform(0, 2, 10000)
    np.testing.assert_allclose(t(x), ref(x), atol=1e-12)
    np.testing.assert_allclose(t(x, 2), ref(x, 2), atol=1e-8)


def test_evaluation_over_its_own_arrays_reads_before_writing():
    U, P = [0, 0, 0, 1, 2, 2, 2.0], [0.0, 1.0, 1.5, 2.0]
    t, ref = from_ptrs(U, P, 2), BSpline(np.array(U), np.array(P), 2)
    knots = t.get_knotvector_asarray()[2:5]    # 0, 1, 2: the same memory
    t.ceval(knots)
    np.testing.assert_allclose(knots, ref(np.array([0, 1, 2.0])), atol=1e-15)
    t2 = from_ptrs(U, [0.0, 0.5, 1.0, 2.0], 2)
    cpts = t2.get_cpts_asarray()
    expected = BSpline(np.array(U), np.array([0.0, 0.5, 1.0, 2.0]), 2)(cpts.copy())
    t2.ceval(cpts)
    np.testing.assert_allclose(cpts, expected, atol=1e-15)


def test_empty_trajectory_cannot_be_evaluated():
    t = tm.Trajectory1d()
    for call in (lambda: t.peval(0.0), lambda: t.ceval(np.array([0.0])),
                 lambda: t.dpeval(0.0), lambda: t.dceval(np.array([0.0])), lambda: t(0.0),
                 lambda: t([0.0, 1.0]), t.get_xcpts):
        with pytest.raises(ValueError, match="null pointer"):
            call()


def test_python_overrides_are_used_by_the_call_operator():
    calls = []

    class Shifted(tm.Trajectory1d):
        def peval(self, x):
            calls.append(("peval", x))
            return 100.0

        def dceval(self, xp, nu=1):
            calls.append(("dceval", list(xp), nu))
            xp[:] = -1.0

    t = Shifted()
    t._dset_data(*(np.array(v, float).tobytes() for v in LINE[:2]), 1, 1, 0, True)
    assert t(0.5) == 100.0 and t.peval(0.5) == 100.0
    np.testing.assert_array_equal(t([0.6, 0.2], 2), [-1.0, -1.0])
    assert calls[0] == ("peval", 0.5) and calls[2] == ("dceval", [0.2, 0.6], 2)
    np.testing.assert_allclose(t([0.2, 0.6]), [0.4, 1.2])   # ceval not overridden
    assert tm.Trajectory1d.peval(t, 0.5) == 1.0


def test_a_subclass_call_replaces_the_call_operator(line):
    # Instances carry the operator's own way in; a __call__ of a subclass, given with the
    # class or assigned later, still takes its place.
    class Own(tm.Trajectory1d):
        def __call__(self, *args):
            return "own", args

    class Later(tm.Trajectory1d):
        pass

    own, later = Own(), Later()
    own.__setstate__(line.__getstate__())
    later.__setstate__(line.__getstate__())
    assert own(0.5) == ("own", (0.5,)) and later(0.5) == 1.0
    Later.__call__ = lambda self, *args: ("later", args)
    assert later(0.5) == ("later", (0.5,)) and line(0.5) == 1.0


def test_subclass_domain_comes_from_its_properties():
    class Narrow(tm.Trajectory1d):
        start = property(lambda self: 0.25)

    t = Narrow()
    t._dset_data(*(np.array(v, float).tobytes() for v in LINE[:2]), 1, 1, 0, True)
    with pytest.raises(ValueError, match="'x' out of domain: 0.1"):
        t.peval(0.1)
    with pytest.raises(ValueError, match="^domain error$"):
        t.ceval(np.array([0.1, 0.5]))


@pytest.mark.parametrize("evaluate, expected", [
    (lambda t: t.peval(0.5), 7.0),
    (lambda t: t.dpeval(0.5, 0), 7.0),
    (lambda t: t.dpeval(0.5, 1), 0.0),
    (lambda t: t(np.array([0.6, 0.2])).tolist(), [7.0, 7.0]),
    (lambda t: t([0.2, 0.6], 1).tolist(), [0.0, 0.0]),
])
def test_evaluation_reads_the_arrays_its_domain_test_leaves(evaluate, expected):
    # The subclass's start replaces the arrays by a constant's and frees the old ones.
    U, P = random_curve(np.random.default_rng(3), 3)
    assert evaluate(by_state(U, P, 3, cls=Replacing)) == expected


def test_call_operator_never_writes_an_array_it_does_not_own(line):
    class Holder:
        def __init__(self):
            self.a = np.array([0.1, 0.3])

        def __array__(self, dtype=None, copy=None):
            return self.a

    h = Holder()
    np.testing.assert_allclose(line(h), [0.2, 0.6])
    np.testing.assert_array_equal(h.a, [0.1, 0.3])


def test_get_xcpts():
    t = from_ptrs([0, 0, 0, 0, 1, 2, 3, 3, 3, 3.0], np.zeros(6), 3)
    np.testing.assert_allclose(t.get_xcpts(), [0, 1 / 3, 1, 2, 8 / 3, 3])


def test_errors_leak_no_references(line):
    x = np.array([0.5, 9.0])
    before = sys.getrefcount(x), sys.getrefcount(line)
    for _ in range(50):
        for call in (lambda: line.ceval(x), lambda: line(x), lambda: line(x, -1),
                     lambda: line.dceval(x, 1), lambda: line.peval(9.0)):
            with pytest.raises(ValueError):
                call()
    assert (sys.getrefcount(x), sys.getrefcount(line)) == before

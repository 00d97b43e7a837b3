"""trajforge start-up, module attributes, native entries, argument conventions and the
common construction (no buffer kept on any failure path)."""

import ctypes
import importlib.util

import numpy as np
import pytest

from pyzuvo import trajforge as tf
from pyzuvo import trajmodel as tm
from splines import Array1, arr, native, view
from trajectories import same

NAMES = ["bspltraj", "fromdata", "fromdatatdma", "fromdatawaed", "constant", "zeros", "ones",
         "lin1p", "lin2p", "sintraj", "costraj", "polytraj"]


def test_module_attributes():
    assert tf.__all__ == NAMES
    assert list(tf._entries) == NAMES
    assert tf.__doc__ == ("Factory functions module; contains the functions for building "
                          "trajectory\nsections as Trajectory1d objects.\n\nAll functions\n"
                          "-------------\n" + "".join(n + "\n" for n in NAMES))
    assert tf.np is np
    assert not hasattr(tf, "DEF_EXT")
    for name in NAMES:
        assert callable(getattr(tf, name))
    assert tf.bspltraj.__doc__.startswith(
        "Returns a new Trajectory1d object from knot vector and control points.")
    assert tf.fromdata.__doc__.startswith(
        "Returns a new Trajectory1d object from the interpolating points.")
    assert tf.fromdatawaed.__doc__.startswith(
        "Returns a new Trajectory1d object from the interpolating points with\n"
        "Arbitrary End Derivatives.")


class Pair(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double)]


class FromdataOpt(ctypes.Structure):
    _fields_ = [("count", ctypes.c_int32), ("clamp", ctypes.c_int32), ("dy", Pair)]


class TdmaOpt(ctypes.Structure):
    _fields_ = [("count", ctypes.c_int32), ("dy", Pair)]


class SinOpt(ctypes.Structure):
    _fields_ = [("count", ctypes.c_int32), ("amp", ctypes.c_double), ("ph", ctypes.c_double),
                ("k", ctypes.c_double), ("nu", ctypes.c_int32)]


class PolyOpt(ctypes.Structure):
    _fields_ = [("count", ctypes.c_int32), ("dimless", ctypes.c_int32)]


A, I, D, FLAG = Array1, ctypes.c_int32, ctypes.c_double, ctypes.c_int32
XS = np.linspace(0, 4, 9)
YS = np.sin(XS)
DEG = np.array([0.0, 30.0, 60.0, 90.0])
KNOTS, CPTS, COEF = arr(0, 0, 0, 1, 1, 1), arr(0, 1, 0), arr(1, 2, 3)


# Each entry: its parameter types (the dispatch flag after the factory's parameters, before
# the record), its native arguments without the flag, and the same call from Python.
@pytest.mark.parametrize("name, types, args, python", [
    ("bspltraj", [A, A, I, I, FLAG], lambda: [view(KNOTS), view(CPTS), 2, 1],
     lambda: tf.bspltraj(KNOTS, CPTS, 2, 1)),
    ("fromdata", [A, A, I, I, FLAG, ctypes.POINTER(FromdataOpt)],
     lambda: [view(XS), view(YS), 3, 1, None], lambda: tf.fromdata(XS, YS, 3, 1)),
    ("fromdata", [A, A, I, I, FLAG, ctypes.POINTER(FromdataOpt)],
     lambda: [view(XS), view(YS), 3, 0, ctypes.byref(FromdataOpt(2, 1, Pair(1.0, -1.0)))],
     lambda: tf.fromdata(XS, YS, 3, 0, True, (1.0, -1.0))),
    # Fields beyond the count take their defaults.
    ("fromdata", [A, A, I, I, FLAG, ctypes.POINTER(FromdataOpt)],
     lambda: [view(XS), view(YS), 3, 0, ctypes.byref(FromdataOpt(1, 1, Pair(5, 5)))],
     lambda: tf.fromdata(XS, YS, 3, 0, True)),
    ("fromdatatdma", [A, A, I, FLAG, ctypes.POINTER(TdmaOpt)],
     lambda: [view(XS), view(YS), 0, ctypes.byref(TdmaOpt(1, Pair(1.0, 2.0)))],
     lambda: tf.fromdatatdma(XS, YS, 0, (1.0, 2.0))),
    ("fromdatawaed", [A, A, I, I, A, A, FLAG],
     lambda: [view(XS), view(YS), 3, 0, view(CPTS[:2]), Array1(None, 0, None)],
     lambda: tf.fromdatawaed(XS, YS, 3, 0, CPTS[:2], None)),
    ("constant", [D, D, I, I, D, FLAG], lambda: [0.0, 1.0, 2, 0, 4.0],
     lambda: tf.constant(0.0, 1.0, 2, 0, 4.0)),
    ("zeros", [D, D, I, I, FLAG], lambda: [0.0, 1.0, 2, 1], lambda: tf.zeros(0.0, 1.0, 2, 1)),
    ("ones", [D, D, I, I, FLAG], lambda: [0.0, 1.0, 2, 1], lambda: tf.ones(0.0, 1.0, 2, 1)),
    ("lin1p", [D, D, I, I, Pair, D, FLAG], lambda: [0.0, 2.0, 2, 0, Pair(1.0, 1.0), 2.0],
     lambda: tf.lin1p(0.0, 2.0, 2, 0, (1.0, 1.0), 2.0)),
    ("lin2p", [D, D, I, I, Pair, Pair, FLAG],
     lambda: [0.0, 2.0, 2, 0, Pair(1.0, 1.0), Pair(3.0, 5.0)],
     lambda: tf.lin2p(0.0, 2.0, 2, 0, (1.0, 1.0), (3.0, 5.0))),
    ("sintraj", [A, I, I, FLAG, ctypes.POINTER(SinOpt)],
     lambda: [view(DEG), 3, 0, ctypes.byref(SinOpt(1, 2.0, 45.0, 3.0, 0))],
     lambda: tf.sintraj(DEG, 3, 0, amp=2.0)),
    ("costraj", [A, I, I, FLAG, ctypes.POINTER(SinOpt)],
     lambda: [view(DEG), 3, 0, ctypes.byref(SinOpt(4, 1.0, 10.0, 1.0, 1))],
     lambda: tf.costraj(DEG, 3, 0, ph=10.0, nu=1)),
    ("polytraj", [D, D, I, I, A, FLAG, ctypes.POINTER(PolyOpt)],
     lambda: [0.0, 1.0, 4, 0, view(COEF), ctypes.byref(PolyOpt(1, 1))],
     lambda: tf.polytraj(0.0, 1.0, 4, 0, COEF, True)),
])
def test_native_entries_take_the_flag_and_records(name, types, args, python):
    entry = native(name, ctypes.py_object, *types, module=tf)
    with_record = types[-1] is not FLAG
    expected = python()
    for flag in (0, 1):  # module functions ignore the flag
        a = args()
        a.insert(len(a) - 1 if with_record else len(a), flag)
        got = entry(*a)
        assert same(got, expected) and got.order == expected.order


def test_native_entry_errors_reach_the_caller():
    constant = native("constant", ctypes.py_object, D, D, I, I, D, FLAG, module=tf)
    with pytest.raises(ValueError, match="'stop' must be greater than 'start'"):
        constant(1.0, 1.0, 2, 0, 4.0, 0)


XP, FP = arr(0, 1, 2, 3), arr(0, 1, 0, 1)


@pytest.mark.parametrize("call, exc, text", [
    (lambda: tf.fromdata(XP, FP, "2", 0), TypeError, "an integer is required"),
    (lambda: tf.fromdata(XP, FP, 2**40, 0), OverflowError, "value too large to convert to int"),
    (lambda: tf.fromdata(XP, FP, 2, -2**40), OverflowError, "value too large to convert to int"),
    (lambda: tf.fromdata(XP, FP, 2, 0, dy=[0.0, 1.0]), TypeError,
     r"^Expected a tuple of size 2, got list$"),
    (lambda: tf.fromdata(XP, FP, 2, 0, dy=(1.0,)), TypeError, "Expected a tuple of size 2, got tuple"),
    (lambda: tf.lin1p(0.0, 1.0, 1, 0, None, 1.0), TypeError, "got NoneType"),
    (lambda: tf.constant("0", 1.0, 1, 0, 1.0), TypeError, "must be real number"),
    (lambda: tf.fromdata(XP, FP, 2, -2), ValueError,
     r"^'order' value must be greater than or equal to zero: -2$"),
    (lambda: tf.fromdata(XP, FP, 2), TypeError,
     r"fromdata\(\) takes at least 4 positional arguments \(3 given\)"),
    (lambda: tf.zeros(0.0, 1.0, 2, 0, 1), TypeError,
     r"zeros\(\) takes exactly 4 positional arguments \(5 given\)"),
    (lambda: tf.sintraj(XP, 3, 0, 1, 2, 3, 4, 5), TypeError,
     r"sintraj\(\) takes at most 7 positional arguments \(8 given\)"),
    (lambda: tf.ones(0.0, 1.0, 2, 0, x=1), TypeError,
     r"ones\(\) got an unexpected keyword argument 'x'"),
    (lambda: tf.ones(0.0, 1.0, 2, 0, p=1), TypeError,
     r"ones\(\) got multiple values for keyword argument 'p'"),
    (lambda: tf.ones(0.0, 1.0, 2, 0, **{1: 2}), TypeError, "keywords must be strings"),
    # Arrays are refused before any check of the factory.
    (lambda: tf.fromdata(XP[::2], FP, 2, 0), ValueError, "C-contiguous"),
    (lambda: tf.fromdata(np.arange(4), FP, 2, 0), ValueError, "float64"),
    (lambda: tf.fromdata(XP.reshape(2, 2), FP, 2, 0), ValueError, "dimension"),
    (lambda: tf.fromdata(np.frombuffer(XP.tobytes()), FP, 2, 0), ValueError, "writable"),
    (lambda: tf.fromdata([0.0, 1.0], FP, 2, 0), TypeError, "must be an array of float64"),
])
def test_argument_conventions(call, exc, text):
    with pytest.raises(exc, match=text):
        call()


def test_argument_conversions():
    assert tf.fromdata(XP, FP, 2.9, 0).p == 2
    xp, fp = np.arange(5.0), arr(0, 1, 0, 1, 0)
    assert same(tf.fromdata(xp, fp, 2, 0, True, (0, 1)), tf.fromdata(xp, fp, 2, 0, 1, (0.0, 1.0)))
    assert same(tf.fromdata(XP, FP, 2, 0, clamp=None, dy=(5, 5)), tf.fromdata(XP, FP, 2, 0))

    class Point(tuple):
        pass

    assert same(tf.lin1p(0.0, 1.0, 1, 0, Point((0, 1)), 2), tf.lin1p(0.0, 1.0, 1, 0, (0.0, 1.0), 2.0))
    assert same(tf.fromdatawaed(XP, FP, 3, 0, None, None), tf.fromdata(XP, FP, 3, 0))

    class Falsy:
        def __bool__(self):
            raise RuntimeError("no truth")

    with pytest.raises(RuntimeError, match="no truth"):
        tf.polytraj(0.0, 1.0, 2, 0, arr(1, 2, 3), Falsy())


def test_results_own_their_arrays_and_share_nothing():
    xp, fp = np.linspace(0, 1, 10), np.cos(np.linspace(0, 1, 10))
    t = tf.fromdata(xp, fp, 3, 0)
    assert type(t) is tm.Trajectory1d and t.__getstate__()[5] is True
    before = t.get_cpts_asarray().copy()
    xp[:] = 0.0
    fp[:] = 7.0
    np.testing.assert_array_equal(t.get_cpts_asarray(), before)


@pytest.mark.parametrize("call", [
    # Each fails inside its fill, after both buffers were allocated.
    lambda xp, fp: tf.fromdata(np.r_[xp[:-1], np.nan], fp, 3, 0),
    lambda xp, fp: tf.fromdata(np.r_[xp[:-1], np.nan], fp, 3, 0, True),
    lambda xp, fp: tf.fromdatatdma(np.r_[np.nan, xp[1:]], fp, 0),
    lambda xp, fp: tf.fromdatawaed(np.r_[xp[:-1], np.nan], fp, 3, 0, arr(1), arr(2)),
    lambda xp, fp: tf.sintraj(np.r_[xp[:-1], np.nan], 3, 0),
    # The degree elevation refuses the infinite domain after the hand-over.
    lambda xp, fp: tf.polytraj(0.0, np.inf, 3005, 0, fp[:3000]),
    # Refused by the checks, before anything is allocated.
    lambda xp, fp: tf.fromdata(xp, fp[1:], 3, 0),
    lambda xp, fp: tf.constant(0.0, 1.0, 2**31 - 1, 0, 1.0),
    lambda xp, fp: tf.polytraj(0.0, 1.0, 2**31 - 1, 0, fp[:5]),
])
def test_failures_keep_no_buffer(memory_growth, call):
    xp = np.linspace(0.0, 10.0, 5000)
    fp = np.sin(xp)

    def cycle():
        for _ in range(20):
            with pytest.raises((ValueError, MemoryError, ZeroDivisionError)):
                call(xp, fp)

    # One kept buffer would be 40 kB.
    assert memory_growth(cycle, 1, collect=True) < 20_000


def test_import_binds_its_neighbours_once(isolated):
    out = isolated("""
        import importlib, sys
        import pyzuvo.trajforge as first
        print(sorted(m for m in sys.modules if m.startswith("pyzuvo.")))
        del sys.modules["pyzuvo.trajforge"]
        print(importlib.import_module("pyzuvo.trajforge") is first)
        """)
    assert out.split("\n")[:2] == [
        "['pyzuvo.curvekit', 'pyzuvo.trajforge', 'pyzuvo.trajmodel', 'pyzuvo.trajops']", "True"]


def test_second_initialisation_refused(isolated):
    if not any(importlib.util.find_spec(m) for m in ("_interpreters", "_xxsubinterpreters")):
        pytest.skip("no sub-interpreters")
    out = isolated("""
        import ctypes, sys, types
        try:
            import _interpreters as interpreters
        except ImportError:
            import _xxsubinterpreters as interpreters

        def import_in_subinterpreter(config):
            # The error an import in a new sub-interpreter of the given kind raises.
            if hasattr(interpreters, "RunFailedError"):
                legacy = {} if sys.version_info < (3, 12) else {"isolated": config == "isolated"}
                sub = interpreters.create(**legacy)
            else:
                sub = interpreters.create(config)
            try:
                failure = interpreters.run_string(sub, "import pyzuvo.trajforge")
                return failure.formatted if failure else "imported"
            except getattr(interpreters, "RunFailedError", ()) as e:
                return str(e).replace("<class 'ImportError'>: ", "ImportError: ")
            finally:
                interpreters.destroy(sub)

        from pyzuvo import trajforge as tf
        api = ctypes.pythonapi
        api.PyModule_GetDef.restype = ctypes.c_void_p
        api.PyModule_GetDef.argtypes = [ctypes.py_object]
        api.PyModule_ExecDef.argtypes = [ctypes.py_object, ctypes.c_void_p]
        definition = api.PyModule_GetDef(tf)
        print(api.PyModule_ExecDef(tf, definition))  # the same module object again: nothing
        other = types.ModuleType("pyzuvo.trajforge")
        try:
            api.PyModule_ExecDef(other, definition)
        except RuntimeError as e:
            print(e, hasattr(other, "_entries"))
        print(import_in_subinterpreter("legacy"))
        print(import_in_subinterpreter("isolated"))
        """)
    own = ("ImportError: Interpreter change detected - this module can only be loaded into one "
           "interpreter per process.")
    # Isolated sub-interpreters (3.12+) may refuse the module before its own check runs.
    refused = "ImportError: module pyzuvo.trajforge does not support loading in subinterpreters"
    lines = out.split("\n")
    assert lines[:3] == [
        "0",
        "Module 'trajforge' has already been imported. Re-initialisation is not supported. False",
        own]
    assert lines[3] in (own, refused)


@pytest.mark.parametrize("change, exc, text", [
    ("import pyzuvo.trajops as to; del to._entries['join']", ImportError,
     "pyzuvo.trajops does not export the entry 'join'"),
    ("import pyzuvo.trajops as to; to._entries['join'] = to._entries['mirror']", TypeError,
     "entry 'join' of pyzuvo.trajops"),
    ("del ck._entries['gadsplint']", ImportError,
     "pyzuvo.curvekit does not export the entry 'gadsplint'"),
    ("ck._entries['averaging3'] = ck._entries['averaging']", TypeError,
     "entry 'averaging3' of pyzuvo.curvekit"),
    ("import scipy.linalg.cython_lapack as L; del L.__pyx_capi__['dtptrs']", ImportError,
     "does not export 'dtptrs'"),
])
def test_import_fails_without_its_bindings(import_failure, change, exc, text):
    out = import_failure("pyzuvo.trajforge",
                         ["import pyzuvo.curvekit as ck, pyzuvo.trajmodel", change], exc)
    assert text in out


def test_failed_import_can_be_retried(isolated):
    out = isolated("""
        import numpy as np
        import pyzuvo.curvekit as ck, pyzuvo.trajmodel
        saved = ck._entries.pop("gcsplint")
        try:
            import pyzuvo.trajforge
        except ImportError:
            print("refused")
        ck._entries["gcsplint"] = saved
        import pyzuvo.trajforge as tf
        print(tf.fromdata(np.arange(4.0), np.arange(4.0), 3, 0)(1.5))
        """)
    assert out.split() == ["refused", "1.5"]


def test_same_behaviour_without_assertions(isolated):
    # The factories' own checks keep the toolkit's skipped assertions from ever mattering.
    code = """
        import numpy as np
        from pyzuvo import trajforge as tf
        xp = np.linspace(0.0, 5.0, 8)
        fp = np.cos(xp)
        print(tf.fromdata(xp, fp, 3, 0)(2.0), tf.fromdatatdma(xp, fp, 0)(2.0),
              tf.fromdatawaed(xp, fp, 3, 0, np.array([1.0]), None)(2.0))
        for call in (lambda: tf.fromdata(xp, fp[1:], 3, 0),
                     lambda: tf.fromdatawaed(xp, fp, 2, 0, np.zeros(2), None),
                     lambda: tf.fromdatatdma(xp[:5], fp[:5], 0)):
            try:
                call()
            except ValueError as e:
                print(e)
        """
    assert isolated(code, optimize=True) == isolated(code)

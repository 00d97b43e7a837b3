"""Module frame: argument conversion, error translation, entry table and start-up."""

import ctypes
import sys

import numpy as np
import pytest

from pyzuvo import curvekit as ck

U = np.array([0, 0, 0, 1, 1.5, 3, 3, 3.0])
P = np.array([1, 2, -1, 0.5, 3.0])


def test_all_lists_the_built_functions_in_order():
    order = ["validknots", "eqspaced", "averaging", "averaging2", "averaging3", "averagcpts",
             "findspan", "findspanmult", "bfunpev", "bfuncev", "bfunspev", "dbfunspev",
             "splpev", "splcev", "dsplpev", "dsplcev", "dsplcpts", "dsplcpts2", "asplcpts",
             "splkins", "splkref", "splkrem", "splksrem", "splkrem_notol", "getbndrem",
             "degelevc", "gcsplint", "gdsplint", "gadsplint", "cdsplint", "splcjoin", "splcsli",
             "knotuniondim", "splcsum", "kevalappr", "gcsplapp", "gdsplapp", "knotsdegelev",
             "bezpev", "bezcev", "bezpev2", "bezcev2", "getbezmat"]
    assert ck.__all__ == order
    for name in ck.__all__:
        assert callable(getattr(ck, name)) and name in ck._entries
    assert not hasattr(ck, "distintknots") and not hasattr(ck, "getbmtxelement")
    assert ck.NP is np


def test_entry_signatures_encode_parameter_kinds():
    name = ctypes.pythonapi.PyCapsule_GetName
    name.restype, name.argtypes = ctypes.c_char_p, [ctypes.py_object]
    # a: an array the entry may write, b: a knot vector it only reads.
    assert name(ck._entries["splpev"]) == b"d(dbai)"
    assert name(ck._entries["dsplcev"]) == b"v(abaiiiA)"
    assert name(ck._entries["dsplcpts2"]) == b"i(baiiaa)"


def test_docstrings_carry_signatures():
    import inspect
    assert str(inspect.signature(ck.dsplcev)) == "(C, U, P, p, r1, r2, CK)"
    assert "CurveDerivsEval" in ck.__doc__


@pytest.mark.parametrize("bad, exc", [
    ([0.5, 1.0], TypeError),                          # no buffer
    ("ab", TypeError),
    (np.array([0, 1], dtype=np.int32), ValueError),   # element type
    (np.array([0, 1], dtype=np.float32), ValueError),
    (np.zeros((2, 1)), ValueError),                   # dimensions
    (np.zeros(6)[::2], ValueError),                   # not contiguous
    (np.frombuffer(b"\0" * 16), ValueError),          # read-only
])
def test_array_conversion_errors(bad, exc):
    with pytest.raises(exc, match="'C'"):
        ck.splcev(bad, U, P, 2)


def test_two_dimensional_argument_refuses_one_dimension():
    with pytest.raises(ValueError, match="'CK'"):
        ck.dsplcev(np.array([0.5]), U, P, 2, 0, 0, np.zeros(1))
    with pytest.raises(ValueError, match="'CK'"):
        ck.dsplcev(np.array([0.5]), U, P, 2, 0, 0, np.zeros((3, 2)).T)


@pytest.mark.parametrize("p", [2.9, 2, np.int64(2), np.float32(2.5)])
def test_int_conversion_truncates_floats(p):
    assert ck.splpev(1.2, U, P, p) == ck.splpev(1.2, U, P, 2)


@pytest.mark.parametrize("p, exc, text", [
    (2**40, OverflowError, "value too large to convert to int"),
    (-2**40, OverflowError, "value too large to convert to int"),
    (2.0**40, OverflowError, "value too large to convert to int"),
    (2**31, OverflowError, "value too large to convert to int"),
    (float("inf"), OverflowError, "cannot convert float infinity to integer"),
    (float("nan"), ValueError, "cannot convert float NaN to integer"),
    ("2", TypeError, "an integer is required"),
    (None, TypeError, "an integer is required"),
])
def test_int_conversion_errors(p, exc, text):
    with pytest.raises(exc, match=f"^{text}$"):
        ck.splpev(1.2, U, P, p)


def test_double_conversion():
    assert ck.splpev(np.float32(1.5), U, P, 2) == ck.splpev(1.5, U, P, 2)
    assert ck.splpev(1, U, P, 2) == ck.splpev(1.0, U, P, 2)
    with pytest.raises(TypeError):
        ck.splpev("1.5", U, P, 2)


def test_keywords_and_argument_count_errors():
    assert ck.splpev(p=2, P=P, U=U, u=1.2) == ck.splpev(1.2, U, P, 2)
    cases = [
        (lambda: ck.splpev(1.2, U, P), r"splpev\(\) takes exactly 4 positional arguments \(3 given\)"),
        (lambda: ck.splpev(1.2, U, p=2), r"splpev\(\) takes exactly 4 positional arguments \(2 given\)"),
        (lambda: ck.splpev(1.2, U, P, 2, 3), r"splpev\(\) takes exactly 4 positional arguments \(5 given\)"),
        (lambda: ck.splpev(1.2, U, P, q=2), r"splpev\(\) got an unexpected keyword argument 'q'"),
        (lambda: ck.splpev(1.2, U, P, 2, u=1.0), r"splpev\(\) got multiple values for keyword argument 'u'"),
    ]
    for call, text in cases:
        with pytest.raises(TypeError, match=f"^{text}$"):
            call()


def test_none_array_is_empty_and_never_read():
    with pytest.raises(ValueError, match="'info' value: -1$"):
        ck.splpev(0.5, U, None, 2)
    with pytest.raises(ValueError, match="'info' value: -6$"):
        ck.splcev(None, U, P, 2)


def test_errors_leak_no_references():
    C = np.array([0.5, 9.0])
    before = sys.getrefcount(C), sys.getrefcount(U), sys.getrefcount(P)
    for _ in range(100):
        with pytest.raises(ValueError):
            ck.splcev(C, U, P, 2)
        with pytest.raises(TypeError):
            ck.splcev(C, U, P, "x")
    assert (sys.getrefcount(C), sys.getrefcount(U), sys.getrefcount(P)) == before


_check_info = ctypes.PyDLL(ck.__file__)._check_info
_check_info.argtypes = [ctypes.c_int]


@pytest.mark.parametrize("code, exc, text", [
    (-5, ValueError, "the algorithm failed with 'info' value: -5"),
    (-12, ValueError, "the algorithm failed with 'info' value: -12"),
    (1, MemoryError, "memory allocation failed"),
    (2, ZeroDivisionError, "float division by zero"),
    (3, NotImplementedError, ""),
    (4, Exception, "exceeded max iterations"),
    (5, IndexError, "out of range"),
    (6, Exception, "error"),
])
def test_check_info_table(code, exc, text):
    with pytest.raises(exc) as err:
        _check_info(code)
    assert type(err.value) is exc and str(err.value) == text


@pytest.mark.parametrize("code", [0, 7, 100])
def test_check_info_silent_codes(code):
    assert _check_info(code) == 0


def test_second_initialisation_is_refused(isolated):
    out = isolated("""
        import importlib.util, sys
        import pyzuvo.curvekit as first
        spec = importlib.util.find_spec("pyzuvo.curvekit")
        try:
            importlib.util.module_from_spec(spec).__loader__.exec_module(
                importlib.util.module_from_spec(spec))
        except RuntimeError as e:
            print("refused")
        """)
    assert out.strip() == "refused"


def test_quickstart_example_runs(isolated):
    # The README shows the script itself; run as it is, it builds, evaluates, saves and loads.
    import pathlib
    root = pathlib.Path(__file__).parent.parent
    script = (root / "examples" / "quickstart.py").read_text()
    assert script.split('"""', 2)[2].strip() in (root / "README.md").read_text()
    lines = isolated(script).splitlines()
    assert lines[0] == "Trajectory1d(start = 0.0, stop = 2.5, p = 3, n = 5, order = 0)"
    assert lines[2] == "[ 0.  1.  4.  9. 12. 13.]" and lines[-1] == "True"


def test_readme_blocks_run_in_order(isolated):
    # A reader pastes the README's Python blocks one after the other into one session.
    import pathlib
    import re
    text = (pathlib.Path(__file__).parent.parent / "README.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", text, flags=re.S)
    assert len(blocks) >= 2
    out = isolated("\n".join(blocks)).splitlines()
    assert out[-1] == "True"


def test_source_tree_does_not_shadow_the_built_module():
    # Started from the repository root, the import must reach the compiled extension.
    import pathlib
    import subprocess
    root = pathlib.Path(__file__).resolve().parents[1]
    out = subprocess.run([sys.executable, "-c",
                          "import pyzuvo.curvekit as c; print(c.__file__, len(c.__all__))"],
                         cwd=root, capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    path, count = out.stdout.split()
    assert path.endswith((".so", ".pyd")) and int(count) == 43

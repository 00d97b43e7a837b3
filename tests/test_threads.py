"""Functions that release the interpreter lock stay inside their arrays while another thread
rewrites an input: each runs repeatedly while a thread scribbles random, NaN, reversed and the
original values over one of its arrays. And the interpreter exits normally while a thread is
inside such a call. Run in a subprocess so that a crash or a hang fails the test instead of
the session."""

import os
import signal
import subprocess
import sys
import time

import pytest

SCRIPT = """
import threading, time
import numpy as np
from pyzuvo import curvekit as ck

rng = np.random.default_rng(0)
p = 3

def clamped(inner, lo=0.0, hi=1.0):
    return np.concatenate([[lo] * (p + 1), inner, [hi] * (p + 1)])

# Two long knot vectors that differ by one knot: the union adds one knot to U1, none to U2.
inner = np.sort(rng.uniform(0.01, 0.99, 20000))
U1 = clamped(inner)
U2 = clamped(np.sort(np.append(inner, 0.5)))
P1, P2 = rng.normal(size=len(U1) - p - 1), rng.normal(size=len(U2) - p - 1)
mk, nk = ck.knotuniondim(U1, U2, p)
UK, PK = np.empty(mk + 1), np.empty(nk + 1)

x = np.linspace(0.0, 1.0, 4000)
f = np.sin(3 * x)
Ui = np.zeros(len(x) + p + 1); ck.averaging(x, p, Ui)
Ud = np.zeros(len(x) + p + 3); ck.averaging2(x, p, Ud)
Ua = np.zeros(len(x) + p + 3); ck.averaging3(x, p, 1, 1, Ua)
Ux = clamped(np.linspace(0, 1, 202)[1:-1])
C = rng.uniform(0, 1, 20000)
Uc, Pc = np.empty(len(x) + 6), np.empty(len(x) + 2)
Pj = rng.normal(size=len(U1) - p - 1)
UKj, PKj = np.empty(2 * len(U1) - p - 1), np.empty(2 * len(Pj))
out = np.empty(len(x) + 2)
Pa = np.empty(len(Ux) - p - 1)
one = np.ones(1)

CASES = [
    ("splcsum", U2, lambda: ck.splcsum(U1, P1, U2, P2, p, mk, UK, nk, PK)),
    ("knotuniondim", U2, lambda: ck.knotuniondim(U1, U2, p)),
    ("bfuncev", U1, lambda: ck.bfuncev(C.copy(), 9000, U1, p)),
    ("splcjoin", U1, lambda: ck.splcjoin(U1, Pj, U1, Pj, p, UKj, PKj)),
    ("cdsplint", x, lambda: ck.cdsplint(x, f, Uc, Pc, (1.0, -1.0))),
    ("gcsplint U", Ui, lambda: ck.gcsplint(x, f, p, Ui, out[:len(x)])),
    ("gcsplint xp", x, lambda: ck.gcsplint(x, f, p, Ui, out[:len(x)])),
    ("gdsplint", Ud, lambda: ck.gdsplint(x, f, p, Ud, out, (1.0, 1.0))),
    ("gadsplint", Ua, lambda: ck.gadsplint(x, f, p, one, one, Ua, out)),
    ("gcsplapp", Ux, lambda: ck.gcsplapp(x, f, p, Ux, Pa)),
    ("gdsplapp", Ux, lambda: ck.gdsplapp(x, f, p, Ux, Pa, (0.5, 0.5))),
]

def scribble(target, stop):
    # Only the interior is rewritten, so that the checks under the lock sometimes pass and
    # the rewrite lands while the function works without it.
    original = target.copy()
    inside = target[p + 1:-p - 1]
    patterns = [
        lambda: inside.__setitem__(slice(None), rng.uniform(-1, 2, inside.size)),
        lambda: inside.__setitem__(slice(None), np.nan),
        lambda: inside.__setitem__(slice(None), original[p + 1:-p - 1][::-1]),
        lambda: inside.__setitem__(slice(None), original[p + 1:-p - 1] + 1e-3),
    ]
    i = 0
    while not stop.is_set():
        patterns[i % len(patterns)]()
        target[:] = original
        i += 1
    target[:] = original

for name, target, call in CASES:
    stop = threading.Event()
    writer = threading.Thread(target=scribble, args=(target, stop))
    writer.start()
    end = time.monotonic() + 0.3
    try:
        while time.monotonic() < end:
            try:
                call()
            except (ValueError, ZeroDivisionError):
                pass
            except Exception as e:  # a singular system: the LAPACK failure
                assert type(e) is Exception and "LAPACK" in str(e), repr(e)
    finally:
        stop.set()
        writer.join()
    print(name)
"""


def test_inputs_rewritten_while_the_lock_is_released(isolated):
    out = isolated(SCRIPT, timeout=120)
    assert out.split("\n")[:-1] == [
        "splcsum", "knotuniondim", "bfuncev", "splcjoin", "cdsplint", "gcsplint U",
        "gcsplint xp", "gdsplint", "gadsplint", "gcsplapp", "gdsplapp"]


EXIT_SCRIPT = """
import threading, time
import numpy as np
from pyzuvo import curvekit as ck, trajforge as tf, trajmodel as tm

x = np.linspace(0.0, 1.0, 20000)
f = np.sin(3 * x)
{setup}

def work():
    while True:
        {call}

threading.Thread(target=work, daemon=True).start()
time.sleep(0.2)
print("main thread done")
"""


@pytest.mark.parametrize("setup, call", [
    pytest.param("U = np.array([0., 0, 0, 0, 1, 1, 1, 1])", "ck.bfuncev(x, 3, U, 3)",
                 id="toolkit"),
    pytest.param("U = np.zeros(len(x) + 4); ck.averaging(x, 3, U); P = np.empty(len(x))",
                 "ck.gcsplint(x, f, 3, U, P)", id="fit"),
    # The factory reaches the fit through curvekit's native entry: two boundaries deep.
    pytest.param("", "tf.fromdata(x, f, 3, 0)", id="factory"),
    # Python code beneath the native call operator: the interpreter switches threads there.
    pytest.param("class Zero(tm.Trajectory1d):\n"
                 "    def ceval(self, xp):\n"
                 "        for i in range(len(xp)):\n"
                 "            xp[i] = 0.0\n"
                 "t = Zero()\n"
                 "t._dset_data(np.array([0., 0, 1, 1]).tobytes(), np.array([0., 1]).tobytes(),"
                 " 1, 1, 0, True)\n"
                 "points = x[:1000]",
                 "t(points)", id="trajectory override"),
])
def test_interpreter_exits_while_a_thread_is_inside_a_call(isolated, setup, call):
    # A daemon thread that takes the lock back while the interpreter finalises is ended by
    # the interpreter; the process must still exit normally with the main thread's output.
    out = isolated(EXIT_SCRIPT.format(setup=setup, call=call), timeout=60)
    assert out == "main thread done\n"


# Threads inside a library (LAPACK, BLAS) that a lock-free section calls while the process
# exits: exit() tears the library down, so the process may only get there once the section
# has ended. Each section outlasts the interpreter's finalisation, so that without the wait
# nearly every run crashes; copies run side by side.
LIBRARY_EXIT_SCRIPT = """
import threading, time
import numpy as np
from pyzuvo import curvekit as ck, trajforge as tf

x = np.linspace(0.0, 10.0, {points})
f = np.sin(x)
{setup}

def work():
    while True:
        {call}

for _ in range(6):
    threading.Thread(target=work, daemon=True).start()
time.sleep(0.05)
{after}
print("main thread done")
"""

DENSE = """
n = 1500
U = np.concatenate([[0.0] * 4, np.linspace(0.0, 10.0, n - 1)[1:-1], [10.0] * 4])
"""

# A child forked while sections are in flight in the parent has none: it exits at once.
FORK = """
import os
pid = os.fork()
if pid == 0:
    raise SystemExit
_, status = os.waitpid(pid, 0)
assert os.waitstatus_to_exitcode(status) == 0, status
"""


def run_side_by_side(script, copies, timeout=60):
    """Runs `copies` interpreters on `script` at once; returns each one's (returncode,
    stdout, stderr). One still running after `timeout` seconds is killed with the processes
    it started. Each BLAS runs one thread: the copies and their threads already fill the
    machine, and a BLAS that starts its own threads in each of them (older SciPy wheels) slows
    the solves that exit waits for past the timeout on a loaded machine."""
    deadline = time.monotonic() + timeout
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1", MKL_NUM_THREADS="1")
    procs = [subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, start_new_session=True, env=env)
             for _ in range(copies)]
    results = []
    for proc in procs:
        try:
            out, err = proc.communicate(timeout=max(deadline - time.monotonic(), 0.1))
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            out, err = proc.communicate()
            err += "\n(timed out)"
        results.append((proc.returncode, out, err))
    return results


@pytest.mark.parametrize("points, setup, call, after", [
    # The banded solve, reached through the factory's native entry into the toolkit.
    pytest.param(1_000_000, "", "tf.fromdata(x, f, 3, 0)", "", id="banded solve"),
    pytest.param(20_000, DENSE, "ck.gcsplapp(x, f, 3, U, np.empty(n + 1))", "",
                 id="dense solve"),
    pytest.param(1_000_000, "", "tf.fromdata(x, f, 3, 0)", FORK, id="forked child"),
])
def test_process_exits_while_threads_are_inside_a_library(points, setup, call, after):
    script = LIBRARY_EXIT_SCRIPT.format(points=points, setup=setup, call=call, after=after)
    results = run_side_by_side(script, copies=6)
    failed = [r for r in results if r[:2] != (0, "main thread done\n")]
    assert not failed, failed


# Python code run beneath any package frame, not only a call that releases the lock: the
# daemon thread is ended where that code takes the lock back (a __del__ that sleeps), and
# the process must still exit normally.
PYTHON_BENEATH_SCRIPT = """
import gc, sys, threading, time
import numpy as np
from pyzuvo import curvekit as ck, trajforge as tf, trajmodel as tm, trajops as to

MAIN = threading.main_thread()

class Slow:
    # Cyclic garbage whose finaliser lets the lock go, off the main thread only, so that
    # the main thread's own collections stay quick.
    def __init__(self):
        self.me = self
    def __del__(self):
        if threading.current_thread() is not MAIN:
            time.sleep(0.01)

class SlowDel:
    # Finalised where its last reference is dropped.
    def __del__(self):
        time.sleep(0.01)

class SlowFloat(float):
    def __del__(self):
        time.sleep(0.01)

x = np.linspace(0.0, 1.0, 50)
f = np.sin(3 * x)
base = tf.fromdata(x, f, 3, 0)
CALLS = []
{setup}

go = threading.Event()

def work(k):
    go.wait()
    i = k
    while True:
        try:
            CALLS[i % len(CALLS)]()
        except Exception:
            pass
        i += 1

# The threads start working together once all are started and the threshold is set.
for k in range({threads}):
    threading.Thread(target=work, args=(k * 7,), daemon=True).start()
{after}
go.set()
time.sleep(0.2)
print("main thread done")
"""

DROPPED_RESULT = """
class Zero(tm.Trajectory1d):
    def ceval(self, xp):
        return SlowDel()   # the override's result is released by the package
t = Zero()
t._dset_data(np.array([0., 0, 1, 1]).tobytes(), np.array([0., 1]).tobytes(), 1, 1, 0, True)
points = x[:10]
CALLS += [lambda: t(points)]
"""

DROPPED_CHECK = """
class Start(tm.Trajectory1d):
    @property
    def start(self):
        return SlowFloat(0.0)   # dropped by the sum's checks
a = Start()
a.__setstate__(base.__getstate__())
CALLS += [lambda: to.add(a, a)]
"""

RELEASED_BUFFER = """
class Exporter:
    def __buffer__(self, flags):
        return memoryview(U)
    def __release_buffer__(self, view):
        time.sleep(0.01)
U = np.array([0., 0, 0, 1, 1, 1])
CALLS += [lambda: ck.bfuncev(np.linspace(0, 1, 5), 2, Exporter(), 2)]
"""

COLLECTING_ALLOCATION = """
class Sub(tm.Trajectory1d):
    pass
def make():
    Slow()
    Sub()
CALLS += [make]
"""

MANY_CALLS = """
class Peval(tm.Trajectory1d):
    def peval(self, x):
        Slow()
        return super().peval(x)
sub = Peval()
sub.__setstate__(base.__getstate__())
U = np.array([0., 0, 0, 0, 1, 1, 1, 1])
class Half:
    def __float__(self):
        Slow()             # garbage made inside the argument's conversion
        return 0.5
def garbage_then(call):
    def run():
        Slow()
        return call()
    return run
CALLS += [garbage_then(c) for c in [
    lambda: ck.bfuncev(x.copy(), 3, U, 3), lambda: tf.fromdata(x, f, 3, 0),
    lambda: tf.sintraj(0.0, 1.0, 1.0, 0), lambda: base(x), lambda: base(Half()),
    lambda: base(0.5, 1), lambda: sub(0.3), lambda: str(base), lambda: base.derivative(),
    lambda: base.knotins(Half(), 1), lambda: base + base, lambda: -base, lambda: base * 2.0,
    lambda: base == sub, lambda: base.copy(), lambda: base.__getstate__(),
    lambda: base.knotvector, lambda: to.trajsli(base, Half()), lambda: to.join(base, base),
    lambda: to.mirror(base), lambda: to.add(base, sub), lambda: to.hscale(base, 2.0),
    lambda: to.setValueTr(base, (Half(), 1.0, 0)), lambda: tm.Point1d(Half(), 0.2, 0),
]]
"""

STALE_EXIT_RECORD = """
# The atexit callbacks run once before the exit, in a thread that then ends: whichever
# thread ran them says nothing about who holds the lock at the exit.
import atexit
early = threading.Thread(target=atexit._run_exitfuncs)
early.start()
early.join()
class Sleepy(tm.Trajectory1d):
    def peval(self, x):
        time.sleep(0.0005)
        return super().peval(x)
sleepy = Sleepy()
sleepy.__setstate__(base.__getstate__())
CALLS += [lambda: sleepy(0.3)]
"""

# Every route above and many public calls, side by side in several threads.
BROAD = (DROPPED_RESULT + DROPPED_CHECK + COLLECTING_ALLOCATION + MANY_CALLS
         + (RELEASED_BUFFER if sys.version_info >= (3, 12) else ""))


@pytest.mark.parametrize("setup, threads, after", [
    pytest.param(DROPPED_RESULT, 1, "", id="last reference dropped"),
    pytest.param(DROPPED_CHECK, 1, "", id="reference dropped by a check"),
    pytest.param(RELEASED_BUFFER, 1, "", id="buffer released",
                 marks=pytest.mark.skipif(sys.version_info < (3, 12),
                                          reason="__buffer__ is 3.12+")),
    pytest.param(COLLECTING_ALLOCATION, 1, "gc.set_threshold(1)",
                 id="collection in an allocation",
                 marks=pytest.mark.skipif(sys.version_info >= (3, 12),
                                          reason="3.12+ collects at the next bytecode check, "
                                                 "not inside the allocation")),
    pytest.param(BROAD, 4, "gc.set_threshold(1)", id="many calls"),
    pytest.param(STALE_EXIT_RECORD, 3, "", id="atexit callbacks run early"),
])
def test_interpreter_exits_while_python_code_runs_beneath_a_call(isolated, setup, threads,
                                                                 after):
    script = PYTHON_BENEATH_SCRIPT.format(setup=setup, threads=threads, after=after)
    assert isolated(script, timeout=60) == "main thread done\n"


def test_thread_ended_inside_an_undo_parks(tmp_path):
    """A native program on the support layer: a thread ended inside a parked call of an undo
    parks, and the process exits normally (the runtime would terminate it, were the undo run
    inside the catch handler)."""
    import os
    import shutil
    import subprocess
    import sysconfig
    from pathlib import Path

    compiler = shutil.which("g++")
    libdir, version = sysconfig.get_config_var("LIBDIR"), sysconfig.get_config_var("LDVERSION")
    if not compiler or not sysconfig.get_config_var("Py_ENABLE_SHARED"):
        pytest.skip("needs g++ and a shared libpython")
    csrc = Path(__file__).resolve().parent.parent / "csrc"
    program = tmp_path / "undo_thread_end"
    # Neither the compiler nor the program is built with the sanitizers' runtime.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run([compiler, "-std=c++20", "-O1", "-I", str(csrc), "-I", sysconfig.get_paths()["include"],
                    str(Path(__file__).parent / "native" / "undo_thread_end.cpp"), "-o", str(program),
                    f"-L{libdir}", f"-Wl,-rpath,{libdir}", f"-lpython{version}", "-lpthread"],
                   check=True, env=env, timeout=120)
    run = subprocess.run([str(program)], capture_output=True, text=True, env=env, timeout=60)
    assert (run.returncode, run.stdout, run.stderr) == (0, "exit ok\n", "")

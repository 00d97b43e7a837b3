"""Functions that release the interpreter lock stay inside their arrays while another thread
rewrites an input: each runs repeatedly while a thread scribbles random, NaN, reversed and the
original values over one of its arrays. And the interpreter exits normally while a thread is
inside such a call. Run in a subprocess so that a crash or a hang fails the test instead of
the session."""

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

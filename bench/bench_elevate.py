"""Degree elevation: degelevc against the textbook's Bezier-segment elevation (built here
from elevation_reference.cpp with the system's C++ compiler and called through ctypes, so
that both pay a foreign call), on random simple knots; and Trajectory1d.degelev(t) for
growing t on a 5-point cubic, whose time should grow linearly with t.

Windows over four runs or more (simple knots, p well above t): a raise by one of a curve whose
ends are not clamped exactly (spread within the tolerance), which is clamped by knot insertion
first and then raised as the average of refinements, against the same curve clamped exactly
(what the clamping costs); a raise by two is two raises by one, against one.

Prints ours/theirs time ratios; each figure is the best of several repeats.
"""

import ctypes
import os
import subprocess
import tempfile

import numpy as np

from pyzuvo import curvekit as ck, trajforge as tf
from timing import best, report

HERE = os.path.dirname(os.path.abspath(__file__))


def reference():
    out = os.path.join(tempfile.mkdtemp(), "elevation_reference.so")
    subprocess.run(["c++", "-O2", "-std=c++17", "-shared", "-fPIC", "-o", out,
                    os.path.join(HERE, "elevation_reference.cpp")], check=True)
    lib = ctypes.CDLL(out)
    f = lib.textbook_elevate
    dp = ctypes.POINTER(ctypes.c_double)
    f.argtypes = [ctypes.c_int, ctypes.c_int, dp, dp, ctypes.c_int, dp, dp]
    f.restype = ctypes.c_int
    return lambda n, p, U, P, t, Uh, Q: f(n, p, U.ctypes.data_as(dp), P.ctypes.data_as(dp), t,
                                          Uh.ctypes.data_as(dp), Q.ctypes.data_as(dp))


def main():
    textbook = reference()
    rng = np.random.default_rng(0)
    rows = []
    ncp = 1000
    for p in (3, 5):
        for t in (1, 2):
            inner = np.sort(rng.uniform(0.0, 10.0, ncp - p - 1))
            U = np.concatenate([[0.0] * (p + 1), inner, [10.0] * (p + 1)])
            P = rng.normal(size=ncp)
            s = len(inner)
            Uh, Q = np.empty(len(U) + t * (s + 2)), np.empty(ncp + t * (s + 1))
            Uh2, Q2 = Uh.copy(), Q.copy()
            ck.degelevc(U, P, p, t, Uh, Q)
            textbook(ncp - 1, p, U, P, t, Uh2, Q2)
            assert np.allclose(Q, Q2, atol=1e-9) and np.array_equal(Uh, Uh2)
            ours = best(lambda: ck.degelevc(U, P, p, t, Uh, Q), number=50)
            theirs = best(lambda: textbook(ncp - 1, p, U, P, t, Uh2, Q2), number=50)
            rows.append((f"degelevc p={p} t={t}, {ncp} cpts", ours, theirs))
    for p in (3, 5, 8):
        inner = np.sort(rng.uniform(0.0, 10.0, ncp - p - 1))
        U = np.concatenate([[0.0] * (p + 1), inner, [10.0] * (p + 1)])
        spread = U.copy()
        spread[:p] -= 5e-14 * np.arange(p, 0, -1) / p
        P = rng.normal(size=ncp)
        s = len(inner)

        def raise_by(U, t):
            Uh, Q = np.empty(len(U) + t * (s + 2)), np.empty(ncp + t * (s + 1))
            return lambda: ck.degelevc(U, P, p, t, Uh, Q)
        rows.append((f"p={p} t=1 spread ends / clamped", best(raise_by(spread, 1), number=20),
                     best(raise_by(U, 1), number=20)))
        rows.append((f"p={p} t=2 / t=1, spread ends", best(raise_by(spread, 2), number=20),
                     best(raise_by(spread, 1), number=20)))
    cubic = tf.bspltraj(np.array([0, 0, 0, 0, 0.5, 1, 1, 1, 1.0]), rng.normal(size=5), 3, 0)
    base = best(lambda: cubic.degelev(100), number=5)
    for t in (400, 1600, 6400):
        rows.append((f"degelev({t}) / degelev(100), 5 cpts", best(lambda: cubic.degelev(t)), base))
    report(rows, theirs="reference")


if __name__ == "__main__":
    main()

"""Evaluation speed against SciPy's BSpline on the same cubic curve (1,000 control points).

Prints ours/theirs time ratios (below 1 means pyzuvo is faster); each figure is the best of
several repeats, so the ratio is stable on a busy machine.
"""

import time

import numpy as np
from scipy.interpolate import BSpline

from pyzuvo import curvekit as ck


def best(fn, repeat=7, number=1):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        for _ in range(number):
            fn()
        times.append((time.perf_counter() - t0) / number)
    return min(times)


def main():
    rng = np.random.default_rng(0)
    p, ncp = 3, 1000
    inner = np.sort(rng.uniform(0.0, 10.0, ncp - p - 1))
    U = np.concatenate([[0.0] * (p + 1), inner, [10.0] * (p + 1)])
    P = rng.normal(size=ncp)
    spl = BSpline(U, P, p)

    sorted_x = np.linspace(0.0, 10.0, 10**6)
    unsorted_x = rng.uniform(0.0, 10.0, 10**6)
    work = np.empty_like(sorted_x)
    CK = np.empty((1, sorted_x.size))

    def splcev(x):
        np.copyto(work, x)
        ck.splcev(work, U, P, p)

    rows = []
    for label, x in (("sorted", sorted_x), ("unsorted", unsorted_x)):
        ours = best(lambda: splcev(x))
        theirs = best(lambda: spl(x))
        rows.append((f"splcev, 1e6 {label}", ours, theirs))
        ours = best(lambda: ck.dsplcev(x, U, P, p, 1, 1, CK))
        theirs = best(lambda: spl(x, nu=1))
        rows.append((f"dsplcev (nu=1), 1e6 {label}", ours, theirs))

    u = 4.321
    ours = best(lambda: ck.splpev(u, U, P, p), number=20000)
    theirs = best(lambda: spl(u), number=2000)
    rows.append(("splpev, one scalar", ours, theirs))

    print(f"{'work':32s} {'pyzuvo':>12s} {'scipy':>12s} {'ours/theirs':>12s}")
    for label, ours, theirs in rows:
        print(f"{label:32s} {ours * 1e3:10.4f}ms {theirs * 1e3:10.4f}ms {ours / theirs:12.3f}")


if __name__ == "__main__":
    main()

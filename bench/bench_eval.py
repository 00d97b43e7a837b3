"""Evaluation speed against SciPy's BSpline on the same cubic curve (1,000 control points).

Prints ours/theirs time ratios (below 1 means pyzuvo is faster); each figure is the best of
several repeats, so the ratio is stable on a busy machine.
"""

import numpy as np
from scipy.interpolate import BSpline

from pyzuvo import curvekit as ck
from timing import best, report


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

    report(rows)


if __name__ == "__main__":
    main()

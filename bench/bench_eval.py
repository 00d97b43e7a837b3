"""Evaluation speed against SciPy's BSpline on the same cubic curves (1,000 control points, and
100,000 for one point on a long curve).

Prints ours/theirs time ratios (below 1 means pyzuvo is faster); each figure is the best of
several repeats, so the ratio is stable on a busy machine.
"""

import numpy as np
from scipy.interpolate import BSpline

from pyzuvo import curvekit as ck
from timing import best, report


def cubic(rng, ncp):
    """Clamped cubic on [0, 10] with ncp control points and random interior knots."""
    p = 3
    inner = np.sort(rng.uniform(0.0, 10.0, ncp - p - 1))
    U = np.concatenate([[0.0] * (p + 1), inner, [10.0] * (p + 1)])
    return U, rng.normal(size=ncp), p


def main():
    rng = np.random.default_rng(0)
    U, P, p = cubic(rng, 1000)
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

    # The same curve with its first interior knot a hair above 0: knots this close to 0 cost
    # nothing extra.
    U_near0 = U.copy()
    U_near0[p + 1] = 1e-16
    spl_near0 = BSpline(U_near0, P, p)
    ours = best(lambda: (np.copyto(work, sorted_x), ck.splcev(work, U_near0, P, p)))
    theirs = best(lambda: spl_near0(sorted_x))
    rows.append(("splcev, 1e6 sorted, a knot at 1e-16", ours, theirs))

    u = 4.321
    ours = best(lambda: ck.splpev(u, U, P, p), number=20000)
    theirs = best(lambda: spl(u), number=2000)
    rows.append(("splpev, one scalar", ours, theirs))

    # Derivatives at one point of a long curve: the cost follows the points, not the curve.
    U, P, p = cubic(rng, 100_000)
    spl = BSpline(U, P, p)
    x = np.array([4.321])
    CK = np.empty((1, 1))
    for nu in (1, 2):
        ours = best(lambda: ck.dsplcev(x, U, P, p, nu, nu, CK), number=2000)
        theirs = best(lambda: spl(x, nu=nu), number=2000)
        rows.append((f"dsplcev (nu={nu}), 1 point, 1e5 cpts", ours, theirs))

    report(rows)


if __name__ == "__main__":
    main()

"""Trajectory1d against SciPy's BSpline on the same curves: calls at a scalar (the order of
derivative given by keyword too), on arrays of sorted and unsorted points, the derivative
and antiderivative curves, and the cut into two pieces (against SciPy's knot insertion of
the cut, p times).

Prints ours/theirs time ratios (below 1 means pyzuvo is faster); each figure is the best of
several repeats, so the ratio is stable on a busy machine.
"""

import numpy as np
from scipy.interpolate import BSpline, insert

from pyzuvo import trajmodel as tm
from pyzuvo import trajops as to
from timing import best, report


def trajectory(U, P, p):
    t = tm.Trajectory1d()
    t._dset_data(U.tobytes(), P.tobytes(), p, len(P) - 1, 1, True)
    return t


def curve(rng, p, ncp):
    inner = np.sort(rng.uniform(0.0, 10.0, ncp - p - 1))
    U = np.concatenate([[0.0] * (p + 1), inner, [10.0] * (p + 1)])
    P = rng.normal(size=ncp)
    return trajectory(U, P, p), BSpline(U, P, p)


def main():
    rng = np.random.default_rng(0)
    rows = []
    u = 4.321
    for ncp in (10, 1000):
        traj, spl = curve(rng, 3, ncp)
        ours = best(lambda: traj(u), number=20000)
        theirs = best(lambda: spl(u), number=2000)
        rows.append((f"traj(x), scalar, {ncp} cpts", ours, theirs))
        ours = best(lambda: traj(u, nu=1), number=20000)
        theirs = best(lambda: spl(u, nu=1), number=2000)
        rows.append((f"traj(x, nu=1), scalar, {ncp} cpts", ours, theirs))

    traj, spl = curve(rng, 3, 1000)
    sorted_x = np.linspace(0.0, 10.0, 10**6)
    unsorted_x = rng.uniform(0.0, 10.0, 10**6)
    for label, x in (("sorted", sorted_x), ("unsorted", unsorted_x)):
        rows.append((f"traj(xs), 1e6 {label}", best(lambda: traj(x)), best(lambda: spl(x))))

    rows.append(("derivative(), 1000 cpts", best(traj.derivative, number=200),
                 best(spl.derivative, number=200)))
    # One knot a little below the one before it (within the knot tolerance): the derivative
    # reads the knots in order, as the evaluation does (SciPy is given them in order).
    U = traj.get_knotvector_asarray().copy()
    U[len(U) // 2 + 1] = U[len(U) // 2] - 1e-9
    out_of_order = trajectory(U, traj.get_cpts_asarray().copy(), 3)
    in_order = BSpline(np.maximum.accumulate(U), spl.c, 3)
    rows.append(("derivative(), 1000 cpts, a knot out of order",
                 best(out_of_order.derivative, number=200), best(in_order.derivative, number=200)))
    rows.append(("antiderivative(), 1000 cpts", best(traj.antiderivative, number=200),
                 best(spl.antiderivative, number=200)))
    cut = 4.321
    rows.append(("trajsli(), 1000 cpts", best(lambda: to.trajsli(traj, cut), number=200),
                 best(lambda: insert(cut, spl, m=3), number=200)))
    report(rows)


if __name__ == "__main__":
    main()

"""Interpolation and least-squares speed against SciPy's make_interp_spline and make_lsq_spline.

Interpolation: 10^5 data points, degree 3, the same knot vector on both sides (the averaging
vectors, computed here with NumPy). Approximation: 10^4 data points by 200 control points;
SciPy leaves the ends free where pyzuvo fixes them, so only the times compare.
Prints ours/theirs time ratios (below 1 means pyzuvo is faster); each figure is the best of
several repeats, so the ratio is stable on a busy machine.
"""

import numpy as np
from scipy.interpolate import make_interp_spline, make_lsq_spline

from pyzuvo import curvekit as ck
from timing import best, report


def clamped(x, p, inner):
    return np.concatenate([[x[0]] * (p + 1), inner, [x[-1]] * (p + 1)])


def averaging(x, p):
    """Knots for interpolating len(x) points: interior knots are means of p parameters."""
    c = np.concatenate([[0.0], np.cumsum(x)])
    j = np.arange(1, len(x) - p)
    return clamped(x, p, (c[j + p] - c[j]) / p)


def averaging2(x, p):
    """Knots for interpolating len(x) points with both end slopes (two more points)."""
    c = np.concatenate([[0.0], np.cumsum(x)])
    j = np.arange(0, len(x) - p + 1)
    return clamped(x, p, (c[j + p] - c[j]) / p)


def main():
    rng = np.random.default_rng(0)
    p = 3
    x = np.cumsum(rng.uniform(0.5, 1.5, 10**5))
    f = np.sin(x / 50.0) + 0.1 * rng.normal(size=x.size)
    rows = []

    U = averaging(x, p)
    P = np.empty(x.size)
    ours = best(lambda: ck.gcsplint(x, f, p, U, P))
    theirs = best(lambda: make_interp_spline(x, f, k=p, t=U))
    rows.append(("gcsplint, 1e5 points", ours, theirs))

    U2 = averaging2(x, p)
    P2 = np.empty(x.size + 2)
    dy = (0.3, -0.2)
    bc = ([(1, dy[0])], [(1, dy[1])])
    ours = best(lambda: ck.gdsplint(x, f, p, U2, P2, dy))
    theirs = best(lambda: make_interp_spline(x, f, k=p, t=U2, bc_type=bc))
    rows.append(("gdsplint, 1e5 points", ours, theirs))

    xa = np.linspace(0.0, 10.0, 10**4)
    fa = np.sin(xa) + 0.05 * rng.normal(size=xa.size)
    ncp = 200
    Ua = clamped(xa, p, np.linspace(0.0, 10.0, ncp - p + 1)[1:-1])
    Pa = np.empty(ncp)
    ours = best(lambda: ck.gcsplapp(xa, fa, p, Ua, Pa))
    theirs = best(lambda: make_lsq_spline(xa, fa, Ua, k=p))
    rows.append(("gcsplapp, 1e4 points, 200 cpts", ours, theirs))

    report(rows)


if __name__ == "__main__":
    main()

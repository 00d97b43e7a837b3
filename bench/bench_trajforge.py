"""Building trajectories through data points against SciPy.

fromdata: 10^5 points, degree 3, against make_interp_spline on the same knot vector (the one
fromdata builds). fromdatatdma: 10^5 points against CubicSpline with the same end slopes.
Both sides return a new object that owns its arrays. Prints ours/theirs time ratios (below 1
means pyzuvo is faster); each figure is the best of several repeats.
"""

import numpy as np
from scipy.interpolate import CubicSpline, make_interp_spline

from pyzuvo import trajforge
from timing import best, report


def main():
    rng = np.random.default_rng(0)
    x = np.cumsum(rng.uniform(0.5, 1.5, 10**5))
    f = np.sin(x / 50.0) + 0.1 * rng.normal(size=x.size)
    rows = []

    U = trajforge.fromdata(x, f, 3, 0).get_knotvector_asarray().copy()
    ours = best(lambda: trajforge.fromdata(x, f, 3, 0))
    theirs = best(lambda: make_interp_spline(x, f, k=3, t=U))
    rows.append(("fromdata, 1e5 points, cubic", ours, theirs))

    dy = (0.3, -0.2)
    ours = best(lambda: trajforge.fromdatatdma(x, f, 0, dy))
    theirs = best(lambda: CubicSpline(x, f, bc_type=((1, dy[0]), (1, dy[1]))))
    rows.append(("fromdatatdma, 1e5 points", ours, theirs))

    report(rows)


if __name__ == "__main__":
    main()

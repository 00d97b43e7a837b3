"""Trajectory1d evaluation against SciPy's BSpline on long cubics: a grid of curve sizes
(control points) and numbers of parameters, with the parameters ascending, in random order,
and ascending for the first derivative.

Prints theirs/ours time ratios (SciPy time over pyzuvo time: above 1 means pyzuvo is faster).
The two libraries run interleaved, and each figure is the best of several rounds, so the
ratio is stable on a busy machine.
"""

import os
import sys
import time

# Both libraries evaluate on one thread; idle BLAS worker threads busy-waiting on the other
# cores would only add noise to the figures.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
from scipy.interpolate import BSpline  # noqa: E402

from pyzuvo import trajmodel as tm  # noqa: E402

SIZES = [(10**4, 10**3), (10**4, 10**4),
         (10**5, 10**3), (10**5, 10**4), (10**5, 10**5),
         (10**6, 10**3), (10**6, 10**4), (10**6, 10**5)]


def curve(rng, ncp, p=3):
    """Clamped cubic on [0, 1] with ncp control points and random interior knots."""
    inner = np.sort(rng.uniform(0.0, 1.0, ncp - p - 1))
    U = np.concatenate([[0.0] * (p + 1), inner, [1.0] * (p + 1)])
    P = rng.normal(size=ncp)
    t = tm.Trajectory1d()
    t._dset_data(U.tobytes(), P.tobytes(), p, ncp - 1, 1, True)
    return t, BSpline(U, P, p)


def interleaved(ours, theirs, rounds):
    """Best time per call of each of two functions, run alternately; calls are repeated
    within a round until it lasts about a millisecond."""
    t0 = time.perf_counter()
    theirs()
    once = time.perf_counter() - t0
    number = max(1, int(1e-3 / once)) if once > 0 else 1
    # A slow call (SciPy on shuffled points of a long curve) gets fewer rounds.
    rounds = max(3, min(rounds, int(1.0 / once))) if once > 0 else rounds
    best_ours = best_theirs = float("inf")
    for _ in range(rounds):
        for fn, which in ((ours, 0), (theirs, 1)):
            t0 = time.perf_counter()
            for _ in range(number):
                fn()
            t = (time.perf_counter() - t0) / number
            if which == 0:
                best_ours = min(best_ours, t)
            else:
                best_theirs = min(best_theirs, t)
    return best_ours, best_theirs


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    rng = np.random.default_rng(0)
    print("theirs/ours = SciPy time / pyzuvo time (above 1: pyzuvo faster)")
    print(f"{'control points':>14s} {'parameters':>10s} {'ascending':>10s} {'random':>10s} "
          f"{'asc. nu=1':>10s}")
    for ncp, count in SIZES:
        traj, spl = curve(rng, ncp)
        ascending = np.linspace(0.0, 1.0, count)
        shuffled = rng.permutation(ascending)
        cells = []
        for x, nu in ((ascending, 0), (shuffled, 0), (ascending, 1)):
            ours, theirs = interleaved(lambda: traj(x, nu), lambda: spl(x, nu=nu), rounds)
            cells.append(theirs / ours)
        print(f"{ncp:>14d} {count:>10d} " + " ".join(f"{c:9.2f}x" for c in cells))


if __name__ == "__main__":
    main()

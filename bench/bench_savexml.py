"""Cost of one savexml into documents of several sizes: the update of one stored
trajectory, which parses, changes and rewrites the whole document.

Prints the best time per save and the document size.
"""

import os
import sys
import tempfile

import numpy as np

from pyzuvo import trajforge
from timing import best


def document(folder, count, ncp):
    """A document holding `count` trajectories of `ncp` control points; returns its name and
    the first trajectory."""
    name = os.path.join(folder, f"doc-{count}x{ncp}.pyzuvo")
    rng = np.random.default_rng(0)
    first = None
    for i in range(count):
        t = trajforge.fromdata(np.linspace(0.0, 10.0, ncp), rng.normal(size=ncp), 3, 0)
        t.savexml(name, f"t{i}")
        first = first or t
    return name, first


def main():
    sizes = [(1, 10), (50, 1000), (10, 100000)]
    if len(sys.argv) > 1:
        sizes = [tuple(int(v) for v in arg.split("x")) for arg in sys.argv[1:]]
    print(f"{'document':28s} {'bytes':>12s} {'per save':>12s}")
    with tempfile.TemporaryDirectory() as folder:
        for count, ncp in sizes:
            name, t = document(folder, count, ncp)
            number = 50 if count * ncp < 10**4 else 3
            per_save = best(lambda: t.savexml(name, "t0"), repeat=5, number=number)
            label = f"{count} trajectories x {ncp} cpts"
            print(f"{label:28s} {os.path.getsize(name):12d} {per_save * 1e3:10.3f}ms")


if __name__ == "__main__":
    main()

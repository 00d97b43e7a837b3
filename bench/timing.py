"""Timing helpers shared by the benchmarks."""

import time


def best(fn, repeat=7, number=1):
    """Best time of `repeat` runs of `number` calls, per call: stable on a busy machine."""
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        for _ in range(number):
            fn()
        times.append((time.perf_counter() - t0) / number)
    return min(times)


def report(rows, theirs="scipy"):
    """Prints (label, ours, theirs) rows with the ours/theirs ratio; `theirs` names the
    reference."""
    print(f"{'work':36s} {'pyzuvo':>14s} {theirs:>14s} {'ours/theirs':>12s}")
    for label, ours, theirs in rows:
        print(f"{label:36s} {ours * 1e3:12.6f}ms {theirs * 1e3:12.6f}ms {ours / theirs:12.3f}")

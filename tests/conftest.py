"""Shared test helpers."""

import gc
import subprocess
import sys
import textwrap
import tracemalloc

import pytest
from hypothesis import HealthCheck, settings

# Hostile-argument runs: the same examples on every run, bounded so that the module stays fast
# also under the sanitizers.
settings.register_profile(
    "pyzuvo", derandomize=True, database=None, deadline=None, max_examples=100,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large,
                           HealthCheck.filter_too_much], print_blob=False)
settings.load_profile("pyzuvo")


def run_python(code, *, optimize=False, timeout=60):
    """Runs `code` in a fresh interpreter (with -O when `optimize`) and returns the
    completed process; a hang fails the test through the timeout."""
    args = [sys.executable] + (["-O"] if optimize else []) + ["-c", textwrap.dedent(code)]
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout)


@pytest.fixture
def isolated():
    """Runs code in a subprocess; asserts it exits cleanly and returns its stdout."""

    def run(code, *, optimize=False, timeout=60):
        proc = run_python(code, optimize=optimize, timeout=timeout)
        assert proc.returncode == 0, proc.stderr
        return proc.stdout

    return run


@pytest.fixture
def import_failure(isolated):
    """Runs the lines of `setup` in a subprocess, then imports `module`; returns the text of
    the `exc` that the import raises (empty output when it raises none)."""

    def run(module, setup, exc):
        lines = [*setup, "try:", f"    import {module}", f"except {exc.__name__} as e:",
                 "    print(e)"]
        return isolated("\n".join(lines))

    return run


@pytest.fixture
def memory_growth():
    """Calls `cycle` once, then `runs` times under tracemalloc, and returns the traced bytes
    the runs kept; with `collect`, a garbage collection follows the first call and the runs."""

    def measure(cycle, runs, collect=False):
        cycle()
        if collect:
            gc.collect()
        tracemalloc.start()
        try:
            base = tracemalloc.get_traced_memory()[0]
            for _ in range(runs):
                cycle()
            if collect:
                gc.collect()
            return tracemalloc.get_traced_memory()[0] - base
        finally:
            tracemalloc.stop()

    return measure

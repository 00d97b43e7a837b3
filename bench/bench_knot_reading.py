"""The core's test whether a knot vector is read as given (one pass, four neighbours at a time
where SSE2 is there) against the plain loop of the same test, built here from
knot_reading_bench.cpp with the system's C++ compiler and the package's compile settings.

Prints ours/plain time ratios; each figure is the best of several repeats.
"""

import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CSRC = os.path.join(os.path.dirname(HERE), "csrc")


def main():
    out = os.path.join(tempfile.mkdtemp(), "knot_reading_bench")
    subprocess.run(["c++", "-O2", "-std=c++20", "-ffp-contract=off", "-I", CSRC, "-o", out,
                    os.path.join(HERE, "knot_reading_bench.cpp")], check=True)
    print(subprocess.run([out], check=True, capture_output=True, text=True).stdout, end="")


if __name__ == "__main__":
    main()

"""Quick start: a trajectory through data points, evaluated, saved and loaded back."""

import os
import tempfile

import numpy as np
from pyzuvo import trajforge
from pyzuvo.trajmodel import Trajectory1d

xp = np.array([0.0, 0.5, 1.0, 1.5, 2.0, 2.5])     # instants (s)
fp = np.array([0.0, 1.0, 4.0, 9.0, 12.0, 13.0])   # positions of an axis (mm)

traj = trajforge.fromdata(xp, fp, 3, 0)    # cubic through the points; order 0: a position
print(traj)

print(traj(1.25))                          # position at one instant
print(traj(np.linspace(0.0, 2.5, 6)))      # positions over an array of instants
print(traj(1.25, 1))                       # velocity (first derivative) there

with tempfile.TemporaryDirectory() as folder:
    fname = os.path.join(folder, "axis")   # saved as axis.pyzuvo
    traj.savexml(fname, "x")
    back = Trajectory1d.loadxml(fname, "x")
print(back(1.25) == traj(1.25))

"""Quick start: evaluate a B-spline curve and its derivatives with pyzuvo.curvekit."""

import numpy as np
from pyzuvo import curvekit

U = np.array([0, 0, 0, 1, 1.5, 3, 3, 3.0])   # clamped knot vector, degree 2
P = np.array([1, 2, -1, 0.5, 3.0])           # control points
p = 2

print(curvekit.splpev(1.2, U, P, p))         # value at one parameter

x = np.linspace(0.0, 3.0, 7)
curvekit.splcev(x, U, P, p)                  # values, written over the parameters
print(x)

CK = np.empty((2, 7))
curvekit.dsplcev(np.linspace(0.0, 3.0, 7), U, P, p, 1, 2, CK)   # 1st and 2nd derivatives
print(CK)

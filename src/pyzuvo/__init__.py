"""One-dimensional B-spline motion trajectories."""

__version__ = "0.1.0"

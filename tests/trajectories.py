"""Helpers for the trajmodel tests: trajectories built through the native method table
(from_ptrs) or _dset_data, and native records for calling table slots through ctypes."""

import ctypes

import numpy as np

from pyzuvo import trajmodel as tm, trajops as to
from splines import Array1  # noqa: F401  (the native array view, for table slots)

_api = ctypes.pythonapi
_api.PyCapsule_GetName.restype = ctypes.c_char_p
_api.PyCapsule_GetName.argtypes = [ctypes.py_object]
_api.PyCapsule_GetPointer.restype = ctypes.c_void_p
_api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
_api.PyMem_Malloc.restype = ctypes.c_void_p
_api.PyMem_Malloc.argtypes = [ctypes.c_size_t]
_api.PyMem_Free.argtypes = [ctypes.c_void_p]


class OwnerOpt(ctypes.Structure):
    _fields_ = [("count", ctypes.c_int32), ("owner", ctypes.c_int32)]


class NuOpt(ctypes.Structure):
    _fields_ = [("count", ctypes.c_int32), ("nu", ctypes.c_int32)]


def table_slot(cls, index, restype, *argtypes):
    """Slot `index` of the native method table of `cls` as a ctypes function."""
    capsule = cls._native_table
    base = _api.PyCapsule_GetPointer(capsule, _api.PyCapsule_GetName(capsule))
    address = ctypes.c_void_p.from_address(base + index * ctypes.sizeof(ctypes.c_void_p)).value
    return ctypes.PYFUNCTYPE(restype, *argtypes)(address)


_from_ptrs = table_slot(tm.Trajectory1d, 5, ctypes.py_object, ctypes.c_void_p, ctypes.c_void_p,
                        ctypes.c_int32, ctypes.c_int32, ctypes.c_uint32, ctypes.POINTER(OwnerOpt))


def pymem_copy(values):
    """A PyMem block holding a copy of the float64 values (the caller owns it)."""
    values = np.ascontiguousarray(values, dtype=float)
    block = _api.PyMem_Malloc(max(values.nbytes, 1))
    ctypes.memmove(block, values.ctypes.data, values.nbytes)
    return block


def from_ptrs(U, P, p, order=0, owner=True):
    """A trajectory over PyMem copies of U and P, through slot 5 (from_ptrs). With
    owner=False the blocks are returned too, for the caller to free."""
    knots, cpts = pymem_copy(U), pymem_copy(P)
    t = _from_ptrs(knots, cpts, p, len(P) - 1, order, ctypes.byref(OwnerOpt(1, int(owner))))
    return t if owner else (t, knots, cpts)


def free(block):
    _api.PyMem_Free(block)


def by_state(U, P, p, order=0, owner=True, cls=tm.Trajectory1d):
    """A trajectory (of class `cls`) restored by _dset_data from the bytes of U and P."""
    t = cls()
    tm.Trajectory1d._dset_data(t, np.asarray(U, float).tobytes(), np.asarray(P, float).tobytes(), p, len(P) - 1,
                 order, owner)
    return t


class Replacing(tm.Trajectory1d):
    """Its `start` replaces its arrays, which it owns and so frees, by those of the constant
    7.0 of degree 1 on the same domain before answering: the domain test of a method then
    changes the trajectory under it. Without arrays it answers None, as Trajectory1d does."""

    @property
    def start(self):
        knots = tm.Trajectory1d._sget_knotvector(self)
        if knots is None:   # no arrays: nothing to replace
            return None
        U = np.frombuffer(knots)
        a, b = U[0], U[-1]
        tm.Trajectory1d._dset_data(self, np.array([a, a, b, b]).tobytes(),
                                   np.array([7.0, 7.0]).tobytes(), 1, 1, self.order, True)
        return float(a)


# The transformations that leave a trajectory as it is: in place (Trajectory1d's methods) and
# copying (trajops).
IDENTITIES = {
    "rshift 0": (lambda t: t.rshift(0.0), lambda t: to.rshift(t, 0.0)),
    "hscale 1": (lambda t: t.hscale(1.0), lambda t: to.hscale(t, 1.0)),
    "adapt to its domain": (lambda t: t.adapt(t.start, t.stop),
                            lambda t: to.adapt(t, t.start, t.stop)),
    "ashift to its start": (lambda t: t.ashift(t.start), lambda t: to.ashift(t, t.start)),
}


def same(a, b):
    """Equal degree, size, order, owner flag and bit-identical arrays."""
    return a.__getstate__() == b.__getstate__()


def _finite(v):
    """v (a number, pair, point, array or trajectory, or a list or tuple of them) holds no
    infinite or NaN value, and a trajectory's knots do not descend. A number too large for
    a float, or a point or trajectory whose own data cannot be read, counts as not finite."""
    T = tm.Trajectory1d
    if isinstance(v, (bool, str, bytes)) or v is None:
        return True
    if isinstance(v, (int, float, np.floating, np.integer)):
        try:
            return bool(np.isfinite(float(v)))
        except OverflowError:
            return False
    if isinstance(v, np.ndarray):
        return v.dtype.kind != "f" or bool(np.all(np.isfinite(v)))
    if isinstance(v, (list, tuple)):
        return all(_finite(x) for x in v)
    if isinstance(v, tm.Point1d):
        return _finite([getattr(tm.Point1d, k).__get__(v) for k in ("t", "val")])
    if isinstance(v, T):
        U, P = T._sget_knotvector(v), T._sget_cpts(v)
        if U is None:
            return True
        U, P = np.frombuffer(U), np.frombuffer(P)
        return bool(np.all(np.isfinite(U)) and np.all(np.diff(U) >= 0) and np.all(np.isfinite(P)))
    return True


def finite_input(*args):
    """Every argument of a call is finite in the sense of assert_sound."""
    return all(_finite(a) for a in args)


def assert_sound(t, cpts=True, where=""):
    """A trajectory that an operation reported as a success, from finite input: its knot
    vector is finite and non-decreasing and, with `cpts` (factories and point conditions),
    its control points are finite."""
    T = tm.Trajectory1d
    U, P = T._sget_knotvector(t), T._sget_cpts(t)
    if U is None:
        return
    U, P = np.frombuffer(U), np.frombuffer(P)
    assert np.all(np.isfinite(U)), f"non-finite knots {U.tolist()}: {where}"
    assert np.all(np.diff(U) >= 0), f"descending knots {U.tolist()}: {where}"
    if cpts:
        assert np.all(np.isfinite(P)), f"non-finite control points {P.tolist()}: {where}"

// Types of the native entries that pyzuvo.trajops publishes, shared with the modules that
// bind them. The signature text of each entry is derived from these types.
//
// Every entry ends with the dispatch flag (callers pass 0; the functions ignore it), followed
// by the optional-argument record where there is one. Object parameters are references to objects of the class named beside them; the entries
// check the types themselves and raise TypeError otherwise. A PyObject* result is a new
// reference, or null with the exception set; savexml leaves its exception pending.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "support/types.hpp"
#include "trajmodel/trajmodel_api.hpp"

namespace trajops {

using trajmodel::NuOpt;

/// join(Trajectory1d traj1, Trajectory1d traj2) -> Trajectory1d
using join_fn = PyObject* (*)(PyObject* traj1, PyObject* traj2, int32_t dispatch) noexcept;
/// trajsli(Trajectory1d traj, x) -> (left, right)
using trajsli_fn = PyObject* (*)(PyObject* traj, double x, int32_t dispatch) noexcept;
/// mirror(Trajectory1d traj) -> Trajectory1d
using mirror_fn = PyObject* (*)(PyObject* traj, int32_t dispatch) noexcept;
/// add(Trajectory1d traj1, Trajectory1d traj2) -> Trajectory1d
using add_fn = PyObject* (*)(PyObject* traj1, PyObject* traj2, int32_t dispatch) noexcept;
/// rshift, ashift, hscale(Trajectory1d traj, x) -> Trajectory1d
using shift_fn = PyObject* (*)(PyObject* traj, double x, int32_t dispatch) noexcept;
/// adapt(Trajectory1d traj, start, stop) -> Trajectory1d
using adapt_fn = PyObject* (*)(PyObject* traj, double start, double stop,
                               int32_t dispatch) noexcept;
/// derivative, antiderivative(Trajectory1d traj, {count, nu}) -> Trajectory1d; nu defaults to 1
using nu_fn = PyObject* (*)(PyObject* traj, int32_t dispatch, const NuOpt* opt) noexcept;
/// savexml(PyZUVOObject obj, str-or-None fname, str-or-None ID)
using savexml_fn = void (*)(PyObject* obj, PyObject* fname, PyObject* ID,
                            int32_t dispatch) noexcept;
/// setValueTr_*, setValueAm_*(Trajectory1d traj, Point1d or tuple p) -> Trajectory1d
using condition_fn = PyObject* (*)(PyObject* traj, PyObject* p, int32_t dispatch) noexcept;
/// setValueSm_*(Trajectory1d traj1, Trajectory1d traj2, Point1d or tuple p) -> Trajectory1d
using condition2_fn = PyObject* (*)(PyObject* traj1, PyObject* traj2, PyObject* p,
                                    int32_t dispatch) noexcept;

}  // namespace trajops

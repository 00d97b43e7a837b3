// Types of the native entries that pyzuvo.trajops publishes, shared with the modules that
// bind them, and the module's list of functions. The signature text of each entry is
// derived from these types.
//
// Every entry ends with the dispatch flag (callers pass 0; the functions ignore it), followed
// by the optional-argument record where there is one. Object parameters are references to objects of the class named beside them; the entries
// check the types themselves and raise TypeError otherwise. A PyObject* result is a new
// reference, or null with the exception set; savexml leaves its exception pending.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "support/entries.hpp"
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

// The module's functions, in the order of __all__, then the forms of the dispatchers, each as
// X(name, type of its native entry); pz::NoEntry for those without one. The entry table holds
// the others, in this order. Every function is described in its family's source file.
#define TRAJOPS_FUNCTIONS(X)                                                                       \
    X(join, join_fn)                                                                               \
    X(joins, pz::NoEntry)                                                                          \
    X(trajsli, trajsli_fn)                                                                         \
    X(mirror, mirror_fn)                                                                           \
    X(add, add_fn)                                                                                 \
    X(rshift, shift_fn)                                                                            \
    X(ashift, shift_fn)                                                                            \
    X(hscale, shift_fn)                                                                            \
    X(adapt, adapt_fn)                                                                             \
    X(derivative, nu_fn)                                                                           \
    X(antiderivative, nu_fn)                                                                       \
    X(setValueTr, pz::NoEntry)                                                                     \
    X(setValueAm, pz::NoEntry)                                                                     \
    X(setValueSm, pz::NoEntry)                                                                     \
    X(savexml, savexml_fn)                                                                         \
    X(saveallxml, pz::NoEntry)                                                                     \
    X(setValueTr_Point1d, condition_fn)                                                            \
    X(setValueTr_tuple, condition_fn)                                                              \
    X(setValueAm_Point1d, condition_fn)                                                            \
    X(setValueAm_tuple, condition_fn)                                                              \
    X(setValueSm_Point1d, condition2_fn)                                                           \
    X(setValueSm_tuple, condition2_fn)

/// The entry types by name: each family file's definition checks its function against
/// them, and the modules that bind the entries make their kits from them.
struct Entries {
    static constexpr const char* module = "pyzuvo.trajops";
    TRAJOPS_FUNCTIONS(PZ_ENTRY_MEMBER)
};

}  // namespace trajops

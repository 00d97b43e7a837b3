// Shared pieces of the trajops module: the bound classes and toolkit entries, argument
// tests, trajectory arrays, calls through the native method tables and the rows through
// which each function family joins the module.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <span>

#include "curvekit/curvekit_api.hpp"
#include "support/block.hpp"
#include "support/classes.hpp"
#include "support/descriptor.hpp"
#include "support/entries.hpp"
#include "support/errors.hpp"
#include "support/function.hpp"
#include "support/ref.hpp"
#include "trajmodel/trajmodel_api.hpp"
#include "trajops/trajops_api.hpp"

namespace trajops {

using pz::Array1;
using trajmodel::Point1dObject;
using trajmodel::Trajectory1dObject;
using trajmodel::TrajectoryTable;

/// The classes of pyzuvo.trajmodel with their tables, bound at start-up.
extern trajmodel::Classes g_classes;

/// The module object, recorded once start-up has succeeded (mirror reads its `np`).
extern PyObject* g_module_object;

/// The toolkit entries the module calls, bound at start-up in this order.
#define TRAJOPS_KIT(X)                                                                             \
    X(splcjoin)                                                                                    \
    X(splcsli)                                                                                     \
    X(validknots)

struct Kit {
    PZ_KIT(curvekit::Entries, TRAJOPS_KIT)
};
extern Kit g_kit;

/// A function of the module: its native entry is `E`, by default the implementation with
/// the dispatch flag appended.
template <auto F, auto E = &pz::Flagged<F>::body>
using Function = pz::Function<F, E>;

// The module's functions, listed in trajops_api.hpp. The method table holds those of
// Face::table; the module body makes the others.
namespace fn {
TRAJOPS_FUNCTIONS(PZ_DECLARE_FUNCTION)
}  // namespace fn

// ---- arguments ----

/// TypeError "Argument 'name' has incorrect type (expected T, got U)" unless `o` is an
/// instance of `type` (subclasses included); a null reference from a native caller too.
inline void require_instance(PyObject* o, PyTypeObject* type, const char* name) {
    if (!o) pz::raise(PyExc_TypeError, "Argument '%.200s' is missing", name);
    if (!PyObject_TypeCheck(o, type))
        pz::raise(PyExc_TypeError,
                  "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", name,
                  type->tp_name, Py_TYPE(o)->tp_name);
}

inline Trajectory1dObject* require_traj(PyObject* o, const char* name) {
    require_instance(o, g_classes.trajectory.type, name);
    return reinterpret_cast<Trajectory1dObject*>(o);
}

/// The same test for an exact type (no subclasses), as for tuple and str arguments.
inline void require_exact(PyObject* o, PyTypeObject* type, const char* name) {
    if (!o) pz::raise(PyExc_TypeError, "Argument '%.200s' is missing", name);
    if (!Py_IS_TYPE(o, type))
        pz::raise(PyExc_TypeError,
                  "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", name,
                  type->tp_name, Py_TYPE(o)->tp_name);
}

/// A trajectory result (of a table slot an override may reach) that callers will use:
/// None or another type raises TypeError "Cannot convert ...".
inline pz::Ref traj_result(PyObject* o) {
    pz::Ref r = pz::check(o);
    trajmodel::trajectory_result(r.get(), g_classes.trajectory.type);
    return r;
}

// ---- trajectories ----

/// The native method table of a persistable object (its class's, set when it was made).
inline const trajmodel::BaseTable* base_table_of(PyObject* obj) {
    const trajmodel::BaseTable* table = reinterpret_cast<trajmodel::PyZUVOObject*>(obj)->vtab;
    if (!table)
        pz::raise(PyExc_TypeError, "%.200s object has no native method table", Py_TYPE(obj)->tp_name);
    return table;
}

inline const TrajectoryTable* table_of(PyObject* traj) {
    return reinterpret_cast<const TrajectoryTable*>(base_table_of(traj));
}

/// The contract's holds on a trajectory's arrays and its new arrays, handed over through
/// the bound class's table (g_classes.trajectory.table).
using trajmodel::HeldArrays;
using trajmodel::hold_arrays;
using trajmodel::KnotOrigin;
using trajmodel::NewArrays;

/// A copy of `traj` through its table (a subclass's `copy` override runs).
inline pz::Ref copy_of(PyObject* traj) { return traj_result(table_of(traj)->copy(traj, 0)); }

}  // namespace trajops

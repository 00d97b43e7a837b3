// Shared pieces of the trajmodel module: the bound toolkit entries, the classes and their
// tables, argument records, trajectory arrays and the installers of each concern.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <utility>

#include "core/tolerance.hpp"
#include "curvekit/curvekit_api.hpp"
#include "support/block.hpp"
#include "support/classes.hpp"
#include "support/descriptor.hpp"
#include "support/slots.hpp"
#include "support/entries.hpp"
#include "support/errors.hpp"
#include "support/function.hpp"
#include "support/ref.hpp"
#include "trajmodel/trajmodel_api.hpp"

#include <numpy/arrayobject.h>

namespace trajmodel {

/// The toolkit entries the module calls, bound at start-up in this order.
#define TRAJMODEL_KIT(X)                                                                           \
    X(distintknots)                                                                                \
    X(averagcpts)                                                                                  \
    X(splpev)                                                                                      \
    X(splcev)                                                                                      \
    X(dsplpev)                                                                                     \
    X(dsplcev)                                                                                     \
    X(splkins)                                                                                     \
    X(splkrem)                                                                                     \
    X(splksrem)                                                                                    \
    X(splkrem_notol)                                                                               \
    X(degelevc)                                                                                    \
    X(asplcpts)                                                                                    \
    X(dsplcpts2)                                                                                   \
    X(splkref)                                                                                     \
    X(knotuniondim)                                                                                \
    X(splcsum)                                                                                     \
    X(validknots)

struct Kit {
    PZ_KIT(curvekit::Entries, TRAJMODEL_KIT)
};
extern Kit g_kit;

using pz::call_entry;

// ---- classes and tables ----

extern PyTypeObject* g_base_type;
extern PyTypeObject* g_point_type;
extern PyTypeObject* g_traj_type;
extern BaseTable g_base_table;
extern PointTable g_point_table;
extern TrajectoryTable g_traj_table;

/// The module function that rebuilds pickled PyZUVOObject instances.
extern PyObject* g_unpickle;

/// Modules the XML store uses: os, lxml.etree and the package (for __version__).
extern PyObject* g_os;
extern PyObject* g_etree;
extern PyObject* g_package;

/// Default extension of document files.
inline constexpr const char* kDefExt = ".pyzuvo";

/// Layout tag of the base class in its pickles.
inline constexpr long kLayoutTag = 0xd41d8cd;

/// Slot of the base table, whatever the receiver's class.
inline const BaseTable* base_table(PyObject* o) {
    return reinterpret_cast<PyZUVOObject*>(o)->vtab;
}
inline const TrajectoryTable* traj_table(PyObject* o) {
    return reinterpret_cast<const TrajectoryTable*>(base_table(o));
}
inline const PointTable* point_table(PyObject* o) {
    return reinterpret_cast<const PointTable*>(base_table(o));
}

inline Trajectory1dObject* traj(PyObject* o) { return reinterpret_cast<Trajectory1dObject*>(o); }
inline Point1dObject* point(PyObject* o) { return reinterpret_cast<Point1dObject*>(o); }

inline bool is_trajectory(PyObject* o) { return PyObject_TypeCheck(o, g_traj_type); }

/// A trajectory result for native code that reads its fields: None (which an override may
/// return) or another type is refused.
void require_trajectory_result(PyObject* o);

/// The check of an override's result through a trajectory slot: a Trajectory1d or None.
inline void trajectory_or_none(PyObject* o) {
    if (o != Py_None) require_trajectory_result(o);
}

/// TypeError "Argument 'name' has incorrect type (expected T, got U)".
[[noreturn]] void raise_argument_type(const char* name, const char* expected, PyObject* given);

// ---- arguments ----

inline int32_t nu_of(const NuOpt* o, int32_t fallback = 1) {
    return o && o->count > 0 ? o->nu : fallback;
}

/// The derivation order an override is called with: the record's, or 1 without one.
inline pz::Ref override_arg(const NuOpt* o) { return pz::check(PyLong_FromLong(nu_of(o))); }

// ---- trajectory arrays ----

/// The arrays of a trajectory, held (the contract's hold_arrays and its errors).
inline HeldArrays hold_arrays(PyObject* self) { return hold_arrays(traj(self)); }

/// The arrays once `checks` ran: checks that read a subclass's `start` and `stop` run its
/// code, which may replace or drop the arrays, so they are held only afterwards. A
/// trajectory without arrays fails before the checks.
template <class Checks>
HeldArrays hold_after(PyObject* self, Checks checks) {
    require_arrays(traj(self));
    checks();
    return hold_arrays(self);
}

/// NumPy views of the knots and of the control points (None without arrays), whose base is
/// the trajectory. Every view of a trajectory's memory is made here: each holds the array
/// block it shows for as long as it lives.
pz::Ref knot_view(PyObject* self);
pz::Ref cpts_view(PyObject* self);

// ---- array blocks ----

/// Makes the array block and view hold types (once per process).
void ready_ownership();

/// A new array block that frees `knots` and `cpts` when it goes; on failure it takes neither.
pz::Ref make_block(double* knots, double* cpts);

/// Makes `view` hold `block` (null: nothing to hold) until the view dies.
void hold_for_view(PyObject* view, PyObject* block);

/// A new plain Trajectory1d over the given arrays (taken without copying or checking); with
/// `owner` it frees them, through an array block.
pz::Ref from_ptrs(double* knots, double* cpts, int32_t p, int32_t n, uint32_t order, bool owner);

/// The order test of points and knots: a NaN fails it, so a NaN point never passes.
using curvecore::strictly_increasing;

/// The domain [start, stop] test of x: exact instances read their own end knots, others
/// are asked for `start` and `stop`.
bool outside_domain(PyObject* self, double x);

/// ValueError "'name' out of domain: " followed by the value as Python prints a float.
[[noreturn]] void raise_out_of_domain(const char* name, double value);

// ---- the concerns: each adds its methods, slots and table entries ----

void install_base(pz::ClassParts& parts, BaseTable& table);
void install_base_xml(pz::ClassParts& parts, BaseTable& table);
void install_point(pz::ClassParts& parts, PointTable& table);
void install_point_xml(pz::ClassParts& parts, PointTable& table);
void install_trajectory(pz::ClassParts& parts, TrajectoryTable& table);
void install_state(pz::ClassParts& parts, TrajectoryTable& table);
void install_views(pz::ClassParts& parts, TrajectoryTable& table);
void install_evaluation(pz::ClassParts& parts, TrajectoryTable& table);
/// The call operator's vectorcall face, which every new instance carries.
extern const vectorcallfunc g_call_face;
void install_structure(pz::ClassParts& parts, TrajectoryTable& table);
void install_trajectory_xml(pz::ClassParts& parts, TrajectoryTable& table);
void install_arithmetic(pz::ClassParts& parts, TrajectoryTable& table);
void install_transform(pz::ClassParts& parts, TrajectoryTable& table);
void install_conditions(pz::ClassParts& parts, TrajectoryTable& table);
void install_knotops(pz::ClassParts& parts, TrajectoryTable& table);

/// make_point: the record of a point condition.
c_point1d make_point(double u, double value, uint32_t order);

namespace fn {
TRAJMODEL_FUNCTIONS(PZ_DECLARE_FUNCTION)
}  // namespace fn

}  // namespace trajmodel

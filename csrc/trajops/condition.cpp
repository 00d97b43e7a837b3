// Point condition on two trajectories: traj1 plus the multiple of traj2 that takes the
// value p.val at p.t.

#include "ops.hpp"

namespace trajops {
namespace {

/// Float of a Python attribute of the condition.
double attr_double(PyObject* o, const char* name) {
    pz::Ref v = pz::check(PyObject_GetAttrString(o, name));
    return pz::to_double(v.get());
}

/// The condition's order relative to traj1's, computed on Python integers.
int32_t relative_order(PyObject* order, uint32_t base) {
    pz::Ref b = pz::check(PyLong_FromUnsignedLong(base));
    pz::Ref diff = pz::check(PyNumber_Subtract(order, b.get()));
    return pz::to_int32(diff.get());
}

/// What `traj` is worth at t for a condition of relative order relord: its relord-th
/// derivative for relord >= 0, else the value of its (-relord)-th antiderivative.
double condition_value(PyObject* traj, double t, int32_t relord) {
    const TrajectoryTable* tab = table_of(traj);
    if (relord == 0) return pz::call_entry(tab->peval, traj, t, 0);
    if (relord > 0) {
        const NuOpt nu{1, relord};
        return pz::call_entry(tab->dpeval, traj, t, 0, &nu);
    }
    if (relord == INT32_MIN) pz::raise(PyExc_OverflowError, "value too large to convert to int");
    const NuOpt nu{1, -relord};
    pz::Ref anti = traj_result(tab->antiderivative(traj, 0, &nu));
    return pz::call_entry(table_of(anti.get())->peval, anti.get(), t, 0);
}

/// Both forms: the tuple form first turns p into a Point1d with Point1d.from_tuple.
template <bool tuple>
pz::Ref set_value_sm(PyObject* traj1, PyObject* traj2, PyObject* p) {
    const Trajectory1dObject* t1 = require_traj(traj1, "traj1");
    const Trajectory1dObject* t2 = require_traj(traj2, "traj2");
    PyTypeObject* point_type = g_classes.point.type;
    if constexpr (tuple) require_exact(p, &PyTuple_Type, "p");
    else require_instance(p, point_type, "p");
    trajmodel::require_same_order(t1->order, t2->order);
    pz::Ref point = pz::Ref::borrow(p);
    if constexpr (tuple)
    {
        pz::Ref name = pz::check(PyUnicode_FromString("from_tuple"));
        point = pz::check(
            PyObject_CallMethodOneArg(reinterpret_cast<PyObject*>(point_type), name.get(), p));
    }
    pz::Ref order = pz::check(PyObject_GetAttrString(point.get(), "order"));
    const int32_t relord = relative_order(order.get(), t1->order);
    const double t = attr_double(point.get(), "t");
    const double val = attr_double(point.get(), "val");

    pz::Ref result = copy_of(traj1);
    const double delta = val - condition_value(result.get(), t, relord);
    pz::Ref newp = pz::check(PyObject_CallFunction(reinterpret_cast<PyObject*>(point_type), "ddO",
                                                   t, delta, order.get()));
    // The sum's own preconditions come first, then the sum is formed with a scaled copy of
    // traj2, so that a sum the toolkit refuses leaves traj2 as it was; once the sum is made,
    // traj2 itself is scaled the same way. (The sum's receiver is the copy of traj1: an
    // override of copy may return another trajectory.)
    trajmodel::summands(result.get(), traj2);
    pz::Ref scaled = copy_of(traj2);
    pz::call_entry(table_of(scaled.get())->setValueAm_Point1d, scaled.get(), newp.get(), 0);
    pz::Ref sum = traj_result(table_of(result.get())->c_splcsum(result.get(), scaled.get(), 0));
    pz::call_entry(table_of(traj2)->setValueAm_Point1d, traj2, newp.get(), 0);
    return sum;
}

constexpr auto setValueSm_Point1d = &set_value_sm<false>;
constexpr auto setValueSm_tuple = &set_value_sm<true>;

constexpr Function<setValueSm_Point1d> setValueSm_Point1d_desc{
    "setValueSm_Point1d", {"traj1", "traj2", "p"},
    "setValueSm with a Point1d condition."};
constexpr Function<setValueSm_tuple> setValueSm_tuple_desc{
    "setValueSm_tuple", {"traj1", "traj2", "p"},
    "setValueSm with a (t, val, order) condition."};

}  // namespace

PZ_DEFINE_FUNCTION(setValueSm_Point1d, pz::Face::hidden);
PZ_DEFINE_FUNCTION(setValueSm_tuple, pz::Face::hidden);

}  // namespace trajops

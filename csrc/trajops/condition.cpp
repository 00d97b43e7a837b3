// Point condition on two trajectories: traj1 plus the multiple of traj2 that takes the
// value p.val at p.t.

#include <cstring>
#include <utility>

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

/// traj2 as it was before it is scaled: its arrays, held, with a copy of their values, and
/// its fields. A failure after the scaling puts all of it back.
class Snapshot {
public:
    explicit Snapshot(HeldArrays held, const Trajectory1dObject* t)
        : held_(std::move(held)), knots_(held_), cpts_(values(held_.P)), owner_(t->ptrs_owner) {}

    /// Puts traj2 back as it was. The held arrays get their values back (the hold keeps their
    /// memory from being freed or reused; arrays that nothing holds only while traj2 still
    /// has them), so views of them show the old values again; should Python code have given
    /// traj2 other arrays or fields meanwhile, it gets copies of the old ones through the
    /// class's data setter.
    void restore(PyObject* traj) const {
        const auto* t = reinterpret_cast<const Trajectory1dObject*>(traj);
        const bool in_place = t->_knotvector.get() == held_.U.data && t->_cpts == held_.P.data &&
                              t->p == held_.p && t->n == held_.n && t->order == held_.order &&
                              t->ptrs_owner == owner_;
        if (in_place || held_.hold) {
            knots_.put_back(held_);
            put_back(cpts_.get(), held_.P);
        }
        if (!in_place)
            pz::call_entry(table_of(traj)->_dset_data, traj, knots_.bytes(), cpts_.get(), held_.p,
                           held_.n, held_.order, owner_, 1);
    }

private:
    static pz::Ref values(const Array1& a) {
        const auto size = a.len * static_cast<Py_ssize_t>(sizeof(double));
        return pz::check(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(a.data), size));
    }
    static void put_back(PyObject* bytes, const Array1& to) {
        const auto size = static_cast<size_t>(to.len) * sizeof(double);
        std::memcpy(to.data, PyBytes_AS_STRING(bytes), size);
    }

    HeldArrays held_;
    trajmodel::KnotUndo knots_;
    pz::Ref cpts_;
    int32_t owner_;
};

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
    // The sum's preconditions are tested before traj2 changes. (Its receiver is the copy of
    // traj1: an override of copy may return another trajectory.)
    const Snapshot before(trajmodel::summands(result.get(), traj2).b, t2);
    // traj2 is scaled in place, through its table, so that its share at p.t is delta, and the
    // sum is formed with traj2 as so scaled. When either fails, traj2 is put back.
    return pz::undo_on_failure(
        [&] {
            pz::call_entry(table_of(traj2)->setValueAm_Point1d, traj2, newp.get(), 0);
            return traj_result(table_of(result.get())->c_splcsum(result.get(), traj2, 0));
        },
        [&] { before.restore(traj2); });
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

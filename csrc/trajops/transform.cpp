// Copying transformations: a trajectory's method applied to a copy (shifts, scaling, new
// domain, point conditions), or a method that makes a new trajectory (sum, derivative,
// antiderivative). The inputs never change.
#include "ops.hpp"

namespace trajops {
namespace {

pz::Ref add(PyObject* traj1, PyObject* traj2) {
    require_traj(traj1, "traj1");
    require_traj(traj2, "traj2");
    return traj_result(table_of(traj1)->c_splcsum(traj1, traj2, 0));
}

/// Applies `change` to a copy of `traj` and returns the copy; a failure drops the copy.
template <class Change>
pz::Ref on_copy(PyObject* traj, Change change) {
    require_traj(traj, "traj");
    pz::Ref r = copy_of(traj);
    change(r.get(), table_of(r.get()));
    return r;
}

pz::Ref rshift(PyObject* traj, double x) {
    return on_copy(traj, [x](PyObject* r, const TrajectoryTable* tab) {
        pz::call_entry(tab->c_shift, r, x);
    });
}

pz::Ref ashift(PyObject* traj, double x) {
    return on_copy(traj, [x](PyObject* r, const TrajectoryTable* tab) {
        pz::call_entry(tab->ashift, r, x, 0);
    });
}

pz::Ref hscale(PyObject* traj, double x) {
    return on_copy(traj, [x](PyObject* r, const TrajectoryTable* tab) {
        pz::call_entry(tab->c_hscale, r, x);
    });
}

pz::Ref adapt(PyObject* traj, double start, double stop) {
    return on_copy(traj, [=](PyObject* r, const TrajectoryTable* tab) {
        pz::call_entry(tab->adapt, r, start, stop, 0);
    });
}

/// nu from the record (1 when absent), passed on in a record of count 1.
trajmodel::NuOpt nu_record(const NuOpt* opt) { return {1, opt && opt->count > 0 ? opt->nu : 1}; }

pz::Ref derivative(PyObject* traj, const NuOpt* opt) {
    require_traj(traj, "traj");
    const NuOpt nu = nu_record(opt);
    return traj_result(table_of(traj)->derivative(traj, 0, &nu));
}

pz::Ref antiderivative(PyObject* traj, const NuOpt* opt) {
    require_traj(traj, "traj");
    const NuOpt nu = nu_record(opt);
    return traj_result(table_of(traj)->antiderivative(traj, 0, &nu));
}

/// The native entries of the two: the dispatch flag comes before the record.
pz::Ref derivative_entry(PyObject* traj, int32_t, const NuOpt* opt) {
    return derivative(traj, opt);
}
pz::Ref antiderivative_entry(PyObject* traj, int32_t, const NuOpt* opt) {
    return antiderivative(traj, opt);
}

/// The two forms of a point-condition method: the Point1d form takes a Point1d (or a
/// subclass), the tuple form exactly a tuple; `slot` picks the method's own form.
template <trajmodel::condition_fn TrajectoryTable::*slot, bool tuple>
pz::Ref condition(PyObject* traj, PyObject* p) {
    require_traj(traj, "traj");
    if constexpr (tuple) require_exact(p, &PyTuple_Type, "p");
    else require_instance(p, g_classes.point.type, "p");
    return on_copy(traj, [p](PyObject* r, const TrajectoryTable* tab) {
        pz::call_entry(tab->*slot, r, p, 0);
    });
}

constexpr auto setValueTr_Point1d = &condition<&TrajectoryTable::setValueTr_Point1d, false>;
constexpr auto setValueTr_tuple = &condition<&TrajectoryTable::setValueTr_tuple, true>;
constexpr auto setValueAm_Point1d = &condition<&TrajectoryTable::setValueAm_Point1d, false>;
constexpr auto setValueAm_tuple = &condition<&TrajectoryTable::setValueAm_tuple, true>;

constexpr Function<&add> add_desc{
    "add", {"traj1", "traj2"},
    "The sum of two trajectories of the same degree, domain and order."};
constexpr Function<&rshift> rshift_desc{
    "rshift", {"traj", "x"},
    "A copy of traj with its domain moved by x."};
constexpr Function<&ashift> ashift_desc{
    "ashift", {"traj", "x"},
    "A copy of traj whose domain starts at x."};
constexpr Function<&hscale> hscale_desc{
    "hscale", {"traj", "x"},
    "A copy of traj whose domain is x times as long, from the same start."};
constexpr Function<&adapt> adapt_desc{
    "adapt", {"traj", "start", "stop"},
    "A copy of traj mapped onto [start, stop]."};
constexpr Function<&derivative, &derivative_entry> derivative_desc{
    "derivative", {"traj", "nu=1"},
    "The derivative of order nu: degree p - nu, order + nu."};
constexpr Function<&antiderivative, &antiderivative_entry> antiderivative_desc{
    "antiderivative", {"traj", "nu=1"},
    "The antiderivative of order nu, zero with its first nu - 1 derivatives at the start:\n"
    "degree p + nu, order - nu."};
constexpr Function<setValueTr_Point1d> setValueTr_Point1d_desc{
    "setValueTr_Point1d", {"traj", "p"},
    "setValueTr with a Point1d condition."};
constexpr Function<setValueTr_tuple> setValueTr_tuple_desc{
    "setValueTr_tuple", {"traj", "p"},
    "setValueTr with a (t, val, order) condition."};
constexpr Function<setValueAm_Point1d> setValueAm_Point1d_desc{
    "setValueAm_Point1d", {"traj", "p"},
    "setValueAm with a Point1d condition."};
constexpr Function<setValueAm_tuple> setValueAm_tuple_desc{
    "setValueAm_tuple", {"traj", "p"},
    "setValueAm with a (t, val, order) condition."};

}  // namespace

PZ_DEFINE_FUNCTION(add);
PZ_DEFINE_FUNCTION(rshift);
PZ_DEFINE_FUNCTION(ashift);
PZ_DEFINE_FUNCTION(hscale);
PZ_DEFINE_FUNCTION(adapt);
PZ_DEFINE_FUNCTION(derivative);
PZ_DEFINE_FUNCTION(antiderivative);
PZ_DEFINE_FUNCTION(setValueTr_Point1d, pz::Face::hidden);
PZ_DEFINE_FUNCTION(setValueTr_tuple, pz::Face::hidden);
PZ_DEFINE_FUNCTION(setValueAm_Point1d, pz::Face::hidden);
PZ_DEFINE_FUNCTION(setValueAm_tuple, pz::Face::hidden);

}  // namespace trajops

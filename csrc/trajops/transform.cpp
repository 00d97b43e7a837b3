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

constexpr pz::Names<2> add_names{"add", {"traj1", "traj2"}};
constexpr pz::Names<2> rshift_names{"rshift", {"traj", "x"}};
constexpr pz::Names<2> ashift_names{"ashift", {"traj", "x"}};
constexpr pz::Names<2> hscale_names{"hscale", {"traj", "x"}};
constexpr pz::Names<3> adapt_names{"adapt", {"traj", "start", "stop"}};
constexpr pz::Names<2> derivative_names{"derivative", {"traj", "nu"}};
constexpr pz::Names<2> antiderivative_names{"antiderivative", {"traj", "nu"}};
constexpr pz::Names<2> setValueTr_Point1d_names{"setValueTr_Point1d", {"traj", "p"}};
constexpr pz::Names<2> setValueTr_tuple_names{"setValueTr_tuple", {"traj", "p"}};
constexpr pz::Names<2> setValueAm_Point1d_names{"setValueAm_Point1d", {"traj", "p"}};
constexpr pz::Names<2> setValueAm_tuple_names{"setValueAm_tuple", {"traj", "p"}};

static_assert(std::is_same_v<decltype(pz::entry<&pz::Flagged<&add>::body>), const add_fn>);
static_assert(std::is_same_v<decltype(pz::entry<&pz::Flagged<&rshift>::body>), const shift_fn>);
static_assert(std::is_same_v<decltype(pz::entry<&pz::Flagged<&adapt>::body>), const adapt_fn>);
static_assert(std::is_same_v<decltype(pz::entry<&derivative_entry>), const nu_fn>);
static_assert(
    std::is_same_v<decltype(pz::entry<&pz::Flagged<setValueTr_tuple>::body>), const condition_fn>);

const Row kRows[] = {
    row<&add, add_names>("add(traj1, traj2)\n--\n\n"
                         "The sum of two trajectories of the same degree, domain and order."),
    row<&rshift, rshift_names>("rshift(traj, x)\n--\n\nA copy of traj with its domain moved by x."),
    row<&ashift, ashift_names>("ashift(traj, x)\n--\n\nA copy of traj whose domain starts at x."),
    row<&hscale, hscale_names>(
        "hscale(traj, x)\n--\n\nA copy of traj whose domain is x times as long, from the same start."),
    row<&adapt, adapt_names>("adapt(traj, start, stop)\n--\n\nA copy of traj mapped onto [start, stop]."),
    row<&derivative, derivative_names, &derivative_entry>(
        "derivative(traj, nu=1)\n--\n\nThe derivative of order nu: degree p - nu, order + nu."),
    row<&antiderivative, antiderivative_names, &antiderivative_entry>(
        "antiderivative(traj, nu=1)\n--\n\n"
        "The antiderivative of order nu, zero with its first nu - 1 derivatives at the start:\n"
        "degree p + nu, order - nu."),
    row<setValueTr_Point1d, setValueTr_Point1d_names>(
        "setValueTr_Point1d(traj, p)\n--\n\nsetValueTr with a Point1d condition."),
    row<setValueTr_tuple, setValueTr_tuple_names>(
        "setValueTr_tuple(traj, p)\n--\n\nsetValueTr with a (t, val, order) condition."),
    row<setValueAm_Point1d, setValueAm_Point1d_names>(
        "setValueAm_Point1d(traj, p)\n--\n\nsetValueAm with a Point1d condition."),
    row<setValueAm_tuple, setValueAm_tuple_names>(
        "setValueAm_tuple(traj, p)\n--\n\nsetValueAm with a (t, val, order) condition."),
};

}  // namespace

std::span<const Row> transform_rows() { return kRows; }

}  // namespace trajops

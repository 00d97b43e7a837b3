// Trajectory1d derivative, antiderivative and degree elevation: new trajectories built from
// the receiver's arrays. Sizes are computed in 64 bits and refused before any allocation
// when the result would not fit the 32-bit fields.
#include "model.hpp"

namespace trajmodel {
namespace {

void require_nu_not_negative(int32_t nu) {
    if (nu < 0)
        pz::raise(PyExc_ValueError, "'nu' must be greater than or equal to zero: %d", nu);
}

pz::Ref derivative(PyObject* self, const NuOpt* opt) {
    const int32_t nu = nu_of(opt);
    require_nu_not_negative(nu);
    const uint32_t order = traj(self)->order;
    if (int64_t{order} + nu > UINT32_MAX)
        pz::raise(PyExc_OverflowError, "the derivative's 'order' does not fit: %u + %d", order,
                  nu);
    const HeldArrays a = hold_arrays(self);
    NewArrays r(a.p, a.n);
    const int32_t nk = call_entry(g_kit.dsplcpts2, a.U, a.P, a.p, nu, r.knot_view(), r.cpts_view());
    r.resize(int64_t{a.p} - nu, nk);
    // The knots are a's without nu at each end: a clamped end whose knots were one value
    // only within the knot tolerance may no longer be one.
    const int64_t ends = r.p() + 1;
    // The copied stretch starts at a's first interior knot.
    return std::move(r).hand_over(
        g_traj_table, a.order + static_cast<uint32_t>(nu),
        KnotOrigin::new_ends(g_kit.validknots, a, ends, ends, int64_t{a.p} + 1), "derivative");
}

pz::Ref antiderivative(PyObject* self, const NuOpt* opt) {
    const int32_t nu = nu_of(opt);
    require_nu_not_negative(nu);
    if (traj(self)->order < static_cast<uint32_t>(nu))
        pz::raise(PyExc_ValueError, "negative 'order' not allowed");
    const HeldArrays a = hold_arrays(self);
    NewArrays r(int64_t{a.p} + nu, int64_t{a.n} + nu);
    call_entry(g_kit.asplcpts, a.U, a.P, a.p, nu, r.knot_view(), r.cpts_view());
    // a's knots with each clamped end repeated nu more times; the copied stretch starts at
    // a's first interior knot, as the derivative's.
    const int64_t ends = r.p() + 1;
    return std::move(r).hand_over(
        g_traj_table, a.order - static_cast<uint32_t>(nu),
        KnotOrigin::new_ends(g_kit.validknots, a, ends, ends, int64_t{a.p} + 1), "antiderivative");
}

pz::Ref degelev(PyObject* self, const NuOpt* opt) {
    const int32_t nu = nu_of(opt);
    const HeldArrays a = hold_arrays(self);
    if (nu < 0) pz::raise(PyExc_ValueError, "'nu' must be non-negative number");
    const int64_t s = call_entry(g_kit.distintknots, a.U, a.p);
    NewArrays r(int64_t{a.p} + nu, int64_t{a.n} + (s + 1) * nu);
    call_entry(g_kit.degelevc, a.U, a.P, a.p, nu, r.knot_view(), r.cpts_view());
    return std::move(r).hand_over(g_traj_table, a.order, KnotOrigin::made(g_kit.validknots, &a),
                                  "elevated");
}

constexpr pz::Method<&derivative> derivative_desc{
    "derivative", {"nu=1"},
    "The derivative of order nu: degree p - nu, order + nu."};
constexpr pz::Method<&antiderivative> antiderivative_desc{
    "antiderivative", {"nu=1"},
    "The antiderivative of order nu, zero with its first nu - 1 derivatives at\n"
    "the start: degree p + nu, order - nu."};
constexpr pz::Method<&degelev> degelev_desc{
    "degelev", {"nu=1"},
    "The same curve with its degree raised by nu."};

}  // namespace

void install_structure(pz::ClassParts& parts, TrajectoryTable& table) {
    table.derivative = pz::slot<&derivative, derivative_desc, &trajectory_or_none>;
    table.antiderivative =
        pz::slot<&antiderivative, antiderivative_desc, &trajectory_or_none>;
    table.degelev = pz::slot<&degelev, degelev_desc, &trajectory_or_none>;
    for (const PyMethodDef& def : {
             pz::method_def<derivative_desc>(),
             pz::method_def<antiderivative_desc>(),
             pz::method_def<degelev_desc>(),
         })
        parts.methods.push_back(def);
}

}  // namespace trajmodel

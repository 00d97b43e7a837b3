// Trajectory1d derivative, antiderivative and degree elevation: new trajectories built from
// the receiver's arrays. Sizes are computed in 64 bits and refused before any allocation
// when the result would not fit the 32-bit fields.
#include <cstring>

#include "model.hpp"

namespace trajmodel {
namespace {

void require_nu_not_negative(int32_t nu) {
    if (nu < 0)
        pz::raise(PyExc_ValueError, "'nu' must be greater than or equal to zero: %d", nu);
}

/// Where the knots of a derivative or antiderivative come from: a's knots from its first
/// interior knot on, between new end runs of `ends` knots each, when they copy a's as given;
/// knots read in order (a's out of exact order) are new knots made from a's.
KnotOrigin interior_origin(const HeldArrays& a, const NewArrays& r, int64_t ends) {
    const Array1 V = r.knot_view();
    const int64_t count = V.len - 2 * ends;
    const bool copied =
        count <= 0 || std::memcmp(V.data + ends, a.U.data + a.p + 1,
                                  static_cast<size_t>(count) * sizeof(double)) == 0;
    return copied ? KnotOrigin::new_ends(g_kit.validknots, a, ends, ends, int64_t{a.p} + 1)
                  : KnotOrigin::made(g_kit.validknots, &a);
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
    // Differences over narrow knot intervals can leave the double range: such a derivative
    // cannot be represented.
    const Array1 D = r.cpts_view();
    if (!curvecore::all_finite(D.data, D.len) && curvecore::all_finite(a.P.data, a.P.len))
        pz::raise(PyExc_OverflowError, "the derivative's control points are not finite");
    // The knots are a's without nu at each end: a clamped end whose knots were one value
    // only within the knot tolerance may no longer be one.
    return std::move(r).hand_over(g_traj_table, a.order + static_cast<uint32_t>(nu),
                                  interior_origin(a, r, r.p() + 1), "derivative");
}

pz::Ref antiderivative(PyObject* self, const NuOpt* opt) {
    const int32_t nu = nu_of(opt);
    require_nu_not_negative(nu);
    if (traj(self)->order < static_cast<uint32_t>(nu))
        pz::raise(PyExc_ValueError, "negative 'order' not allowed");
    const HeldArrays a = hold_arrays(self);
    NewArrays r(int64_t{a.p} + nu, int64_t{a.n} + nu);
    call_entry(g_kit.asplcpts, a.U, a.P, a.p, nu, r.knot_view(), r.cpts_view());
    // a's knots with each clamped end repeated nu more times.
    return std::move(r).hand_over(g_traj_table, a.order - static_cast<uint32_t>(nu),
                                  interior_origin(a, r, r.p() + 1), "antiderivative");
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

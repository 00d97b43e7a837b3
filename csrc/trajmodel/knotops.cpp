// Trajectory1d knot insertion, refinement and removal: new trajectories that describe the
// same curve with more or fewer knots. The receiver is only read.
#include <cmath>
#include <cstring>

#include "core/tolerance.hpp"
#include "model.hpp"

namespace trajmodel {
namespace {

constexpr double kDefaultTol = 1e-13;

/// The count `r` of the Python methods.
struct Count {
    int32_t value;
};

/// `r` as a signed 32-bit int like every int argument, except that a value beyond the 64-bit
/// range raises the interpreter's own OverflowError, as converting it to a C long does.
Count to_count(PyObject* o) {
    pz::Ref num;
    if (PyFloat_Check(o)) {
        const double v = std::trunc(PyFloat_AS_DOUBLE(o));
        if (std::isfinite(v) && (v < -0x1p63 || v >= 0x1p63))
            num = pz::check(PyLong_FromDouble(v));
    } else if (!PyLong_Check(o) && Py_TYPE(o)->tp_as_number &&
               Py_TYPE(o)->tp_as_number->nb_index) {
        num = pz::check(PyNumber_Index(o));
    }
    PyObject* value = num ? num.get() : o;
    if (PyLong_Check(value)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (v == -1 && PyErr_Occurred()) throw pz::PyErrorSet{};
        if (overflow) {
            (void)PyLong_AsLong(value);
            throw pz::PyErrorSet{};
        }
    }
    return Count{pz::to_int32(value)};
}

/// u must lie in [start, stop]; a NaN lies nowhere.
void require_u_in_domain(PyObject* self, double u) {
    if (std::isnan(u) || outside_domain(self, u)) raise_out_of_domain("u", u);
}

void require_r_not_negative(int32_t r) {
    if (r < 0) pz::raise(PyExc_ValueError, "'r' must be non-negative number");
}

/// Inserts u r times.
pz::Ref knotins(PyObject* self, double u, int32_t r) {
    const HeldArrays a = hold_after(self, [&] { require_u_in_domain(self, u); });
    require_r_not_negative(r);
    if (r > a.p) pz::raise(PyExc_ValueError, "'r' must be less than or equal to 'p'");
    NewArrays out(a.p, int64_t{a.n} + r);
    call_entry(g_kit.splkins, a.U, a.P, a.p, u, r, out.knot_view(), out.cpts_view());
    return std::move(out).hand_over(g_traj_table, a.order, KnotOrigin::made(g_kit.validknots, &a),
                                    "refined");
}

/// Inserts every value of the strictly increasing X once (NaN refused with the order).
pz::Ref knotref(PyObject* self, Array1 X) {
    const HeldArrays a = hold_arrays(self);
    if ((X.len > 0 && std::isnan(X.data[0])) || !strictly_increasing(X.data, X.len))
        pz::raise(PyExc_ValueError, "'X' must be increasing");
    NewArrays out(a.p, int64_t{a.n} + X.len);
    call_entry(g_kit.splkref, a.U, a.P, a.p, X, out.knot_view(), out.cpts_view());
    return std::move(out).hand_over(g_traj_table, a.order, KnotOrigin::made(g_kit.validknots, &a),
                                    "refined");
}

/// A removal: working copies of both arrays, which the toolkit compacts in place, and the
/// arrays they were copied from, held.
struct Removal {
    HeldArrays source;
    NewArrays arrays;
    int32_t p;
    uint32_t order;

    explicit Removal(HeldArrays a)
        : source(std::move(a)), arrays(source.p, source.n), p(source.p), order(source.order) {
        std::memcpy(arrays.knots(), source.U.data, static_cast<size_t>(source.U.len) * sizeof(double));
        std::memcpy(arrays.cpts(), source.P.data, static_cast<size_t>(source.P.len) * sizeof(double));
    }

    /// The new trajectory once the toolkit removed `removed` knots from the copies.
    pz::Ref result(int32_t removed) {
        arrays.resize(p, arrays.n() - removed);
        return std::move(arrays).hand_over(g_traj_table, order,
                                           KnotOrigin::made(g_kit.validknots, &source), "reduced");
    }
};

/// The checks before a removal of u, then the copies. The toolkit names the knot u stands
/// for (the end knots cannot be removed: -7).
Removal removal_of(PyObject* self, double u, int32_t r) {
    HeldArrays a = hold_after(self, [&] { require_u_in_domain(self, u); });
    require_r_not_negative(r);
    return Removal(std::move(a));
}

double tol_of(const TolOpt* opt) { return opt && opt->count > 0 ? opt->tol : kDefaultTol; }

/// Removes u up to r times, each removal within tol.
pz::Ref knotrem(PyObject* self, double u, int32_t r, const TolOpt* opt) {
    Removal c = removal_of(self, u, r);
    const TolOpt tol{1, tol_of(opt)};
    const int32_t removed = call_entry(g_kit.splkrem, c.arrays.knot_view(), c.arrays.cpts_view(),
                                       c.p, u, r, &tol);
    return c.result(removed);
}

/// Removes every interior knot as often as tol allows.
pz::Ref knotsrem(PyObject* self, const TolOpt* opt) {
    Removal c(hold_arrays(self));
    const TolOpt tol{1, tol_of(opt)};
    const int32_t removed =
        call_entry(g_kit.splksrem, c.arrays.knot_view(), c.arrays.cpts_view(), c.p, &tol);
    return c.result(removed);
}

/// Removes u r times, whatever the change.
pz::Ref knotrem_notol(PyObject* self, double u, int32_t r) {
    Removal c = removal_of(self, u, r);
    const int32_t removed = call_entry(g_kit.splkrem_notol, c.arrays.knot_view(),
                                       c.arrays.cpts_view(), c.p, u, r);
    return c.result(removed);
}

/// The Python faces of the methods that take a count r.
pz::Ref knotins_face(PyObject* self, double u, Count r) { return knotins(self, u, r.value); }
pz::Ref knotrem_face(PyObject* self, double u, Count r, const TolOpt* opt) {
    return knotrem(self, u, r.value, opt);
}
pz::Ref knotrem_notol_face(PyObject* self, double u, Count r) {
    return knotrem_notol(self, u, r.value);
}

constexpr pz::Method<&knotins_face> knotins_desc{
    "knotins", {"u", "r"},
    "A new trajectory with the knot u inserted r times."};
constexpr pz::Method<&knotref> knotref_desc{
    "knotref", {"X"},
    "A new trajectory with every value of the increasing array X inserted once.", pz::kPositionalOnly};
constexpr pz::Method<&knotrem_face> knotrem_desc{
    "knotrem", {"u", "r", "tol=1e-13"},
    "A new trajectory with the knot u removed up to r times, each removal\n"
    "changing the curve by at most tol."};
constexpr pz::Method<&knotsrem> knotsrem_desc{
    "knotsrem", {"tol=1e-13"},
    "A new trajectory with every knot removed that tol allows."};
constexpr pz::Method<&knotrem_notol_face> knotrem_notol_desc{
    "knotrem_notol", {"u", "r"},
    "A new trajectory with the knot u removed r times, whatever the change."};

/// The knotrem and knotsrem slots: a call without a tolerance record, or with a count of 0,
/// takes tol = 1e-13, and so does a Python override it reaches.
PyObject* knotrem_slot(PyObject* self, double u, int32_t r, int32_t flag,
                       const TolOpt* opt) noexcept {
    const TolOpt tol{1, tol_of(opt)};
    return pz::slot<&knotrem, knotrem_desc, &trajectory_or_none>(self, u, r, flag, &tol);
}
PyObject* knotsrem_slot(PyObject* self, int32_t flag, const TolOpt* opt) noexcept {
    const TolOpt tol{1, tol_of(opt)};
    return pz::slot<&knotsrem, knotsrem_desc, &trajectory_or_none>(self, flag, &tol);
}

}  // namespace
}  // namespace trajmodel

template <>
struct pz::Arg<trajmodel::Count> : pz::NumberArg<trajmodel::Count, &trajmodel::to_count> {};

namespace trajmodel {

void install_knotops(pz::ClassParts& parts, TrajectoryTable& table) {
    table.knotins = pz::slot<&knotins, knotins_desc, &trajectory_or_none>;
    table.knotref = pz::slot<&knotref, knotref_desc, &trajectory_or_none>;
    table.knotrem = &knotrem_slot;
    table.knotsrem = &knotsrem_slot;
    table.knotrem_notol = pz::slot<&knotrem_notol, knotrem_notol_desc, &trajectory_or_none>;
    for (const PyMethodDef& def : {
             pz::method_def<knotins_desc>(),
             pz::method_def<knotref_desc>(),
             pz::method_def<knotrem_desc>(),
             pz::method_def<knotsrem_desc>(),
             pz::method_def<knotrem_notol_desc>(),
         })
        parts.methods.push_back(def);
}

}  // namespace trajmodel

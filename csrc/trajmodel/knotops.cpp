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
    const Arrays a = arrays_after(self, [&] { require_u_in_domain(self, u); });
    require_r_not_negative(r);
    const Trajectory1dObject* t = traj(self);
    if (r > t->p) pz::raise(PyExc_ValueError, "'r' must be less than or equal to 'p'");
    const int64_t n = int64_t{t->n} + r;
    require_fits(t->p, n);
    Block knots(a.U.len + r);
    Block cpts(a.P.len + r);
    call_entry(g_kit.splkins, a.U, a.P, t->p, u, r, knots.view(a.U.len + r),
               cpts.view(a.P.len + r));
    return adopt(knots, cpts, t->p, n, t->order);
}

/// Inserts every value of the strictly increasing X once (NaN refused with the order).
pz::Ref knotref(PyObject* self, Array1 X) {
    const Arrays a = arrays_of(self);
    if ((X.len > 0 && std::isnan(X.data[0])) || !strictly_increasing(X.data, X.len))
        pz::raise(PyExc_ValueError, "'X' must be increasing");
    const Trajectory1dObject* t = traj(self);
    const int64_t n = int64_t{t->n} + X.len;
    require_fits(t->p, n);
    Block knots(a.U.len + X.len);
    Block cpts(a.P.len + X.len);
    call_entry(g_kit.splkref, a.U, a.P, t->p, X, knots.view(a.U.len + X.len),
             cpts.view(a.P.len + X.len));
    return adopt(knots, cpts, t->p, n, t->order);
}

/// Working copies of both arrays, which the toolkit compacts in place.
struct Copies {
    Block knots;
    Block cpts;
    Array1 U;
    Array1 P;
};

Copies copies_of(const Arrays& a) {
    Copies c{Block(a.U.len), Block(a.P.len), {}, {}};
    std::memcpy(c.knots.get(), a.U.data, static_cast<size_t>(a.U.len) * sizeof(double));
    std::memcpy(c.cpts.get(), a.P.data, static_cast<size_t>(a.P.len) * sizeof(double));
    c.U = c.knots.view(a.U.len);
    c.P = c.cpts.view(a.P.len);
    return c;
}

/// The new trajectory once the toolkit removed `removed` knots from the copies.
pz::Ref shrunk(PyObject* self, Copies& c, int32_t removed) {
    const Trajectory1dObject* t = traj(self);
    c.knots.resize(c.U.len - removed);
    c.cpts.resize(c.P.len - removed);
    return adopt(c.knots, c.cpts, t->p, int64_t{t->n} - removed, t->order);
}

/// The checks before a removal of u. The end knots (multiplicity p + 1) cannot be removed:
/// refused like the toolkit refuses them (-7), before anything is copied.
Arrays removal_arrays(PyObject* self, double u, int32_t r) {
    const Arrays a = arrays_after(self, [&] { require_u_in_domain(self, u); });
    require_r_not_negative(r);
    if (curvecore::equal(u, a.U.data[0]) || curvecore::equal(u, a.U.data[a.U.len - 1]))
        pz::raise(PyExc_ValueError, "the algorithm failed with 'info' value: %d", -7);
    return a;
}

double tol_of(const TolOpt* opt) { return opt && opt->count > 0 ? opt->tol : kDefaultTol; }

/// Removes u up to r times, each removal within tol.
pz::Ref knotrem(PyObject* self, double u, int32_t r, const TolOpt* opt) {
    Copies c = copies_of(removal_arrays(self, u, r));
    const TolOpt tol{1, tol_of(opt)};
    const int32_t removed = call_entry(g_kit.splkrem, c.U, c.P, traj(self)->p, u, r, &tol);
    return shrunk(self, c, removed);
}

/// Removes every interior knot as often as tol allows.
pz::Ref knotsrem(PyObject* self, const TolOpt* opt) {
    Copies c = copies_of(arrays_of(self));
    const TolOpt tol{1, tol_of(opt)};
    const int32_t removed = call_entry(g_kit.splksrem, c.U, c.P, traj(self)->p, &tol);
    return shrunk(self, c, removed);
}

/// Removes u r times, whatever the change.
pz::Ref knotrem_notol(PyObject* self, double u, int32_t r) {
    Copies c = copies_of(removal_arrays(self, u, r));
    const int32_t removed = call_entry(g_kit.splkrem_notol, c.U, c.P, traj(self)->p, u, r);
    return shrunk(self, c, removed);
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

/// Slots 30 and 31: a call without a tolerance record, or with a count of 0, takes tol =
/// 1e-13, and so does a Python override it reaches.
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

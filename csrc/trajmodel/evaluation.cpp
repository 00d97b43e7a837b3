// Trajectory1d evaluation: values and derivatives at a point, over an increasing array in
// place, and the call operator on any points.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/scratch.hpp"
#include "model.hpp"

#include <structmember.h>

namespace trajmodel {
namespace {

[[noreturn]] void raise_negative_nu() {
    pz::raise(PyExc_ValueError, "'nu' must be non-negative number");
}

/// The checks of an array of points: not empty, strictly increasing (a NaN fails), the ends
/// inside the domain (so every point is).
void check_points(PyObject* self, const Array1& xp) {
    if (xp.len == 0) pz::raise(PyExc_ValueError, "zero size arrays are not allowed");
    if (!strictly_increasing(xp.data, xp.len))
        pz::raise(PyExc_ValueError, "'xp' must be increasing");
    if (std::isnan(xp.data[0]) || outside_domain(self, xp.data[0]) ||
        outside_domain(self, xp.data[xp.len - 1]))
        pz::raise(PyExc_ValueError, "domain error");
}

bool overlaps(const ConstArray1& a, const ConstArray1& b) {
    return a.data < b.data + b.len && b.data < a.data + a.len;
}

double peval(PyObject* self, double x) {
    const HeldArrays a = hold_after(self, [&] {
        if (outside_domain(self, x)) raise_out_of_domain("x", x);
    });
    return call_entry(g_kit.splpev, x, a.U, a.P, a.p);
}

/// Values over xp in place. Points that share memory with the trajectory's own arrays are
/// evaluated in a copy, since the toolkit reads those arrays while it writes xp.
void ceval(PyObject* self, Array1 xp) {
    const HeldArrays a = hold_after(self, [&] { check_points(self, xp); });
    const int32_t p = a.p;
    if (!overlaps(xp, a.U) && !overlaps(xp, a.P)) {
        call_entry(g_kit.splcev, xp, a.U, a.P, p);
        return;
    }
    curvecore::Scratch work(xp.len);
    pz::require_allocated(work);
    const size_t bytes = static_cast<size_t>(xp.len) * sizeof(double);
    std::memcpy(work.data(), xp.data, bytes);
    call_entry(g_kit.splcev, Array1{work.data(), xp.len, nullptr}, a.U, a.P, p);
    std::memcpy(xp.data, work.data(), bytes);
}

/// Derivative of order nu at x; orders above the degree are 0.0, so only orders up to
/// min(nu, p) are computed.
double dpeval(PyObject* self, double x, const NuOpt* opt) {
    const int32_t nu = nu_of(opt);
    if (nu <= -2) pz::raise(PyExc_ValueError, "negative dimensions are not allowed");
    const HeldArrays a = hold_after(self, [&] {
        if (outside_domain(self, x)) raise_out_of_domain("x", x);
    });
    if (nu < 0) raise_negative_nu();
    const int32_t p = a.p;
    const int32_t d = std::min(nu, p);
    curvecore::Scratch ck(int64_t{d} + 1);
    pz::require_allocated(ck);
    call_entry(g_kit.dsplpev, x, a.U, a.P, p, d, Array1{ck.data(), d + 1, nullptr});
    return nu > p ? 0.0 : ck[nu];
}

/// Derivative of order nu over xp, computed into a work row and then copied over xp.
void dceval(PyObject* self, Array1 xp, const NuOpt* opt) {
    const int32_t nu = nu_of(opt);
    const HeldArrays a = hold_after(self, [&] { check_points(self, xp); });
    if (nu < 0) raise_negative_nu();
    const int32_t p = a.p;
    curvecore::Scratch row(xp.len);
    pz::require_allocated(row);
    call_entry(g_kit.dsplcev, xp, a.U, a.P, p, nu, nu,
               pz::Array2{row.data(), 1, xp.len, nullptr});
    std::memcpy(xp.data, row.data(), static_cast<size_t>(xp.len) * sizeof(double));
}

// ---- the call operator ----

PyObject* g_isscalar = nullptr;

/// NumPy's isscalar, answered without a call for floats, ints, NumPy scalars and arrays.
bool is_scalar(PyObject* x) {
    if (PyFloat_Check(x) || PyLong_Check(x) || PyArray_IsScalar(x, Generic)) return true;
    if (PyArray_Check(x)) return false;
    if (!g_isscalar) {
        pz::Ref np = pz::check(PyImport_ImportModule("numpy"));
        g_isscalar = pz::check(PyObject_GetAttrString(np.get(), "isscalar")).release();
    }
    pz::Ref r = pz::check(PyObject_CallOneArg(g_isscalar, x));
    const int truth = PyObject_IsTrue(r.get());
    pz::check_status(truth);
    return truth;
}

/// A new one-dimensional contiguous float64 array holding the values of x; more than one
/// dimension raises ValueError. An array NumPy had to create anyway is used as it is; one
/// that anything else still holds (an `__array__` may return its own) is copied.
pz::Ref fresh_points(PyObject* x) {
    pz::Ref arr = pz::check(PyArray_FromAny(x, nullptr, 0, 0, 0, nullptr));
    auto* a = reinterpret_cast<PyArrayObject*>(arr.get());
    if (PyArray_NDIM(a) > 1) pz::raise(PyExc_ValueError, "'x' must be one-dimensional");
    const int need = NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED | NPY_ARRAY_WRITEABLE |
                     NPY_ARRAY_OWNDATA;
    if (arr.get() != x && Py_REFCNT(arr.get()) == 1 && PyArray_CheckExact(arr.get()) &&
        PyArray_NDIM(a) == 1 &&
        PyArray_TYPE(a) == NPY_DOUBLE && PyArray_ISNBO(PyArray_DESCR(a)->byteorder) &&
        (PyArray_FLAGS(a) & need) == need)
        return arr;
    npy_intp size = PyArray_SIZE(a);
    pz::Ref out = pz::check(PyArray_SimpleNew(1, &size, NPY_DOUBLE));
    pz::check_status(PyArray_CopyInto(reinterpret_cast<PyArrayObject*>(out.get()), a));
    return out;
}

Array1 view_of(PyObject* arr) {
    auto* a = reinterpret_cast<PyArrayObject*>(arr);
    return Array1{static_cast<double*>(PyArray_DATA(a)), PyArray_SIZE(a), arr};
}

/// Evaluates the points of `arr` in place through the table (overrides honoured).
void evaluate_in_place(PyObject* self, PyObject* arr, int32_t nu) {
    const TrajectoryTable* table = traj_table(self);
    if (nu == 0) {
        call_entry(table->ceval, self, view_of(arr), 0);
    } else {
        const NuOpt opt{1, nu};
        call_entry(table->dceval, self, view_of(arr), 0, &opt);
    }
}

/// Points in any order: evaluated in ascending order, the results put back in the caller's
/// order with one scatter through the sorting permutation.
void evaluate_points(PyObject* self, PyObject* arr, int32_t nu) {
    const Array1 x = view_of(arr);
    if (strictly_increasing(x.data, x.len)) {
        evaluate_in_place(self, arr, nu);
        return;
    }
    auto* a = reinterpret_cast<PyArrayObject*>(arr);
    pz::Ref idx = pz::check(PyArray_ArgSort(a, 0, NPY_QUICKSORT));
    pz::Ref sorted = pz::check(PyArray_TakeFrom(a, idx.get(), 0, nullptr, NPY_RAISE));
    evaluate_in_place(self, sorted.get(), nu);
    // The override may have changed nothing or anything; only the sizes are trusted here.
    const Array1 s = view_of(sorted.get());
    auto* order = reinterpret_cast<PyArrayObject*>(idx.get());
    const npy_intp* perm = static_cast<const npy_intp*>(PyArray_DATA(order));
    const Py_ssize_t count = std::min<Py_ssize_t>(s.len, PyArray_SIZE(order));
    const Array1 out = view_of(arr);
    for (Py_ssize_t i = 0; i < count; ++i) out.data[perm[i]] = s.data[i];
}

/// The call operator: a number goes to peval or dpeval, anything else becomes a new array of
/// points evaluated in place.
pz::Ref call(PyObject* self, PyObject* x, const NuOpt* opt) {
    const int32_t nu = nu_of(opt, 0);
    if (is_scalar(x)) {
        if (nu < 0) raise_negative_nu();
        const double value = pz::to_double(x);
        const TrajectoryTable* table = traj_table(self);
        double result;
        if (nu == 0) {
            result = call_entry(table->peval, self, value, 0);
        } else {
            const NuOpt record{1, nu};
            result = call_entry(table->dpeval, self, value, 0, &record);
        }
        return pz::check(PyFloat_FromDouble(result));
    }
    pz::Ref points = fresh_points(x);
    if (nu < 0) raise_negative_nu();
    evaluate_points(self, points.get(), nu);
    return points;
}

constexpr pz::Method<&call> call_desc{
    "__call__", {"x", "nu=0"},
    "Value (nu 0) or derivative of order nu of the trajectory at x, a number\n"
    "or an array-like of points in any order.",
    pz::Takes::keywords, true};
constexpr pz::Method<&peval> peval_desc{
    "peval", {"x"},
    "Value of the trajectory at x.", pz::kPositionalOnly};
constexpr pz::Method<&ceval> ceval_desc{
    "ceval", {"xp"},
    "Overwrites the increasing points xp with the values there.", pz::kPositionalOnly};
constexpr pz::Method<&dpeval> dpeval_desc{
    "dpeval", {"x", "nu=1"},
    "Derivative of order nu at x (0.0 above the degree)."};
constexpr pz::Method<&dceval> dceval_desc{
    "dceval", {"xp", "nu=1"},
    "Overwrites the increasing points xp with the derivative of order nu there."};

PyMemberDef g_call_members[] = {
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(Trajectory1dObject, vectorcall), READONLY,
     nullptr},
    {nullptr, 0, 0, 0, nullptr}};

}  // namespace

void install_evaluation(pz::ClassParts& parts, TrajectoryTable& table) {
    table.peval = pz::slot<&peval, peval_desc>;
    table.ceval = pz::slot<&ceval, ceval_desc>;
    table.dpeval = pz::slot<&dpeval, dpeval_desc>;
    table.dceval = pz::slot<&dceval, dceval_desc>;
    for (const PyMethodDef& def : {
             pz::method_def<peval_desc>(),
             pz::method_def<ceval_desc>(),
             pz::method_def<dpeval_desc>(),
             pz::method_def<dceval_desc>(),
             // The call operator as a method too, in place of the slot's wrapper, so that
             // it shows its signature; a call of the instance goes straight to the slot.
             pz::method_def<call_desc>(METH_COEXIST),
         })
        parts.methods.push_back(def);
    // A call of an instance goes through the vectorcall face that it carries; tp_call, the
    // same face with a tuple, serves an instance that carries none and a subclass that
    // does not inherit the way in.
    parts.slots.push_back(PyType_Slot{Py_tp_call, reinterpret_cast<void*>(pz::call_slot<call_desc>)});
    parts.slots.push_back(PyType_Slot{Py_tp_members, g_call_members});
}

const vectorcallfunc g_call_face = pz::method_face<call_desc>;

}  // namespace trajmodel

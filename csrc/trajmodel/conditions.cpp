// Trajectory1d point conditions, in place: setValueTr shifts every control point so that the
// derivative of the condition's relative order takes the wanted value at t; setValueAm
// scales them. Each has a Point1d form and a tuple form (table slots of their own) and one
// Python method that picks the form from the argument's type.
#include <cmath>

#include "model.hpp"

namespace trajmodel {
namespace {

/// A condition read through the Point1d properties, its order relative to the receiver's.
struct Condition {
    double t;
    double val;
    int32_t relord;
};

Condition read_condition(PyObject* self, PyObject* p) {
    if (!PyObject_TypeCheck(p, g_point_type)) raise_argument_type("p", g_point_type->tp_name, p);
    const double t = pz::to_double(pz::check(PyObject_GetAttrString(p, "t")).get());
    const double val = pz::to_double(pz::check(PyObject_GetAttrString(p, "val")).get());
    pz::Ref order = pz::check(PyObject_GetAttrString(p, "order"));
    pz::Ref own = pz::check(PyLong_FromUnsignedLong(traj(self)->order));
    pz::Ref relord = pz::check(PyNumber_Subtract(order.get(), own.get()));
    return Condition{t, val, pz::to_int32(relord.get())};
}

/// A NaN abscissa passes every domain test: refused here, before anything changes.
void require_abscissa(double t) {
    if (std::isnan(t)) raise_out_of_domain("x", t);
}

/// Refuses, before anything changes, a condition whose change of the control points (each
/// x to x * factor + shift) would turn a finite one into an infinity or a NaN; `what` and
/// `value` name the change in the message.
void require_finite_change(PyObject* self, double factor, double shift, const char* what,
                           double value) {
    const HeldArrays a = hold_present(traj(self));
    bool finite = std::isfinite(factor) && std::isfinite(shift);
    for (Py_ssize_t i = 0; i < a.P.len; ++i) {
        const double x = a.P.data[i];
        finite &= !std::isfinite(x) || std::isfinite(x * factor + shift);
    }
    if (!finite)
        pz::raise(PyExc_ValueError, "'p' must give a %s that keeps the control points finite: %S",
                  what, pz::check(PyFloat_FromDouble(value)).get());
}

/// The derivative of order nu >= 0 at t, through the table (overrides honoured).
double derivative_at(PyObject* self, double t, int32_t nu) {
    const NuOpt opt{1, nu};
    return call_entry(traj_table(self)->dpeval, self, t, 0, &opt);
}

/// The exact tuple (t, val, order) as a Point1d, through Point1d.from_tuple.
pz::Ref point_of(PyObject* p) {
    if (!PyTuple_CheckExact(p)) raise_argument_type("p", "tuple", p);
    pz::Ref name = pz::check(PyUnicode_FromString("from_tuple"));
    return pz::check(
        PyObject_CallMethodOneArg(reinterpret_cast<PyObject*>(g_point_type), name.get(), p));
}

/// Vertical shift: every control point rises by val minus the present value there.
void setValueTr_point(PyObject* self, PyObject* p) {
    const Condition c = read_condition(self, p);
    if (c.relord < 0)
        pz::raise(PyExc_ValueError,
                  "this method cannot be used to set a constraint on the n-th antiderivative");
    require_abscissa(c.t);
    const double old = derivative_at(self, c.t, c.relord);
    const double shift = c.val - old;
    require_finite_change(self, 1.0, shift, "shift", shift);
    call_entry(traj_table(self)->c_iadd, self, shift);
}

void setValueTr_tuple(PyObject* self, PyObject* p) { setValueTr_point(self, point_of(p).get()); }

/// Scaling: every control point is multiplied by val over the present value, which for a
/// negative relative order is that of the antiderivative (zero at the start).
void setValueAm_point(PyObject* self, PyObject* p) {
    const Condition c = read_condition(self, p);
    require_abscissa(c.t);
    double old;
    if (c.relord < 0) {
        const int64_t nu = -int64_t{c.relord};
        if (nu > INT32_MAX) pz::raise(PyExc_OverflowError, "value too large to convert to int");
        const NuOpt opt{1, static_cast<int32_t>(nu)};
        pz::Ref anti = pz::check(traj_table(self)->antiderivative(self, 0, &opt));
        require_trajectory_result(anti.get());
        old = call_entry(traj_table(anti.get())->peval, anti.get(), c.t, 0);
    } else {
        old = derivative_at(self, c.t, c.relord);
    }
    if (old == 0.0) pz::raise(PyExc_ZeroDivisionError, "float division by zero");
    const double factor = c.val / old;
    require_finite_change(self, factor, 0.0, "scaling factor", factor);
    call_entry(traj_table(self)->c_imul, self, factor);
}

void setValueAm_tuple(PyObject* self, PyObject* p) { setValueAm_point(self, point_of(p).get()); }

// ---- the Python methods that pick the form ----

// The two forms of each method, with the texts of a function of one argument under the
// form's own name.
constexpr pz::Method<&setValueTr_point> tr_point_desc{"setValueTr_Point1d", {"p"}, "",
                                                       pz::kOneArgument};
constexpr pz::Method<&setValueTr_tuple> tr_tuple_desc{"setValueTr_tuple", {"p"}, "",
                                                       pz::kOneArgument};
constexpr pz::Method<&setValueAm_point> am_point_desc{"setValueAm_Point1d", {"p"}, "",
                                                       pz::kOneArgument};
constexpr pz::Method<&setValueAm_tuple> am_tuple_desc{"setValueAm_tuple", {"p"}, "",
                                                       pz::kOneArgument};

/// The Python faces of the two forms of one method.
using Face = PyObject* (*)(PyObject*, PyObject* const*, size_t, PyObject*) noexcept;
struct Forms {
    Face point;
    Face tuple;
};

/// method(self, p): the receiver comes first (bound, or given through the class); the
/// condition picks the form, whose face then takes the arguments after the receiver.
template <const Forms& F>
PyObject* dispatch(PyObject*, PyObject* const* args, Py_ssize_t nargsf,
                   PyObject* kwnames) noexcept {
    return pz::boundary([&] {
        const Py_ssize_t npos = PyVectorcall_NARGS(nargsf);
        const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
        if (npos == 0) pz::raise(PyExc_TypeError, "Need at least one argument, 0 given.");
        PyObject* self = args[0];
        if (!is_trajectory(self))
            pz::raise(PyExc_TypeError, "First argument should be of type %.200s, got %.200s.",
                      g_traj_type->tp_name, Py_TYPE(self)->tp_name);
        PyObject* p = npos > 1 ? args[1] : nullptr;
        for (Py_ssize_t k = 0; !p && k < nkw; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, "p") == 0)
                p = args[npos + k];
        }
        if (!p) pz::raise(PyExc_TypeError, "Expected at least %d argument%s, got %zd", 2, "s", npos);
        const bool is_point = PyObject_TypeCheck(p, g_point_type);
        if (!is_point && !PyTuple_Check(p))
            pz::raise(PyExc_TypeError, "No matching signature found");
        const Face form = is_point ? F.point : F.tuple;
        return pz::check(form(self, args + 1, static_cast<size_t>(npos - 1), kwnames));
    });
}

constexpr Forms kTr{pz::method_face<tr_point_desc>, pz::method_face<tr_tuple_desc>};
constexpr Forms kAm{pz::method_face<am_point_desc>, pz::method_face<am_tuple_desc>};

// Overrides of either form are looked up under the method's name.
constexpr pz::Function<&dispatch<kTr>, nullptr, 2> setValueTr_desc{
    "setValueTr", {"self", "p"},
    "Shifts the trajectory vertically, in place, so that it meets the point\n"
    "condition p: a Point1d or a tuple (t, val, order)."};
constexpr pz::Function<&dispatch<kAm>, nullptr, 2> setValueAm_desc{
    "setValueAm", {"self", "p"},
    "Scales the trajectory, in place, so that it meets the point condition\n"
    "p: a Point1d or a tuple (t, val, order)."};

/// A class attribute that binds like a Python function: from an instance the receiver is
/// passed first; from the class the function itself, with every argument given. The row
/// lives as long as the process.
PyObject* bound_like_function(const PyMethodDef& row) {
    auto* def = new PyMethodDef(row);
    pz::Ref function = pz::check(PyCFunction_New(def, nullptr));
    return pz::check(PyInstanceMethod_New(function.get())).release();
}

}  // namespace

void install_conditions(pz::ClassParts& parts, TrajectoryTable& table) {
    table.setValueTr_Point1d = pz::slot<&setValueTr_point, setValueTr_desc>;
    table.setValueTr_tuple = pz::slot<&setValueTr_tuple, setValueTr_desc>;
    table.setValueAm_Point1d = pz::slot<&setValueAm_point, setValueAm_desc>;
    table.setValueAm_tuple = pz::slot<&setValueAm_tuple, setValueAm_desc>;
    for (const pz::Def& def : {pz::def<setValueTr_desc>(pz::Face::hidden),
                               pz::def<setValueAm_desc>(pz::Face::hidden)})
        parts.attributes.emplace_back(def.name(), bound_like_function(def.method));
}

}  // namespace trajmodel

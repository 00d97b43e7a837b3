// Trajectory1d arithmetic and equality: vertical shift and scaling of the control points,
// tolerant equality, the sum of two trajectories, and the number protocol built on them.
#include <cmath>

#include "core/tolerance.hpp"
#include "model.hpp"

namespace trajmodel {
namespace {

// ---- native operations ----

/// Adds x to every control point.
void c_iadd(PyObject* self, double x) {
    const HeldArrays a = hold_present(traj(self));
    for (Py_ssize_t i = 0; i < a.P.len; ++i) a.P.data[i] += x;
}

/// Multiplies every control point by x.
void c_imul(PyObject* self, double x) {
    const HeldArrays a = hold_present(traj(self));
    for (Py_ssize_t i = 0; i < a.P.len; ++i) a.P.data[i] *= x;
}

bool all_close(const ConstArray1& a, const ConstArray1& b) {
    if (a.len != b.len) return false;
    for (Py_ssize_t i = 0; i < a.len; ++i)
        if (!curvecore::equal(a.data[i], b.data[i])) return false;
    return true;
}

/// Same p, n, order and owner flag, then knots and control points equal within the
/// tolerance (a NaN is equal to nothing). A trajectory without arrays raises ValueError.
int32_t c_eq(PyObject* self, PyObject* other) {
    if (!is_trajectory(other)) return 0;
    const Trajectory1dObject *a = traj(self), *b = traj(other);
    if (a->p != b->p || a->n != b->n || a->order != b->order || a->ptrs_owner != b->ptrs_owner)
        return 0;
    const HeldArrays x = hold_arrays(self), y = hold_arrays(other);
    return all_close(x.U, y.U) && all_close(x.P, y.P);
}

[[noreturn]] void raise_not_trajectory(PyObject* other) {
    raise_argument_type("other", g_traj_type->tp_name, other);
}

/// The sum self + other on the union of the two knot vectors.
pz::Ref c_splcsum(PyObject* self, PyObject* other) {
    if (!is_trajectory(other)) raise_not_trajectory(other);
    // The toolkit reads the four arrays without the interpreter lock: they are held.
    const Summands s = summands(self, other);
    const HeldArrays &x = s.a, &y = s.b;
    pz::Ref dims = pz::check(g_kit.knotuniondim(x.U, y.U, x.p));
    int mk = 0, nk = 0;
    if (!PyArg_ParseTuple(dims.get(), "ii", &mk, &nk)) throw pz::PyErrorSet{};
    NewArrays r(x.p, nk);  // mk = nk + p + 1
    call_entry(g_kit.splcsum, x.U, x.P, y.U, y.P, x.p, mk, r.knot_view(), nk, r.cpts_view());
    return std::move(r).hand_over(g_traj_table, x.order, KnotOrigin::made(g_kit.validknots, &x, &y),
                                  "sum");
}

/// The product of two trajectories is not provided.
pz::Ref c_splcmul(PyObject*, PyObject* other) {
    if (!is_trajectory(other)) raise_not_trajectory(other);
    PyErr_SetNone(PyExc_NotImplementedError);
    throw pz::PyErrorSet{};
}

constexpr pz::Method<&c_splcsum> splcsum_desc{
    "c_splcsum", {"other"},
    "The sum of two trajectories of the same degree, domain and order, on the\n"
    "union of their knot vectors.", pz::kPositionalOnly};
constexpr pz::Method<&c_splcmul> splcmul_desc{
    "c_splcmul", {"other"},
    "The product of two trajectories: not provided.", pz::kPositionalOnly};

// ---- the number protocol ----

/// Interned method names, looked up on the operands so that a subclass's methods apply.
struct MethodNames {
    PyObject* copy;
    PyObject* c_splcsum;
    PyObject* c_splcmul;
    PyObject* eq;
    PyObject* cls;
};
MethodNames g_names{};

pz::Ref call_method(PyObject* obj, PyObject* name, PyObject* arg = nullptr) {
    return pz::check(arg ? PyObject_CallMethodOneArg(obj, name, arg)
                         : PyObject_CallMethodNoArgs(obj, name));
}

/// True when x converts to a double equal to 0.0 (either sign); false when it does not convert.
bool is_zero(PyObject* x) {
    const double v = PyFloat_AsDouble(x);
    if (v == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return v == 0.0;
}

/// In place: t += x, t -= x, t *= x, t /= x. The operand becomes a double through the
/// interpreter's conversions (of -x, or of x ** -1.0) before the receiver changes.
template <char Op>
pz::Ref inplace(PyObject* self, PyObject* x) {
    if (!is_trajectory(self)) return pz::Ref::borrow(Py_NotImplemented);
    double value;
    if constexpr (Op == '-') {
        value = pz::to_double(pz::check(PyNumber_Negative(x)).get());
    } else if constexpr (Op == '/') {
        // Python's own ints and floats raise for a zero in the power itself; other zeros
        // (NumPy's, float64 included, give an infinite power with a warning) are refused
        // before the power is computed, so that nothing is printed.
        if (!PyLong_Check(x) && !PyFloat_CheckExact(x) && is_zero(x))
            pz::raise(PyExc_ZeroDivisionError, "float division by zero");
        pz::Ref minus_one = pz::check(PyFloat_FromDouble(-1.0));
        value = pz::to_double(pz::check(PyNumber_Power(x, minus_one.get(), Py_None)).get());
    } else {
        value = pz::to_double(x);
    }
    if constexpr (Op == '+' || Op == '-') c_iadd(self, value);
    else c_imul(self, value);
    return pz::Ref::borrow(self);
}

/// r = t.copy(), then the in-place form `r op= x`.
pz::Ref copy_then(PyObject* t, PyObject* x, PyObject* (*op)(PyObject*, PyObject*)) {
    pz::Ref r = call_method(t, g_names.copy);
    return pz::check(op(r.get(), x));
}

/// -t: a copy with every control point negated.
pz::Ref negative(PyObject* self) {
    pz::Ref r = call_method(self, g_names.copy);
    require_trajectory_result(r.get());
    c_imul(r.get(), -1.0);
    return r;
}

pz::Ref add(PyObject* a, PyObject* b) {
    if (is_trajectory(a) && is_trajectory(b)) return call_method(a, g_names.c_splcsum, b);
    if (is_trajectory(a)) return copy_then(a, b, PyNumber_InPlaceAdd);
    return copy_then(b, a, PyNumber_InPlaceAdd);
}

pz::Ref subtract(PyObject* a, PyObject* b) {
    if (is_trajectory(a) && is_trajectory(b)) {
        pz::Ref minus = pz::check(PyNumber_Negative(b));
        return call_method(a, g_names.c_splcsum, minus.get());
    }
    if (is_trajectory(a)) return copy_then(a, b, PyNumber_InPlaceSubtract);
    // x - t: (-t) + x.
    pz::Ref r = pz::check(PyNumber_Negative(b));
    return pz::check(PyNumber_InPlaceAdd(r.get(), a));
}

pz::Ref multiply(PyObject* a, PyObject* b) {
    if (is_trajectory(a) && is_trajectory(b)) return call_method(a, g_names.c_splcmul, b);
    if (is_trajectory(a)) return copy_then(a, b, PyNumber_InPlaceMultiply);
    return copy_then(b, a, PyNumber_InPlaceMultiply);
}

/// t / x only: a trajectory as divisor is no operation of the class, so the interpreter
/// raises its TypeError.
pz::Ref true_divide(PyObject* a, PyObject* b) {
    if (!is_trajectory(a) || is_trajectory(b)) return pz::Ref::borrow(Py_NotImplemented);
    return copy_then(a, b, PyNumber_InPlaceTrueDivide);
}

/// == and != only: other must be an instance of t.__class__, then c_eq decides; != is
/// `not t.__eq__(other)`.
pz::Ref richcompare(PyObject* self, PyObject* other, int op) {
    if (op != Py_EQ && op != Py_NE) return pz::Ref::borrow(Py_NotImplemented);
    if (op == Py_NE) {
        pz::Ref eq = call_method(self, g_names.eq, other);
        const int truth = PyObject_Not(eq.get());
        pz::check_status(truth);
        return pz::Ref::borrow(truth ? Py_True : Py_False);
    }
    pz::Ref cls = pz::check(PyObject_GetAttr(self, g_names.cls));
    const int same = PyObject_IsInstance(other, cls.get());
    pz::check_status(same);
    return pz::Ref::borrow(same && c_eq(self, other) ? Py_True : Py_False);
}

void intern_names() {
    const std::pair<PyObject**, const char*> rows[] = {
        {&g_names.copy, "copy"},           {&g_names.c_splcsum, "c_splcsum"},
        {&g_names.c_splcmul, "c_splcmul"}, {&g_names.eq, "__eq__"},
        {&g_names.cls, "__class__"},
    };
    for (const auto& [slot, text] : rows)
        if (!*slot) *slot = pz::check(PyUnicode_InternFromString(text)).release();
}

}  // namespace

void install_arithmetic(pz::ClassParts& parts, TrajectoryTable& table) {
    intern_names();
    table.c_eq = pz::entry<&c_eq>;
    table.c_iadd = pz::entry<&c_iadd>;
    table.c_imul = pz::entry<&c_imul>;
    table.c_splcsum = pz::slot<&c_splcsum, splcsum_desc, &trajectory_or_none>;
    table.c_splcmul = pz::slot<&c_splcmul, splcmul_desc, &trajectory_or_none>;
    for (const PyMethodDef& def : {
             pz::method_def<splcsum_desc>(),
             pz::method_def<splcmul_desc>(),
         })
        parts.methods.push_back(def);
    for (const PyType_Slot& s : {
             pz::type_slot<Py_nb_add, &add>(),
             pz::type_slot<Py_nb_subtract, &subtract>(),
             pz::type_slot<Py_nb_multiply, &multiply>(),
             pz::type_slot<Py_nb_true_divide, &true_divide>(),
             pz::type_slot<Py_nb_negative, &negative>(),
             pz::type_slot<Py_nb_inplace_add, &inplace<'+'>>(),
             pz::type_slot<Py_nb_inplace_subtract, &inplace<'-'>>(),
             pz::type_slot<Py_nb_inplace_multiply, &inplace<'*'>>(),
             pz::type_slot<Py_nb_inplace_true_divide, &inplace<'/'>>(),
             pz::type_slot<Py_tp_richcompare, &richcompare>(),
             PyType_Slot{Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)},
         })
        parts.slots.push_back(s);
}

}  // namespace trajmodel

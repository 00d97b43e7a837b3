// The dispatchers of the point-condition functions: each picks its Point1d form or its
// tuple form from the type of the condition and hands the call over unchanged.
#include "ops.hpp"

namespace trajops {
namespace {

/// The class Point1d of pyzuvo.trajmodel, looked up in that module at every call.
pz::Ref point_class() {
    pz::Ref name = pz::check(PyUnicode_FromString("pyzuvo.trajmodel"));
    pz::Ref module = pz::Ref::steal(PyImport_GetModule(name.get()));
    if (!module) {
        if (PyErr_Occurred()) throw pz::PyErrorSet{};
        module = pz::check(PyImport_Import(name.get()));
    }
    return pz::check(PyObject_GetAttrString(module.get(), "Point1d"));
}

/// A dispatcher: the condition is positional argument `pos` when given so, else the keyword
/// `p`; it picks the Point1d form or the tuple form, whose face then takes the call as it
/// came.
template <int pos, const pz::Def& point_form, const pz::Def& tuple_form>
PyObject* dispatch(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames) noexcept {
    return pz::boundary([&] {
        PyObject* cond = nargs > pos ? args[pos] : nullptr;
        const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
        for (Py_ssize_t k = 0; !cond && k < nkw; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, "p") == 0)
                cond = args[nargs + k];
        }
        if (!cond)
            pz::raise(PyExc_TypeError, "Expected at least %d argument%s, got %d", pos + 1, "s",
                      static_cast<int>(nargs));
        const int is_point = PyObject_IsInstance(cond, point_class().get());
        pz::check_status(is_point);
        if (!is_point && !PyTuple_Check(cond)) pz::raise(PyExc_TypeError, "No matching signature found");
        const PyMethodDef& form = is_point ? point_form.method : tuple_form.method;
        const auto face = reinterpret_cast<pz::RawFace>(reinterpret_cast<void (*)()>(form.ml_meth));
        return pz::check(face(module, args, nargs, kwnames));
    });
}

constexpr pz::Function<&dispatch<1, fn::setValueTr_Point1d, fn::setValueTr_tuple>, nullptr, 2>
    setValueTr_desc{
        "setValueTr", {"traj", "p"},
        "A copy of traj shifted vertically so that it meets the condition p, a Point1d or a\n"
        "tuple (t, val, order)."};
constexpr pz::Function<&dispatch<1, fn::setValueAm_Point1d, fn::setValueAm_tuple>, nullptr, 2>
    setValueAm_desc{
        "setValueAm", {"traj", "p"},
        "A copy of traj multiplied by the constant that makes it meet the condition p, a\n"
        "Point1d or a tuple (t, val, order)."};
constexpr pz::Function<&dispatch<2, fn::setValueSm_Point1d, fn::setValueSm_tuple>, nullptr, 3>
    setValueSm_desc{
        "setValueSm", {"traj1", "traj2", "p"},
        "traj1 plus the multiple of traj2 that meets the condition p, a Point1d or a tuple\n"
        "(t, val, order). traj2 is scaled in place, and left as it was when the call fails;\n"
        "traj1 does not change."};

}  // namespace

PZ_DEFINE_FUNCTION(setValueTr, pz::Face::body);
PZ_DEFINE_FUNCTION(setValueAm, pz::Face::body);
PZ_DEFINE_FUNCTION(setValueSm, pz::Face::body);

}  // namespace trajops

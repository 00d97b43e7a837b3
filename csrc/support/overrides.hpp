// Override dispatch: whether an instance of a subclass overrides a native method in
// Python, and the conversions of arguments and results for calling the override.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <type_traits>

#include "classes.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "function.hpp"
#include "interpreter.hpp"
#include "ref.hpp"
#include "types.hpp"

namespace pz {

/// The answer of find_override for one slot, remembered for the last subclass asked.
struct OverrideCache {
    PyTypeObject* type = nullptr;
    unsigned int version = 0;
    bool own = false;  ///< the class's attribute is a native class's own method
};

/// The attribute `name` in the dictionaries of `type`'s method resolution order, as the
/// class's own lookup finds it before any descriptor is applied, or null.
inline Ref class_dict_lookup(PyTypeObject* type, PyObject* name) {
    PyObject* mro = type->tp_mro;
    if (!mro || !PyTuple_Check(mro)) raise(PyExc_SystemError, "class without a resolution order");
    Ref hold = Ref::borrow(mro);
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        PyTypeObject* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
#if PY_VERSION_HEX >= 0x030C0000
        Ref dict = check(PyType_GetDict(base));
#else
        Ref dict = Ref::borrow(base->tp_dict);
#endif
        if (!dict) continue;
        if (PyObject* attr = PyDict_GetItemWithError(dict.get(), name)) return Ref::borrow(attr);
        if (PyErr_Occurred()) throw PyErrorSet{};
    }
    return {};
}

/// True when the class attribute `name` of `type` is the method of one of the native
/// classes. Cached per subclass: sound while the class's version is unchanged (any change
/// to the class or its bases gives a new one, and versions are never reused).
inline bool class_has_own_method(PyTypeObject* type, PyObject* name, OverrideCache& cache) {
    const unsigned int version = class_version(type, name);
    if (version && cache.type == type && cache.version == version) return cache.own;
    Ref found = class_dict_lookup(type, name);
    PyObject* attr = found.get();
    const bool own = attr && ((Py_IS_TYPE(attr, &PyMethodDescr_Type) &&
                               is_native_class(reinterpret_cast<PyDescrObject*>(attr)->d_type)) ||
                              (PyInstanceMethod_Check(attr) &&
                               PyCFunction_Check(PyInstanceMethod_GET_FUNCTION(attr))));
    if (version) cache = OverrideCache{type, version, own};
    return own;
}

/// True when instances of `type` may carry a dictionary of their own.
inline bool has_instance_dict(PyTypeObject* type) {
#ifdef Py_TPFLAGS_MANAGED_DICT
    if (PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT)) return true;
#endif
    return type->tp_dictoffset != 0;
}

/// The Python override of the method `name` on `self`, or null. Instances of the native
/// classes are answered without any lookup. For a subclass with the usual attribute lookup
/// whose class attribute is the native method, only the instance dictionary is consulted;
/// otherwise the attribute is looked up, and a built-in method bound to `self` (a native
/// class's own, or a native function that the class binds as an instance method) is no
/// override.
inline Ref find_override(PyObject* self, PyObject* name, OverrideCache& cache) {
    PyTypeObject* type = Py_TYPE(self);
    if (is_native_class(type)) return {};
    if (type->tp_getattro == PyObject_GenericGetAttr && class_has_own_method(type, name, cache)) {
        if (!has_instance_dict(type)) return {};
        Ref dict = check(PyObject_GenericGetDict(self, nullptr));
        PyObject* shadow = PyDict_GetItemWithError(dict.get(), name);
        if (!shadow && PyErr_Occurred()) throw PyErrorSet{};
        return Ref::borrow(shadow);
    }
    Ref attr = check(PyObject_GetAttr(self, name));
    if (PyCFunction_Check(attr.get()) && PyCFunction_GET_SELF(attr.get()) == self) return {};
    if (PyMethod_Check(attr.get()) && PyMethod_GET_SELF(attr.get()) == self &&
        PyCFunction_Check(PyMethod_GET_FUNCTION(attr.get())))
        return {};
    return attr;
}

/// Python argument of an override call (a new reference).
inline Ref override_arg(double v) { return check(PyFloat_FromDouble(v)); }
inline Ref override_arg(int32_t v) { return check(PyLong_FromLong(v)); }
inline Ref override_arg(uint32_t v) { return check(PyLong_FromUnsignedLong(v)); }
inline Ref override_arg(PyObject* v) { return Ref::borrow(v ? v : Py_None); }
/// An array view: the caller's own array when there is one, else a float64 memoryview over
/// the same memory.
inline Ref override_arg(const Array1& a) {
    if (a.owner && a.owner != Py_None) return Ref::borrow(a.owner);
    static char format[] = "d";
    Py_ssize_t shape[1] = {a.len};
    Py_ssize_t strides[1] = {static_cast<Py_ssize_t>(sizeof(double))};
    Py_buffer view{};
    view.buf = a.data;
    view.len = a.len * static_cast<Py_ssize_t>(sizeof(double));
    view.itemsize = sizeof(double);
    view.format = format;
    view.ndim = 1;
    view.shape = shape;
    view.strides = strides;
    return check(PyMemoryView_FromBuffer(&view));
}

/// True when override_arg makes a new memoryview for the argument.
template <class T>
constexpr bool makes_view(const T&) { return false; }
inline bool makes_view(const Array1& a) { return !a.owner || a.owner == Py_None; }

/// The value of a tolerance record, or nothing when it gives none.
inline Ref override_arg(const TolOpt* o) {
    return o && o->count > 0 ? check(PyFloat_FromDouble(o->tol)) : Ref();
}

/// Native result of an override's Python result: `Check` (may be null) validates objects.
template <class R, auto Check>
typename NativeOf<R>::type from_override(Ref result) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_same_v<R, Ref>) {
        if constexpr (!std::is_null_pointer_v<decltype(Check)>) Check(result.get());
        return result.release();
    } else if constexpr (std::is_same_v<R, double>) {
        return to_double(result.get());
    } else if constexpr (std::is_same_v<R, int32_t>) {
        return to_int32(result.get());
    } else {
        static_assert(sizeof(R) == 0, "no conversion for this result type");
    }
}

}  // namespace pz

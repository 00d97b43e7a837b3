// Extension classes with native method tables: building a class with its table, and
// binding a class of another module with its table.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "interpreter.hpp"
#include "ref.hpp"

namespace pz {

/// Class attribute that carries a class's native method table (a capsule whose name is the
/// table's signature text).
inline constexpr const char* kTableAttr = "_native_table";

/// The native classes of this module: their own instances never look for Python overrides.
inline PyTypeObject* g_native_classes[8] = {};

/// The end of a heap class's tp_dealloc: frees the instance, then drops the reference that
/// the instance held to its class.
inline void free_instance(PyObject* self) {
    const Ref type = Ref::steal(reinterpret_cast<PyObject*>(Py_TYPE(self)));
    Py_TYPE(self)->tp_free(self);
}

inline bool is_native_class(PyTypeObject* type) {
    for (PyTypeObject* t : g_native_classes)
        if (t == type) return true;
    return false;
}

/// The type slot `Id` made of the plain function F (guarded: behind the error boundary).
/// Every slot of the package's classes is made so; only the interpreter's own functions
/// (PyObject_HashNotImplemented) go in as they are.
template <int Id, auto F>
PyType_Slot type_slot() {
    return PyType_Slot{Id, reinterpret_cast<void*>(guarded<F>)};
}

/// A property of the plain getter G and setter S (null: read-only), both guarded.
template <auto G, auto S = nullptr>
PyGetSetDef property_def(const char* name, const char* doc) {
    setter set = nullptr;
    if constexpr (!std::is_null_pointer_v<decltype(S)>) set = guarded<S>;
    return PyGetSetDef{name, guarded<G>, set, doc, nullptr};
}

/// What a class is made of. The vectors are kept for the life of the process (the class
/// refers to them), so a ClassParts object must outlive its class.
struct ClassParts {
    std::vector<PyMethodDef> methods;
    std::vector<PyGetSetDef> getset;
    std::vector<PyType_Slot> slots;
    /// Further class attributes by name (new references, handed to the class).
    std::vector<std::pair<const char*, PyObject*>> attributes;
};

/// Creates the class `name` ("package.module.Class") of `basicsize` bytes deriving from
/// `base` (null: object), registers it as native, attaches `table` under kTableAttr with
/// the capsule name `signature` (kept alive by the caller) and publishes it in `module`.
inline PyTypeObject* make_class(PyObject* module, const char* name, Py_ssize_t basicsize,
                                unsigned flags, PyTypeObject* base, ClassParts& parts,
                                void* table, const std::string& signature) {
    parts.methods.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    parts.getset.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
    parts.slots.push_back(PyType_Slot{Py_tp_methods, parts.methods.data()});
    parts.slots.push_back(PyType_Slot{Py_tp_getset, parts.getset.data()});
    parts.slots.push_back(PyType_Slot{0, nullptr});
    PyType_Spec spec{name, static_cast<int>(basicsize), 0,
                     static_cast<unsigned>(class_creation_flags(flags | Py_TPFLAGS_IMMUTABLETYPE)),
                     parts.slots.data()};
    Ref bases = base ? check(PyTuple_Pack(1, reinterpret_cast<PyObject*>(base))) : Ref();
    Ref type = check(PyType_FromModuleAndSpec(module, &spec, bases.get()));
    Ref cap = check(PyCapsule_New(table, signature.c_str(), nullptr));
    PyTypeObject* t = reinterpret_cast<PyTypeObject*>(type.get());
    // The class is immutable from Python; its attributes are set before anyone sees it.
    check_status(set_class_attribute(t, kTableAttr, cap.get()));
    for (auto& [attr_name, value] : parts.attributes) {
        Ref owned = Ref::steal(std::exchange(value, nullptr));
        check_status(set_class_attribute(t, attr_name, owned.get()));
    }
    check_status(finish_class(t));
    for (PyTypeObject*& slot : g_native_classes)
        if (!slot) {
            slot = t;
            break;
        }
    check_status(PyModule_AddObjectRef(module, t->tp_name + std::string(t->tp_name).rfind('.') + 1,
                                       type.get()));
    return reinterpret_cast<PyTypeObject*>(type.release());
}

// ---- binding a class from another module ----

/// A class of another module with its native method table.
template <class Table>
struct BoundClass {
    PyTypeObject* type = nullptr;  ///< a new reference, held for the life of the process
    const Table* table = nullptr;
};

/// Fetches the class `name` from `module` and its table. A missing name raises the
/// interpreter's AttributeError, an object that is no class TypeError, instances smaller
/// than `basicsize` ValueError (larger ones only a RuntimeWarning) and a missing table or
/// one of another signature ImportError.
template <class Table>
BoundClass<Table> bind_class(PyObject* module, const char* name, Py_ssize_t basicsize,
                             const std::string& signature) {
    Ref obj = check(PyObject_GetAttrString(module, name));
    Ref modname = check(PyModule_GetNameObject(module));
    if (!PyType_Check(obj.get()))
        raise(PyExc_TypeError, "%U.%s is not a class", modname.get(), name);
    PyTypeObject* type = reinterpret_cast<PyTypeObject*>(obj.get());
    if (type->tp_basicsize < basicsize)
        raise(PyExc_ValueError, "%U.%s has the wrong size: expected %zd bytes, got %zd",
              modname.get(), name, basicsize, type->tp_basicsize);
    if (type->tp_basicsize > basicsize)
        check_status(PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                                      "%U.%s is larger than expected: %zd bytes, expected %zd",
                                      modname.get(), name, type->tp_basicsize, basicsize));
    Ref cap = Ref::steal(PyObject_GetAttrString(obj.get(), kTableAttr));
    if (!cap || !PyCapsule_IsValid(cap.get(), signature.c_str())) {
        PyErr_Clear();
        raise(PyExc_ImportError, "%U.%s has no native method table of the expected signature",
              modname.get(), name);
    }
    auto* table = static_cast<const Table*>(PyCapsule_GetPointer(cap.get(), signature.c_str()));
    return BoundClass<Table>{reinterpret_cast<PyTypeObject*>(obj.release()), table};
}

}  // namespace pz

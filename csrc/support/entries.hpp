// Native entry tables: a module publishes named function pointers with signature texts;
// other modules bind them at start-up.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <type_traits>

#include "errors.hpp"
#include "function.hpp"
#include "ref.hpp"
#include "types.hpp"

namespace pz {

/// Name of the module attribute that holds the entry table (a dict: name -> capsule whose
/// name is the entry's signature text).
inline constexpr const char* kEntryTable = "_entries";

/// Adds one entry to `table`.
template <class Fn>
void publish(PyObject* table, const char* name, Fn fn) {
    Ref cap = check(PyCapsule_New(reinterpret_cast<void*>(fn), Signature<Fn>::text.data(), nullptr));
    check_status(PyDict_SetItemString(table, name, cap.get()));
}

/// Adds the native entry of an implementation to `table`.
template <auto F>
void publish(PyObject* table, const char* name) {
    publish(table, name, entry<F>);
}

/// An implementation as the native entry of a module whose entries end with the dispatch
/// flag: the implementation's parameters, then the flag, which callers pass as 0 and module
/// functions ignore.
template <auto F> struct Flagged;
template <class R, class... A, R (*F)(A...)>
struct Flagged<F> {
    static R body(A... a, int32_t /*dispatch*/) { return F(a...); }
};

/// Gives `module` its entry table, filled by `fill(table)`.
template <class Fill>
void add_entry_table(PyObject* module, Fill&& fill) {
    Ref table = check(PyDict_New());
    fill(table.get());
    check_status(PyModule_AddObjectRef(module, kEntryTable, table.get()));
}

/// Looks up `name` in the entry table of `module` and checks its signature against Fn.
/// A missing entry raises ImportError, a different signature TypeError.
template <class Fn>
Fn bind(PyObject* module, const char* name) {
    // A module without an entry table exports no entry at all.
    Ref table = Ref::steal(PyObject_GetAttrString(module, kEntryTable));
    if (!table) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PyErrorSet{};
        PyErr_Clear();
    }
    PyObject* cap = table && PyDict_Check(table.get()) ? PyDict_GetItemString(table.get(), name)
                                                       : nullptr;
    if (!cap) {
        Ref module_name = check(PyModule_GetNameObject(module));
        raise(PyExc_ImportError, "%U does not export the entry '%s'", module_name.get(), name);
    }
    const char* expected = Signature<Fn>::text.data();
    if (!PyCapsule_IsValid(cap, expected)) {
        Ref module_name = check(PyModule_GetNameObject(module));
        raise(PyExc_TypeError, "entry '%s' of %U has signature '%s', expected '%s'", name,
              module_name.get(), PyCapsule_GetName(cap), expected);
    }
    return reinterpret_cast<Fn>(PyCapsule_GetPointer(cap, expected));
}

}  // namespace pz

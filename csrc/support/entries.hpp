// Native entry tables: a module publishes named function pointers with signature texts;
// other modules bind them at start-up.
//
// A module that publishes entries lists its functions once, as an X-macro in its *_api.hpp
// with the type of each native entry; from the list come its `Entries` (the entry types by
// name: `Entries::name`), the check of each implementation against that type where the
// family file defines it (descriptor.hpp's PZ_DEFINE_FUNCTION) and the kits through which
// other modules bind the entries (PZ_KIT, bind_kit).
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

/// The entry type of a listed function without a native entry.
struct NoEntry {};

/// Rows X(name, result, (params...)) of a list that declares its entry types: the type
/// name_fn, parameter names included.
#define PZ_ENTRY_FN(name, result, params) using name##_fn = result(*) params noexcept;
/// The same rows as members of Entries: name is name_fn.
#define PZ_ENTRY_FN_MEMBER(name, result, params) using name = name##_fn;
/// Rows X(name, type) of a list whose entry types are declared one by one, as members of
/// Entries: name is type.
#define PZ_ENTRY_MEMBER(name, type) using name = type;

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

/// PZ_KIT's rows: a field, and its visit in `each`.
#define PZ_KIT_FIELD(name) Api::name name;
#define PZ_KIT_VISIT(name) visit(name, #name);

/// The members of a kit, the entries a module binds from another: `api` is the other
/// module's Entries, LIST an X-macro of rows X(name), in the order they are bound. Each
/// name becomes a field of the type `api` gives it; `each` passes every field with its
/// name to `visit`.
#define PZ_KIT(api, LIST)                                                                          \
    using Api = api;                                                                               \
    LIST(PZ_KIT_FIELD)                                                                             \
    template <class Visit>                                                                         \
    void each(Visit&& visit) {                                                                     \
        LIST(PZ_KIT_VISIT)                                                                         \
    }

/// Imports the module of `Kit` (a struct of PZ_KIT members) and binds its entries, in the
/// kit's order.
template <class Kit>
Kit bind_kit() {
    Ref module = check(PyImport_ImportModule(Kit::Api::module));
    Kit kit{};
    kit.each([&](auto& entry, const char* name) {
        entry = bind<std::remove_reference_t<decltype(entry)>>(module.get(), name);
    });
    return kit;
}

}  // namespace pz

// Two-phase module start-up shared by the package's extension modules.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

#include "errors.hpp"
#include "ref.hpp"

namespace pz {

/// Create step: a plain module object named `spec.name`, in one interpreter per process
/// (`interpreter` remembers the first one's id, -1 before).
/// With `existing` (the module that completed start-up), a second creation returns it.
inline PyObject* create_module(PyObject* spec, int64_t& interpreter,
                               PyObject* existing = nullptr) noexcept {
    try {
        const int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
        if (id < 0) throw PyErrorSet{};
        if (interpreter >= 0 && interpreter != id)
            raise(PyExc_ImportError,
                  "Interpreter change detected - this module can only be loaded into one "
                  "interpreter per process.");
        if (existing) return Py_NewRef(existing);
        Ref name = check(PyObject_GetAttrString(spec, "name"));
        Ref module = check(PyModule_NewObject(name.get()));
        interpreter = id;
        return module.release();
    } catch (...) {
        set_error_from_exception();
        return nullptr;
    }
}

/// Refuses a second initialisation with another module object; the same object is accepted
/// again. `slot` remembers the module that completed start-up.
inline bool already_initialised(PyObject*& slot, PyObject* module, const char* name) {
    if (!slot) return false;
    if (slot == module) return true;
    raise(PyExc_RuntimeError,
          "Module '%s' has already been imported. Re-initialisation is not supported.", name);
}

/// Runs a module's start-up steps behind the error boundary; on success records the module
/// in `slot` (holding a reference, so the record never dangles). A failure leaves nothing
/// recorded, so a retried import starts afresh.
template <class Steps>
int run_startup(PyObject*& slot, PyObject* module, const char* name, Steps&& steps) noexcept {
    try {
        if (already_initialised(slot, module, name)) return 0;
        steps(module);
        Py_INCREF(module);
        slot = module;
        return 0;
    } catch (...) {
        set_error_from_exception();
        return -1;
    }
}

/// True when the interpreter runs with assertions enabled (no -O).
inline bool assertions_enabled() {
    Ref flags = check(PySys_GetObject("flags") ? Py_NewRef(PySys_GetObject("flags")) : nullptr);
    Ref optimize = check(PyObject_GetAttrString(flags.get(), "optimize"));
    const long level = PyLong_AsLong(optimize.get());
    if (level == -1 && PyErr_Occurred()) throw PyErrorSet{};
    return level == 0;
}

}  // namespace pz

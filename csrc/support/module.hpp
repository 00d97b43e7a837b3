// Two-phase module start-up shared by the package's extension modules.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <frameobject.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert.hpp"
#include "descriptor.hpp"
#include "errors.hpp"
#include "gil.hpp"
#include "ref.hpp"

namespace pz {

/// Create step: a plain module object named `spec.name`, in one interpreter per process
/// (`interpreter` remembers the first one's id, -1 before).
/// With `existing` (the module that completed start-up), a second creation returns it.
inline PyObject* create_module(PyObject* spec, int64_t& interpreter,
                               PyObject* existing = nullptr) noexcept {
    return boundary([&] {
        const int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
        if (id < 0) throw PyErrorSet{};
        if (interpreter >= 0 && interpreter != id)
            raise(PyExc_ImportError,
                  "Interpreter change detected - this module can only be loaded into one "
                  "interpreter per process.");
        if (existing) return Ref::borrow(existing);
        Ref name = check(PyObject_GetAttrString(spec, "name"));
        Ref module = check(PyModule_NewObject(name.get()));
        interpreter = id;
        return module;
    });
}

/// Create slot of a module, with the interpreter record of its own. With `Existing` (where
/// the module records its completed start-up), a second creation returns that module; with
/// null, every creation makes a new object.
template <PyObject** Existing>
PyObject* create_slot(PyObject* spec, PyModuleDef*) noexcept {
    static int64_t interpreter = -1;
    // Tested when called: the address of a module's record is no constant expression in
    // every build (the sanitizers').
    PyObject** existing = Existing;
    return create_module(spec, interpreter, existing ? *existing : nullptr);
}

/// The slots of a two-phase module: create_slot<Existing>, then `Exec`.
template <PyObject** Existing, int (*Exec)(PyObject*)>
inline PyModuleDef_Slot module_slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(&create_slot<Existing>)},
    {Py_mod_exec, reinterpret_cast<void*>(Exec)},
    {0, nullptr}};

/// Completes `def` on the first call: `add_methods(methods)` fills its method table, which
/// gets its end row, and `make_doc()` gives its docstring; both are kept in `methods` and
/// `doc` for the life of the process. Returns the definition for the import. A failure
/// leaves both as they were, so a retried import builds them afresh.
template <class AddMethods, class MakeDoc>
PyObject* init_module_def(PyModuleDef& def, std::vector<PyMethodDef>& methods, std::string& doc,
                          AddMethods&& add_methods, MakeDoc&& make_doc) noexcept {
    return boundary([&] {
        if (methods.empty()) {
            std::vector<PyMethodDef> made;
            add_methods(made);
            made.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
            std::string text = make_doc();
            methods = std::move(made);
            doc = std::move(text);
            def.m_doc = doc.c_str();
            def.m_methods = methods.data();
        }
        return PyModuleDef_Init(&def);
    });
}

/// Sets the module's __all__: the names, in order.
inline void add_all(PyObject* module, std::span<const char* const> names) {
    Ref all = check(PyList_New(0));
    for (const char* name : names)
        check_status(PyList_Append(all.get(), check(PyUnicode_FromString(name)).get()));
    check_status(PyModule_AddObjectRef(module, "__all__", all.get()));
}

/// Runs NumPy's C-API import of the calling module (`import` is its _import_array); a
/// failure raises ImportError "numpy.core.multiarray failed to import".
inline void import_numpy_api(int (*import)()) {
    if (import() < 0) {
        PyErr_Clear();
        raise(PyExc_ImportError, "numpy.core.multiarray failed to import");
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
    return boundary([&] {
        if (already_initialised(slot, module, name)) return 0;
        steps(module);
        Py_INCREF(module);
        slot = module;
        return 0;
    }, -1);
}

/// The start-up of an extension module, one shape for all of them: the state of support/
/// that every module shares (NumPy's C API through `import`, the module's _import_array, and
/// the cached ndarray type), then `steps(module)`, which makes everything the module keeps
/// into locals and returns the noexcept commit that stores them. The commit runs only when
/// every step has passed, so a failed start-up leaves no global written and a retried import
/// starts afresh; just before it, the exit gate of the module's lock-free library calls is
/// registered.
template <class Steps>
int start_module(PyObject*& slot, PyObject* module, const char* name, int (*import)(),
                 Steps&& steps) noexcept {
    return run_startup(slot, module, name, [&](PyObject* m) {
        import_numpy_api(import);
        cache_ndarray_type();
        auto commit = steps(m);
        static_assert(noexcept(commit()), "the commit cannot fail");
        register_exit_gate();
        commit();
    });
}

/// Adds the line `File "file", line N, in function` to the traceback of the exception being
/// raised, as a frame of Python code would. Should the line itself fail, the exception is
/// still raised. The objects it makes may start a collection: a thread ended there parks.
inline void add_traceback_line(const char* function, const char* file, int line) noexcept {
    park_on_thread_end([&] {
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        Ref globals = Ref::steal(PyDict_New());
        Ref code = Ref::steal(globals ? reinterpret_cast<PyObject*>(
                                            PyCode_NewEmpty(file, function, line))
                                      : nullptr);
        Ref frame = Ref::steal(code ? reinterpret_cast<PyObject*>(PyFrame_New(
                                          PyThreadState_Get(),
                                          reinterpret_cast<PyCodeObject*>(code.get()),
                                          globals.get(), nullptr))
                                    : nullptr);
        PyErr_Clear();
        PyErr_Restore(type, value, traceback);
        if (frame) PyTraceBack_Here(reinterpret_cast<PyFrameObject*>(frame.get()));
    });
}

/// True when the interpreter runs with assertions enabled (no -O).
inline bool assertions_enabled() {
    Ref flags = check(PySys_GetObject("flags") ? Py_NewRef(PySys_GetObject("flags")) : nullptr);
    Ref optimize = check(PyObject_GetAttrString(flags.get(), "optimize"));
    const long level = PyLong_AsLong(optimize.get());
    if (level == -1 && PyErr_Occurred()) throw PyErrorSet{};
    return level == 0;
}

// ---- the skeleton every extension module shares ----

/// An extension module made from `M`, which holds only what is the module's own:
/// - `name`: the module's name within the package, for its definition and start-up messages;
/// - `functions`: its described functions, whose table rows make its method table;
/// - `import_numpy`: the NumPy C-API import of its translation unit (_import_array);
/// - `startup(module)`: its start-up steps, returning the commit (start_module);
/// - `doc()`: its docstring;
/// - optionally `kNewOnEveryCreation = true`: every creation makes a new module object (else
///   a second creation returns the module that completed start-up);
/// - optionally `failed()`: runs after a failed start-up, its error pending.
/// PZ_MODULE_INIT defines the init function that the import looks up.
template <class M>
struct ExtensionModule {
    /// The module that completed start-up, null before.
    static inline PyObject* started = nullptr;
    static inline std::vector<PyMethodDef> methods;
    static inline std::string doc;

    static int exec(PyObject* module) {
        const int rc = start_module(started, module, M::name, M::import_numpy, M::startup);
        if constexpr (requires { M::failed(); })
            if (rc < 0) M::failed();
        return rc;
    }

    static constexpr PyObject** existing() {
        if constexpr (requires { M::kNewOnEveryCreation; })
            if (M::kNewOnEveryCreation) return nullptr;
        return &started;
    }

    static inline PyModuleDef def = {PyModuleDef_HEAD_INIT, M::name, nullptr, 0, nullptr,
                                     module_slots<existing(), &exec>, nullptr, nullptr, nullptr};

    static PyObject* init() noexcept {
        return init_module_def(
            def, methods, doc,
            [](std::vector<PyMethodDef>& rows) { add_table_methods(rows, M::functions); },
            M::doc);
    }
};

}  // namespace pz

/// The init function PyInit_<module> of the extension module made from `M`, whose `name`
/// must be `module`.
#define PZ_MODULE_INIT(module, M)                                                                  \
    static_assert(std::string_view(M::name) == #module, "the init function names another module"); \
    PyMODINIT_FUNC PyInit_##module() { return ::pz::ExtensionModule<M>::init(); }

// The trajops module: start-up, the classes and toolkit entries it binds, its own entry
// table, __all__, the functions made by the module body and the docstring.
#include <string>

#include "ops.hpp"
#include "support/module.hpp"

#include <numpy/arrayobject.h>

namespace trajops {

trajmodel::Classes g_classes{};
PyObject* g_module_object = nullptr;
Kit g_kit{};

namespace {

const pz::Def* const kFunctions[] = {TRAJOPS_FUNCTIONS(PZ_FUNCTION_ADDRESS)};

#define PYZUVO_STR2(x) #x
#define PYZUVO_STR(x) PYZUVO_STR2(x)

/// RuntimeWarning when the interpreter's major.minor differs from the one the module was
/// built against.
void warn_on_version_change(const char* module_name) {
    const char* built = PYZUVO_STR(PY_MAJOR_VERSION) "." PYZUVO_STR(PY_MINOR_VERSION);
    const char* running = Py_GetVersion();
    std::size_t len = 0;
    for (int dots = 0; running[len] && running[len] != ' '; ++len)
        if (running[len] == '.' && ++dots == 2) break;
    const std::string runtime(running, len);
    if (runtime != built)
        pz::check_status(PyErr_WarnFormat(
            PyExc_RuntimeWarning, 1,
            "compiletime version %s of module '%.100s' does not match runtime version %s", built,
            module_name, runtime.c_str()));
}

/// A function object of the module made from a described function, as the module body
/// makes `joins` and the dispatchers (its method row lives as long as the process).
pz::Ref function(PyObject* module, const pz::Def& d) {
    pz::Ref name = pz::check(PyModule_GetNameObject(module));
    return pz::check(PyCFunction_NewEx(const_cast<PyMethodDef*>(&d.method), module, name.get()));
}

auto startup(PyObject* module) {
    warn_on_version_change("pyzuvo.trajops");

    pz::add_entry_table(module, [](PyObject* entries) { pz::publish_entries(entries, kFunctions); });

    trajmodel::Classes classes = trajmodel::import_classes();
    // The class references are held here until start-up succeeds.
    pz::Ref held[] = {pz::Ref::steal(reinterpret_cast<PyObject*>(classes.base.type)),
                      pz::Ref::steal(reinterpret_cast<PyObject*>(classes.point.type)),
                      pz::Ref::steal(reinterpret_cast<PyObject*>(classes.trajectory.type))};

    pz::Ref np = pz::check(PyImport_ImportModule("numpy"));

    const Kit kit = pz::bind_kit<Kit>();

    pz::check_status(PyModule_AddObjectRef(module, "np", np.get()));

    pz::add_all(module, pz::exported(kFunctions));

    for (const pz::Def* d : kFunctions)
        if (d->face == pz::Face::body)
            pz::check_status(
                PyModule_AddObjectRef(module, d->name(), function(module, *d).get()));

    // Bindings are recorded only once every step has passed: a failed start-up leaves none.
    for (pz::Ref& r : held) r.release();
    return [=]() noexcept {
        g_classes = classes;
        g_kit = kit;
        g_module_object = module;
    };
}

/// Module docstring: a summary line, then every function of __all__.
std::string module_doc() {
    std::string doc =
        "\nThis module contains the basic functions to work on the trajectories.\n\n"
        "All functions\n-------------\n";
    for (const pz::Def* d : kFunctions)
        if (d->face == pz::Face::table || d->face == pz::Face::body) doc += std::string(d->name()) + "\n";
    return doc + "\n";
}

/// What is the module's own; pz::ExtensionModule makes the rest.
struct Module {
    static constexpr const char* name = "trajops";
    static constexpr auto& functions = kFunctions;
    static constexpr auto import_numpy = &_import_array;
    static constexpr auto startup = &trajops::startup;
    static constexpr auto doc = &module_doc;

    /// A failed start-up names the module in the traceback.
    static void failed() noexcept {
        pz::add_traceback_line("init pyzuvo.trajops", __FILE__, __LINE__);
    }
};

}  // namespace

}  // namespace trajops

PZ_MODULE_INIT(trajops, trajops::Module)

// The trajops module: start-up, the classes and toolkit entries it binds, its own entry
// table, __all__, the functions made by the module body and the docstring.
#include <string>
#include <vector>

#include "ops.hpp"
#include "support/module.hpp"

#include <numpy/arrayobject.h>

namespace trajops {

trajmodel::Classes g_classes{};
PyObject* g_module_object = nullptr;
curvekit::splcjoin_fn g_splcjoin = nullptr;
curvekit::splcsli_fn g_splcsli = nullptr;

namespace {

// Python functions, in the order of __all__.
constexpr const char* kAll[] = {"join", "joins", "trajsli", "mirror", "add", "rshift",
                                "ashift", "hscale", "adapt", "derivative", "antiderivative",
                                "setValueTr", "setValueAm", "setValueSm", "savexml",
                                "saveallxml"};

// The module's method table, in this order.
constexpr const char* kMethods[] = {"join", "trajsli", "mirror", "add", "rshift", "ashift",
                                    "hscale", "adapt", "derivative", "antiderivative",
                                    "savexml"};

// Functions the module body makes.
constexpr const char* kBodyFunctions[] = {"joins", "saveallxml"};

// Native entries, in the order start-up publishes them.
constexpr const char* kEntries[] = {
    "join", "trajsli", "mirror", "add", "rshift", "ashift", "hscale", "adapt", "derivative",
    "antiderivative", "savexml", "setValueTr_Point1d", "setValueTr_tuple",
    "setValueAm_Point1d", "setValueAm_tuple", "setValueSm_Point1d", "setValueSm_tuple"};

// The dispatchers and their forms, keyed by the type name each form takes.
struct Dispatcher {
    const char* name;
    const char* point_form;
    const char* tuple_form;
};
constexpr Dispatcher kDispatchers[] = {
    {"setValueTr", "setValueTr_Point1d", "setValueTr_tuple"},
    {"setValueAm", "setValueAm_Point1d", "setValueAm_tuple"},
    {"setValueSm", "setValueSm_Point1d", "setValueSm_tuple"},
};

std::vector<std::span<const Row>> families() {
    return {joinslice_rows(), mirror_rows(), transform_rows(), condition_rows(), save_rows()};
}

const Row* find_row(const char* name) { return pz::find_row(families(), name); }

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

/// A function object of the module made from a row, a form or a dispatcher.
pz::Ref function(PyObject* module, PyMethodDef* def, PyObject* self = nullptr) {
    pz::Ref name = pz::check(PyModule_GetNameObject(module));
    return pz::check(PyCFunction_NewEx(def, self, name.get()));
}

/// The method rows of the body's functions and of the forms, kept for the life of the
/// process (the function objects refer to them).
PyMethodDef* kept_def(const char* name) {
    static std::vector<PyMethodDef*> kept;
    const Row* r = find_row(name);
    if (!r) pz::raise(PyExc_SystemError, "trajops has no function '%s'", name);
    kept.push_back(new PyMethodDef(r->def));
    return kept.back();
}

PyObject* g_module = nullptr;

void startup(PyObject* module) {
    warn_on_version_change("pyzuvo.trajops");

    pz::add_entry_table(module, [](PyObject* entries) {
        for (const char* name : kEntries)
            if (const Row* r = find_row(name); r && r->publish) r->publish(entries, name);
    });

    trajmodel::Classes classes = trajmodel::import_classes();
    // The class references are held here until start-up succeeds.
    pz::Ref held[] = {pz::Ref::steal(reinterpret_cast<PyObject*>(classes.base.type)),
                      pz::Ref::steal(reinterpret_cast<PyObject*>(classes.point.type)),
                      pz::Ref::steal(reinterpret_cast<PyObject*>(classes.trajectory.type))};

    pz::Ref np = pz::check(PyImport_ImportModule("numpy"));

    pz::Ref ck = pz::check(PyImport_ImportModule("pyzuvo.curvekit"));
    const auto splcjoin = pz::bind<curvekit::splcjoin_fn>(ck.get(), "splcjoin");
    const auto splcsli = pz::bind<curvekit::splcsli_fn>(ck.get(), "splcsli");

    pz::check_status(PyModule_AddObjectRef(module, "np", np.get()));
    pz::import_numpy_api(_import_array);

    pz::add_all(module, kAll);

    for (const char* name : kBodyFunctions)
        pz::check_status(
            PyModule_AddObjectRef(module, name, function(module, kept_def(name)).get()));
    for (const Dispatcher& d : kDispatchers) {
        pz::Ref forms = pz::check(PyDict_New());
        pz::check_status(PyDict_SetItemString(
            forms.get(), "Point1d", function(module, kept_def(d.point_form)).get()));
        pz::check_status(PyDict_SetItemString(
            forms.get(), "tuple", function(module, kept_def(d.tuple_form)).get()));
        pz::check_status(PyModule_AddObjectRef(
            module, d.name, function(module, dispatcher_def(d.name), forms.get()).get()));
    }

    // Bindings are recorded only once every step has passed: a failed start-up leaves none.
    for (pz::Ref& r : held) r.release();
    g_classes = classes;
    g_splcjoin = splcjoin;
    g_splcsli = splcsli;
    g_module_object = module;
}

int exec_module(PyObject* module) {
    const int rc = pz::run_startup(g_module, module, "trajops", startup);
    if (rc < 0) pz::add_traceback_line("init pyzuvo.trajops", __FILE__, __LINE__);
    return rc;
}

std::vector<PyMethodDef> g_methods;
std::string g_doc;

/// Module docstring: a summary line, then every function of __all__.
std::string module_doc() {
    std::string doc =
        "\nThis module contains the basic functions to work on the trajectories.\n\n"
        "All functions\n-------------\n";
    for (const char* name : kAll) doc += std::string(name) + "\n";
    return doc + "\n";
}

PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "trajops", nullptr, 0, nullptr,
                     pz::module_slots<&g_module, &exec_module>, nullptr, nullptr, nullptr};

}  // namespace

}  // namespace trajops

PyMODINIT_FUNC PyInit_trajops() {
    using namespace trajops;
    return pz::init_module_def(
        g_def, g_methods, g_doc,
        [](std::vector<PyMethodDef>& methods) {
            for (const char* name : kMethods)
                if (const Row* r = find_row(name)) methods.push_back(r->def);
        },
        module_doc);
}

// The curvekit module: start-up, entry table, __all__ and docstring.
#include <string>
#include <vector>

#include "kit.hpp"
#include "support/entries.hpp"
#include "support/module.hpp"

#include <numpy/arrayobject.h>

namespace curvekit {

bool g_assertions = true;
pz::dgbsv_t g_dgbsv = nullptr;
pz::dgesv_t g_dgesv = nullptr;
pz::dgemm_t g_dgemm = nullptr;

namespace {

const pz::Def* const kFunctions[] = {CURVEKIT_FUNCTIONS(PZ_FUNCTION_ADDRESS)};

PyObject* g_module = nullptr;

auto startup(PyObject* module) {
    pz::add_entry_table(module, [](PyObject* table) { pz::publish_entries(table, kFunctions); });

    const auto dgbsv =
        pz::bind_scipy<pz::dgbsv_t>("scipy.linalg.cython_lapack", "dgbsv", pz::kDgbsvSig);
    const auto dgesv =
        pz::bind_scipy<pz::dgesv_t>("scipy.linalg.cython_lapack", "dgesv", pz::kDgesvSig);
    const auto dgemm = pz::bind_scipy<pz::dgemm_t>("scipy.linalg.cython_blas", "dgemm", pz::kDgemmSig);

    pz::Ref np = pz::check(PyImport_ImportModule("numpy"));
    pz::check_status(PyModule_AddObjectRef(module, "NP", np.get()));

    pz::add_all(module, pz::exported(kFunctions));

    const bool assertions = pz::assertions_enabled();
    return [=]() noexcept {
        g_dgbsv = dgbsv;
        g_dgesv = dgesv;
        g_dgemm = dgemm;
        g_assertions = assertions;
    };
}

int exec_module(PyObject* module) {
    return pz::start_module(g_module, module, "curvekit", _import_array, startup);
}

std::vector<PyMethodDef> g_methods;
std::string g_doc;

/// Module docstring: every function with the core routine it wraps.
std::string module_doc() {
    std::string doc =
        "B-spline curve toolkit over float64 NumPy arrays.\n\n"
        "Outputs are written into arrays that the caller supplies. Core error codes\n"
        "become exceptions: negative codes ValueError, 1 MemoryError, 2 ZeroDivisionError.\n\n"
        "function         core routine\n"
        "---------------  --------------------------\n";
    for (const pz::Def* d : kFunctions)
        if (d->face == pz::Face::table) {
            std::string line = d->name();
            line.resize(17, ' ');
            doc += line + d->note + "\n";
        }
    return doc;
}

PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "curvekit", nullptr, 0, nullptr,
                     pz::module_slots<nullptr, &exec_module>, nullptr, nullptr, nullptr};

}  // namespace

}  // namespace curvekit

PyMODINIT_FUNC PyInit_curvekit() {
    using namespace curvekit;
    return pz::init_module_def(
        g_def, g_methods, g_doc,
        [](std::vector<PyMethodDef>& methods) { pz::add_table_methods(methods, kFunctions); },
        module_doc);
}

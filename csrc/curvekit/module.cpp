// The curvekit module: start-up, entry table, __all__ and docstring.
#include <string>

#include "kit.hpp"
#include "support/entries.hpp"
#include "support/module.hpp"

#include <numpy/arrayobject.h>

namespace curvekit {

bool g_assertions = true;
pz::dgbsv_t g_dgbsv = nullptr;
pz::dgesv_t g_dgesv = nullptr;

namespace {

const pz::Def* const kFunctions[] = {CURVEKIT_FUNCTIONS(PZ_FUNCTION_ADDRESS)};

auto startup(PyObject* module) {
    pz::add_entry_table(module, [](PyObject* table) { pz::publish_entries(table, kFunctions); });

    const auto dgbsv =
        pz::bind_scipy<pz::dgbsv_t>("scipy.linalg.cython_lapack", "dgbsv", pz::kDgbsvSig);
    const auto dgesv =
        pz::bind_scipy<pz::dgesv_t>("scipy.linalg.cython_lapack", "dgesv", pz::kDgesvSig);
    // The import needs dgemm from SciPy's BLAS binding; nothing calls it (the fits form their
    // normal matrices themselves), so it is bound and not kept.
    pz::bind_scipy<pz::dgemm_t>("scipy.linalg.cython_blas", "dgemm", pz::kDgemmSig);

    pz::Ref np = pz::check(PyImport_ImportModule("numpy"));
    pz::check_status(PyModule_AddObjectRef(module, "NP", np.get()));

    pz::add_all(module, pz::exported(kFunctions));

    const bool assertions = pz::assertions_enabled();
    return [=]() noexcept {
        g_dgbsv = dgbsv;
        g_dgesv = dgesv;
        g_assertions = assertions;
    };
}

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

/// What is the module's own; pz::ExtensionModule makes the rest.
struct Module {
    static constexpr const char* name = "curvekit";
    /// Every creation makes a new module object.
    static constexpr bool kNewOnEveryCreation = true;
    static constexpr auto& functions = kFunctions;
    static constexpr auto import_numpy = &_import_array;
    static constexpr auto startup = &curvekit::startup;
    static constexpr auto doc = &module_doc;
};

}  // namespace

}  // namespace curvekit

PZ_MODULE_INIT(curvekit, curvekit::Module)

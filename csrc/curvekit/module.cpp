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

// Python functions, in the order of __all__.
constexpr const char* kAll[] = {
    "validknots", "eqspaced", "averaging", "averaging2", "averaging3", "averagcpts", "findspan",
    "findspanmult", "bfunpev", "bfuncev", "bfunspev", "dbfunspev", "splpev", "splcev", "dsplpev",
    "dsplcev", "dsplcpts", "dsplcpts2", "asplcpts", "splkins", "splkref", "splkrem", "splksrem",
    "splkrem_notol", "getbndrem", "degelevc", "gcsplint", "gdsplint", "gadsplint", "cdsplint",
    "splcjoin", "splcsli", "knotuniondim", "splcsum", "kevalappr", "gcsplapp", "gdsplapp",
    "knotsdegelev", "bezpev", "bezcev", "bezpev2", "bezcev2", "getbezmat"};

// Native entries, in the order start-up publishes them.
constexpr const char* kEntries[] = {
    "validknots", "eqspaced", "averaging", "averaging2", "averaging3", "distintknots",
    "kevalappr", "gcsplint", "gdsplint", "cdsplint", "gcsplapp", "gdsplapp", "gadsplint",
    "averagcpts", "findspan", "findspanmult", "bfunpev", "bfuncev", "bfunspev", "dbfunspev",
    "splpev", "splcev", "dsplpev", "dsplcev", "dsplcpts", "splkins", "splkrem", "splksrem",
    "splkrem_notol", "getbndrem", "degelevc", "asplcpts", "dsplcpts2", "splkref", "splcjoin",
    "splcsli", "knotuniondim", "splcsum", "knotsdegelev", "bezpev", "bezcev", "bezpev2",
    "bezcev2", "getbmtxelement", "getbezmat"};

std::vector<std::span<const Row>> families() {
    return {eval_rows(), knots_rows(),   basis_rows(), bezier_rows(),   cubic_rows(),
            fit_rows(),  knotops_rows(), union_rows(), joinslice_rows()};
}

const Row* find_row(const char* name) { return pz::find_row(families(), name); }

PyObject* g_module = nullptr;

void startup(PyObject* module) {
    pz::add_entry_table(module, [](PyObject* table) {
        for (const char* name : kEntries)
            if (const Row* r = find_row(name)) r->publish(table, name);
    });

    g_dgbsv = pz::bind_scipy<pz::dgbsv_t>("scipy.linalg.cython_lapack", "dgbsv", pz::kDgbsvSig);
    g_dgesv = pz::bind_scipy<pz::dgesv_t>("scipy.linalg.cython_lapack", "dgesv", pz::kDgesvSig);
    g_dgemm = pz::bind_scipy<pz::dgemm_t>("scipy.linalg.cython_blas", "dgemm", pz::kDgemmSig);

    pz::Ref np = pz::check(PyImport_ImportModule("numpy"));
    pz::check_status(PyModule_AddObjectRef(module, "NP", np.get()));
    pz::cache_ndarray_type();
    pz::import_numpy_api(_import_array);

    pz::add_all(module, kAll, [](const char* name) {
        const Row* r = find_row(name);
        return r && r->def.ml_meth;
    });

    g_assertions = pz::assertions_enabled();
}

int exec_module(PyObject* module) {
    return pz::run_startup(g_module, module, "pyzuvo.curvekit", startup);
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
    for (const char* name : kAll)
        if (const Row* r = find_row(name); r && r->def.ml_meth) {
            std::string line = name;
            line.resize(17, ' ');
            doc += line + r->core + "\n";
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
        [](std::vector<PyMethodDef>& methods) {
            for (const char* name : kAll)
                if (const Row* r = find_row(name); r && r->def.ml_meth) methods.push_back(r->def);
        },
        module_doc);
}

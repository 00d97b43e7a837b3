// The curvekit module: start-up, entry table, __all__ and docstring.
#include <cstring>
#include <string>
#include <vector>

#include "kit.hpp"
#include "support/module.hpp"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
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

const Row* find_row(const char* name) {
    for (auto family : families())
        for (const Row& r : family)
            if (std::strcmp(r.def.ml_name, name) == 0) return &r;
    return nullptr;
}

PyObject* g_module = nullptr;

void startup(PyObject* module) {
    pz::Ref table = pz::check(PyDict_New());
    for (const char* name : kEntries)
        if (const Row* r = find_row(name)) r->publish(table.get(), name);
    pz::check_status(PyModule_AddObjectRef(module, pz::kEntryTable, table.get()));

    g_dgbsv = pz::bind_scipy<pz::dgbsv_t>("scipy.linalg.cython_lapack", "dgbsv", pz::kDgbsvSig);
    g_dgesv = pz::bind_scipy<pz::dgesv_t>("scipy.linalg.cython_lapack", "dgesv", pz::kDgesvSig);
    g_dgemm = pz::bind_scipy<pz::dgemm_t>("scipy.linalg.cython_blas", "dgemm", pz::kDgemmSig);

    pz::Ref np = pz::check(PyImport_ImportModule("numpy"));
    pz::check_status(PyModule_AddObjectRef(module, "NP", np.get()));
    pz::cache_ndarray_type();
    if (_import_array() < 0) {
        PyErr_Clear();
        pz::raise(PyExc_ImportError, "numpy.core.multiarray failed to import");
    }

    pz::Ref all = pz::check(PyList_New(0));
    for (const char* name : kAll)
        if (const Row* r = find_row(name); r && r->def.ml_meth)
            pz::check_status(PyList_Append(all.get(), pz::check(PyUnicode_FromString(name)).get()));
    pz::check_status(PyModule_AddObjectRef(module, "__all__", all.get()));

    g_assertions = pz::assertions_enabled();
}

int exec_module(PyObject* module) {
    return pz::run_startup(g_module, module, "pyzuvo.curvekit", startup);
}

int64_t g_interpreter = -1;

PyObject* create_module(PyObject* spec, PyModuleDef*) {
    return pz::create_module(spec, g_interpreter);
}

PyModuleDef_Slot g_slots[] = {{Py_mod_create, reinterpret_cast<void*>(&create_module)},
                              {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
                              {0, nullptr}};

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

PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "curvekit", nullptr, 0, nullptr, g_slots,
                     nullptr, nullptr, nullptr};

}  // namespace

}  // namespace curvekit

PyMODINIT_FUNC PyInit_curvekit() {
    using namespace curvekit;
    if (g_methods.empty()) {
        for (const char* name : kAll)
            if (const Row* r = find_row(name); r && r->def.ml_meth) g_methods.push_back(r->def);
        g_methods.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
        g_doc = module_doc();
        g_def.m_doc = g_doc.c_str();
        g_def.m_methods = g_methods.data();
    }
    return PyModuleDef_Init(&g_def);
}

// Binding LAPACK and BLAS routines from SciPy's capsule tables.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>
#include <string>

#include "errors.hpp"
#include "ref.hpp"

namespace pz {

using dgbsv_t = void (*)(int* n, int* kl, int* ku, int* nrhs, double* ab, int* ldab, int* ipiv,
                         double* b, int* ldb, int* info);
using dgesv_t = void (*)(int* n, int* nrhs, double* a, int* lda, int* ipiv, double* b, int* ldb,
                         int* info);
using dgemm_t = void (*)(char* transa, char* transb, int* m, int* n, int* k, double* alpha,
                         double* a, int* lda, double* b, int* ldb, double* beta, double* c,
                         int* ldc);
using dtptrs_t = void (*)(char* uplo, char* trans, char* diag, int* n, int* nrhs, double* ap,
                          double* b, int* ldb, int* info);

/// Signature texts of the routines with SciPy's generated typedef names reduced to their type
/// letter ("d" for double).
inline constexpr const char* kDgbsvSig =
    "void (int *, int *, int *, int *, d *, int *, int *, d *, int *, int *)";
inline constexpr const char* kDgesvSig = "void (int *, int *, d *, int *, int *, d *, int *, int *)";
inline constexpr const char* kDgemmSig =
    "void (char *, char *, int *, int *, int *, d *, d *, int *, d *, int *, d *, d *, int *)";
inline constexpr const char* kDtptrsSig =
    "void (char *, char *, char *, int *, int *, d *, d *, int *, int *)";

/// "__pyx_t_..._d *" -> "d *": the typedef names carry the module path, the last letter
/// the element type.
inline std::string normalise_signature(const char* text) {
    std::string out;
    for (const char* s = text; *s;) {
        if (std::strncmp(s, "__pyx_t_", 8) == 0) {
            const char* e = s;
            while (*e == '_' || (*e >= 'a' && *e <= 'z') || (*e >= 'A' && *e <= 'Z') ||
                   (*e >= '0' && *e <= '9'))
                ++e;
            const char* last = e;
            while (last > s && last[-1] != '_') --last;
            out.append(last, e);
            s = e;
        } else {
            out.push_back(*s++);
        }
    }
    return out;
}

/// Fetches routine `name` from the capsule table of SciPy module `module_name`, checking its
/// signature: missing -> ImportError, different -> TypeError.
template <class Fn>
Fn bind_scipy(const char* module_name, const char* name, const char* signature) {
    Ref module = check(PyImport_ImportModule(module_name));
    Ref table = check(PyObject_GetAttrString(module.get(), "__pyx_capi__"));
    PyObject* cap = PyDict_Check(table.get()) ? PyDict_GetItemString(table.get(), name) : nullptr;
    if (!cap || !PyCapsule_CheckExact(cap))
        raise(PyExc_ImportError, "%s does not export '%s'", module_name, name);
    const char* cap_name = PyCapsule_GetName(cap);
    if (!cap_name || normalise_signature(cap_name) != signature)
        raise(PyExc_TypeError, "'%s' of %s has signature '%s', expected '%s'", name, module_name,
              cap_name ? cap_name : "", signature);
    void* fn = PyCapsule_GetPointer(cap, cap_name);
    if (!fn) throw PyErrorSet{};
    return reinterpret_cast<Fn>(fn);
}

}  // namespace pz

// Matching vectorcall arguments to parameter names, with the interpreter's usual errors.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "errors.hpp"

namespace pz {

/// Places positional and keyword arguments into out[0 .. nparams): a missing optional
/// argument stays null. Too many, missing, unknown or repeated arguments raise TypeError.
inline void match_args(const char* fname, const char* const* params, int nparams, int nrequired,
                       PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                       PyObject** out) {
    const Py_ssize_t npos = PyVectorcall_NARGS(nargsf);
    if (npos > nparams) {
        if (nrequired == nparams)
            raise(PyExc_TypeError, "%s() takes exactly %d positional argument%s (%zd given)", fname,
                  nparams, nparams == 1 ? "" : "s", npos);
        raise(PyExc_TypeError, "%s() takes at most %d positional argument%s (%zd given)", fname,
              nparams, nparams == 1 ? "" : "s", npos);
    }
    for (int i = 0; i < nparams; ++i) out[i] = i < npos ? args[i] : nullptr;
    if (kwnames) {
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            int slot = -1;
            for (int i = 0; i < nparams && slot < 0; ++i)
                if (PyUnicode_CompareWithASCIIString(key, params[i]) == 0) slot = i;
            if (slot < 0)
                raise(PyExc_TypeError, "'%U' is an invalid keyword argument for %s()", key, fname);
            if (out[slot])
                raise(PyExc_TypeError, "argument for %s() given by name ('%s') and position (%d)",
                      fname, params[slot], slot + 1);
            out[slot] = args[npos + k];
        }
    }
    for (int i = 0; i < nrequired; ++i)
        if (!out[i])
            raise(PyExc_TypeError, "%s() missing required argument '%s' (pos %d)", fname,
                  params[i], i + 1);
}

}  // namespace pz

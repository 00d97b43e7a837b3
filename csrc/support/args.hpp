// Matching vectorcall arguments to parameter names, with the interpreter's usual errors.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

#include "errors.hpp"
#include "ref.hpp"

namespace pz {

/// Raises the argument-count TypeError: "exactly" when every parameter is required, else
/// `bound` ("at most" for too many, "at least" for too few).
[[noreturn]] inline void raise_arg_count(const char* fname, int nparams, int nrequired,
                                         const char* bound, Py_ssize_t expected,
                                         Py_ssize_t given) {
    raise(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", fname,
          nrequired == nparams ? "exactly" : bound, expected, expected == 1 ? "" : "s", given);
}

/// Places positional and keyword arguments into out[0 .. nparams): a missing optional
/// argument stays null. Too many, missing, unknown or repeated arguments raise TypeError.
inline void match_args(const char* fname, const char* const* params, int nparams, int nrequired,
                       PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                       PyObject** out) {
    const Py_ssize_t npos = PyVectorcall_NARGS(nargsf);
    if (npos > nparams) raise_arg_count(fname, nparams, nrequired, "at most", nparams, npos);
    for (int i = 0; i < nparams; ++i) out[i] = i < npos ? args[i] : nullptr;
    if (kwnames) {
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            if (!PyUnicode_Check(key)) raise(PyExc_TypeError, "%.200s() keywords must be strings", fname);
            int slot = -1;
            for (int i = 0; i < nparams && slot < 0; ++i)
                if (PyUnicode_CompareWithASCIIString(key, params[i]) == 0) slot = i;
            if (slot < 0)
                raise(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", fname, key);
            if (out[slot])
                raise(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", fname,
                      key);
            out[slot] = args[npos + k];
        }
    }
    for (int i = 0; i < nrequired; ++i)
        if (!out[i]) raise_arg_count(fname, nparams, nrequired, "at least", nrequired, i);
}

/// match_args for a tuple and a keyword dict (tp_init, tp_call): the tuple's items are the
/// positional arguments, the dict's the keywords. `out` borrows from both.
inline void match_tuple_args(const char* fname, const char* const* params, int nparams,
                             int nrequired, PyObject* args, PyObject* kwargs, PyObject** out) {
    const Py_ssize_t npos = PyTuple_GET_SIZE(args);
    const Py_ssize_t nkw = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
    if (nkw == 0) {
        match_args(fname, params, nparams, nrequired, &PyTuple_GET_ITEM(args, 0),
                   static_cast<size_t>(npos), nullptr, out);
        return;
    }
    std::vector<PyObject*> all(&PyTuple_GET_ITEM(args, 0), &PyTuple_GET_ITEM(args, 0) + npos);
    Ref names = check(PyTuple_New(nkw));
    Py_ssize_t pos = 0, k = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
        PyTuple_SET_ITEM(names.get(), k++, Py_NewRef(key));
        all.push_back(value);
    }
    match_args(fname, params, nparams, nrequired, all.data(), static_cast<size_t>(npos),
               names.get(), out);
}

}  // namespace pz

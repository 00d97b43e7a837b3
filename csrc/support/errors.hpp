// The error boundary: C API failures become one C++ exception; entry points turn it back.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>

#include "ref.hpp"

namespace pz {

/// Thrown when a Python exception is set and the current operation must end.
struct PyErrorSet {};

/// Raises `type` with a formatted message (PyErr_Format's rules) and ends the operation.
template <class... A>
[[noreturn]] void raise(PyObject* type, const char* fmt, A... args) {
    PyErr_Format(type, fmt, args...);
    throw PyErrorSet{};
}

/// Returns a new reference, or ends the operation when the C API call failed.
inline Ref check(PyObject* o) {
    if (!o) throw PyErrorSet{};
    return Ref::steal(o);
}

/// Ends the operation when a C API call that returns -1 on failure failed.
inline void check_status(int rc) {
    if (rc < 0) throw PyErrorSet{};
}

/// Converts the C++ exception in flight into a pending Python exception.
inline void set_error_from_exception() noexcept {
    try {
        throw;
    } catch (const PyErrorSet&) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error without exception set");
    } catch (const std::bad_alloc&) {
        PyErr_SetString(PyExc_MemoryError, "memory allocation failed");
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
}

}  // namespace pz

// Owning reference to a Python object.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

#include "interpreter.hpp"

namespace pz {

/// Owns one reference. Build it with Ref::steal (takes over a new reference) or Ref::borrow
/// (adds one); release() hands the reference out. Dropping the reference may run Python code
/// (a __del__, a weak reference's callback); a thread the interpreter ends there parks, and
/// one it is ending on the way up keeps the reference (see interpreter.hpp).
class Ref {
public:
    Ref() = default;
    static Ref steal(PyObject* o) { return Ref(o); }
    static Ref borrow(PyObject* o) {
        Py_XINCREF(o);
        return Ref(o);
    }
    Ref(Ref&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) drop(std::exchange(obj_, std::exchange(other.obj_, nullptr)));
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { drop(obj_); }

    PyObject* get() const { return obj_; }
    PyObject* release() { return std::exchange(obj_, nullptr); }
    explicit operator bool() const { return obj_ != nullptr; }

private:
    explicit Ref(PyObject* o) : obj_(o) {}
    static void drop(PyObject* o) noexcept {
        if (o && !ending_thread()) park_on_thread_end([o] { Py_DECREF(o); });
    }
    PyObject* obj_ = nullptr;
};

}  // namespace pz

// Releasing the interpreter lock around numeric work.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "interpreter.hpp"

namespace pz {

/// Releases the interpreter lock for its lifetime. Only memory that no Python code can free
/// meanwhile may be touched inside. A thread the interpreter ends at the lock's return (it
/// is finalising) parks there and never leaves (restore_thread).
class ReleaseGil {
public:
    ReleaseGil() : state_(PyEval_SaveThread()) {}
    ~ReleaseGil() { restore_thread(state_); }
    ReleaseGil(const ReleaseGil&) = delete;
    ReleaseGil& operator=(const ReleaseGil&) = delete;

private:
    PyThreadState* state_;
};

}  // namespace pz

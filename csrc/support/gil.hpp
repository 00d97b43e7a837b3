// Releasing the interpreter lock around numeric work.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace pz {

/// Releases the interpreter lock for its lifetime. Only memory that no Python code can free
/// meanwhile may be touched inside.
class ReleaseGil {
public:
    ReleaseGil() : state_(PyEval_SaveThread()) {}
    ~ReleaseGil() { PyEval_RestoreThread(state_); }
    ReleaseGil(const ReleaseGil&) = delete;
    ReleaseGil& operator=(const ReleaseGil&) = delete;

private:
    PyThreadState* state_;
};

}  // namespace pz

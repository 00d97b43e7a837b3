// Releasing the interpreter lock around numeric work.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "errors.hpp"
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

// ---- lock-free sections that call a library ----
// The interpreter ends a thread only when it asks for the lock back, so a thread inside a
// lock-free section keeps computing while the process exits, and exit() runs the libraries'
// destructors (the BLAS beneath LAPACK tears its state down): a thread still inside such a
// library then crashes. The sections that call one (LAPACK, BLAS) are counted, per
// module; a callback at the very end of the interpreter's finalisation (Py_AtExit: after the
// interpreter is gone, before any C exit handler and any library destructor) closes them to
// new entries and waits for those in flight. A thread that reaches a closed gate, going in
// or coming out, parks: the interpreter it would return to is gone. Sections that call no
// library need no gate: the package's lock-free code uses no object with a static
// destructor, only locals, the heap and the C library's calls (the package's only static
// destructors are the modules' method tables and docstrings, used under the lock).

namespace exit_gate {

/// The high bit: closed; the rest: the sections in flight.
inline constexpr uint64_t kClosed = uint64_t{1} << 63;
inline std::atomic<uint64_t> state{0};

/// The exit callback: closes the gate, then waits for the sections in flight (each ends:
/// every loop of the package terminates).
inline void close() noexcept {
    state.fetch_or(kClosed);
    while ((state.load() & ~kClosed) != 0) usleep(100);
}

/// In a forked child only the forking thread lives: no section is in flight there.
inline void forget_in_child() noexcept { state.fetch_and(kClosed); }

}  // namespace exit_gate

/// Registers the module's exit callback, once per process (module start-up, under the
/// lock). Should the interpreter's table of exit callbacks be full, the C library's runs it,
/// still before the libraries' destructors.
inline void register_exit_gate() {
    static bool registered = false;
    if (registered) return;
    if (pthread_atfork(nullptr, nullptr, exit_gate::forget_in_child) != 0) throw std::bad_alloc{};
    if (Py_AtExit(exit_gate::close) != 0 && std::atexit(exit_gate::close) != 0)
        raise(PyExc_ImportError, "no room for an exit callback");
    registered = true;
}

/// Releases the interpreter lock for a section that calls a library (LAPACK, BLAS), through
/// the module's exit gate: the process exits only once the section has ended.
class ReleaseGilForLibrary {
public:
    ReleaseGilForLibrary() {
        if (exit_gate::state.fetch_add(1) & exit_gate::kClosed) {
            exit_gate::state.fetch_sub(1);
            park_thread();
        }
    }
    ~ReleaseGilForLibrary() {
        if (exit_gate::state.fetch_sub(1) & exit_gate::kClosed) park_thread();
    }
    ReleaseGilForLibrary(const ReleaseGilForLibrary&) = delete;
    ReleaseGilForLibrary& operator=(const ReleaseGilForLibrary&) = delete;

private:
    ReleaseGil unlocked_;  // released first, so that a thread parks without the lock
};

}  // namespace pz

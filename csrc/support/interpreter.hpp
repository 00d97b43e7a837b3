// The interpreter's internals the package relies on where the public C API offers no way,
// and its version-specific behaviour the package must meet: every such use is here, each
// with the versions it is known for and, for internals, a public fallback that compiles on
// every version. PYZUVO_PUBLIC_API_ONLY selects the fallbacks.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <unistd.h>

#include <cxxabi.h>

#include <atomic>

#if !defined(PYZUVO_PUBLIC_API_ONLY) && PY_VERSION_HEX >= 0x030A0000 && PY_VERSION_HEX < 0x030E0000
#define PYZUVO_KNOWN_INTERPRETER 1
#else
#define PYZUVO_KNOWN_INTERPRETER 0
#endif

namespace pz {

/// Sets the class attribute `name` of a class that was just made from a spec, before any
/// other code sees it; -1 with an exception set on failure. Known versions (3.10 to 3.13):
/// an immutable class is written through its dictionary, then the method caches are told.
/// Otherwise the class must have been made without Py_TPFLAGS_IMMUTABLETYPE (see
/// class_creation_flags); it is set as an attribute and the class is frozen by finish_class
/// where the interpreter can (3.14+).
[[nodiscard]] inline int set_class_attribute(PyTypeObject* type, const char* name,
                                             PyObject* value) {
#if PYZUVO_KNOWN_INTERPRETER
    if (PyDict_SetItemString(type->tp_dict, name, value) < 0) return -1;
    PyType_Modified(type);
    return 0;
#else
    return PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), name, value);
#endif
}

/// The flags a class is made with, for `immutable` flags wanted once its attributes are set.
inline unsigned long class_creation_flags(unsigned long flags) {
#if PYZUVO_KNOWN_INTERPRETER
    return flags;
#else
    return flags & ~static_cast<unsigned long>(Py_TPFLAGS_IMMUTABLETYPE);
#endif
}

/// Completes a class whose attributes are set: makes it immutable where that was deferred
/// and the interpreter has a public way (3.14+); before 3.14 the fallback class stays
/// mutable. -1 with an exception set on failure.
[[nodiscard]] inline int finish_class([[maybe_unused]] PyTypeObject* type) {
#if !PYZUVO_KNOWN_INTERPRETER && PY_VERSION_HEX >= 0x030E0000
    return PyType_Freeze(type);
#else
    return 0;
#endif
}

/// A number that changes whenever the class or one of its bases changes and is never
/// reused, or 0 when there is none: a cache keyed by it is sound while it stays the same.
/// Known versions: the class's method-cache version tag, assigned on demand (before 3.12 a
/// lookup of the interned `name` through the class assigns it). Fallback: 0, no caching.
inline unsigned int class_version(PyTypeObject* type, [[maybe_unused]] PyObject* name) {
#if PYZUVO_KNOWN_INTERPRETER
    if (!PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG)) {
#if PY_VERSION_HEX >= 0x030C0000
        PyUnstable_Type_AssignVersionTag(type);
#else
        PyObject* attr = PyObject_GetAttr(reinterpret_cast<PyObject*>(type), name);
        if (!attr) PyErr_Clear();
        Py_XDECREF(attr);
#endif
    }
    return PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) ? type->tp_version_tag : 0;
#else
    return 0;
#endif
}

// ---- threads the interpreter ends ----
// A thread that asks for the lock while another thread finalises the interpreter is ended
// by it: known versions 3.10 to 3.13 call pthread_exit, whose forced unwind
// (abi::__forced_unwind) runs the cleanups of the frames it crosses without the lock and
// aborts the process at the first noexcept frame, or when a handler ends without rethrowing
// it; 3.14+ hangs the thread in place. Any C-API call that may run Python code can be where
// that happens: the lock taken back, a last reference dropped (a __del__, a weak reference's
// callback), a buffer released, an allocation that collects, an override. So every package
// frame the unwind can reach either lets it pass (a frame that is not noexcept and whose
// cleanups release nothing in such a thread, see ending_thread) or parks the thread where
// it meets it: the error boundary of every function the interpreter calls, and the noexcept
// frames below it that call into the interpreter (the owning handles' releases, the lock's
// return), through park_on_thread_end. Only the forced unwind parks: a thread of a live
// interpreter that holds the lock is never parked (that would hang the process).

/// Never returns and touches nothing: the thread waits until the process exits.
[[noreturn]] inline void park_thread() noexcept {
    for (;;) pause();
}

/// Runs `call` (a C-API call that may run Python code) in a noexcept frame: a thread the
/// interpreter ends inside it parks here instead of unwinding into the frame.
template <class Call>
inline void park_on_thread_end(Call&& call) noexcept {
    try {
        call();
    } catch (abi::__forced_unwind&) {
        park_thread();
    }
}

/// Takes the lock back after PyEval_SaveThread (ReleaseGil's end); a thread ended there
/// parks at once. No look at the finalising state first: the finalising thread still takes
/// the lock back (a __del__ during teardown), and only the interpreter knows which one it is.
inline void restore_thread(PyThreadState* state) noexcept {
    park_on_thread_end([state] { PyEval_RestoreThread(state); });
}

/// The thread that runs the interpreter's exit, noted by note_exiting_thread as the exit
/// runs the atexit callbacks (each module registers it at start-up): once finalisation has
/// begun, the one thread that holds the lock. 0 before.
inline std::atomic<unsigned long> g_exiting_thread{0};

/// The atexit callback that notes the exiting thread.
inline PyObject* note_exiting_thread(PyObject*, PyObject*) {
    g_exiting_thread.store(PyThread_get_thread_ident(), std::memory_order_release);
    return Py_NewRef(Py_None);
}

/// True in a thread being ended on its way up to the frame that parks it (Python code it
/// ran beneath a call asked for the lock): a cleanup that releases Python objects or memory
/// leaves them alone then. The interpreter finalises (Py_IsInitialized turns false as it
/// starts, 3.10 to 3.13) and this is not the exiting thread, the only one that then holds
/// the lock. (PyGILState_Check cannot tell: on 3.10 and 3.11 it answers true for every
/// thread once finalisation has deleted its thread-local key.) Should the exiting thread go
/// unnoted, it too keeps what it would release: a leak at exit, never a release without
/// the lock.
inline bool ending_thread() noexcept {
    return !Py_IsInitialized() &&
           PyThread_get_thread_ident() != g_exiting_thread.load(std::memory_order_acquire);
}

}  // namespace pz

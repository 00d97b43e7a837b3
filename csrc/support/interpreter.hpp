// The interpreter's internals the package relies on where the public C API offers no way,
// and its version-specific behaviour the package must meet: every such use is here, each
// with the versions it is known for and, for internals, a public fallback that compiles on
// every version. PYZUVO_PUBLIC_API_ONLY selects the fallbacks.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pthread.h>
#include <unistd.h>

#include <cxxabi.h>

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
/// A class left mutable before 3.12 also gives up vectorcall: those versions keep calling
/// its instances' vectorcall after a new __call__ is assigned to the class.
inline unsigned long class_creation_flags(unsigned long flags) {
#if PYZUVO_KNOWN_INTERPRETER
    return flags;
#elif PY_VERSION_HEX >= 0x030C0000
    return flags & ~static_cast<unsigned long>(Py_TPFLAGS_IMMUTABLETYPE);
#else
    return flags & ~static_cast<unsigned long>(Py_TPFLAGS_IMMUTABLETYPE |
                                               Py_TPFLAGS_HAVE_VECTORCALL);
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
// aborts the process at the first noexcept frame, when a handler ends without rethrowing
// it, or when it starts while another exception is being handled (the C++ runtime then
// terminates); 3.14+ hangs the thread in place. Any C-API call that may run Python code can
// be where that happens: the lock taken back, a last reference dropped (a __del__, a weak
// reference's callback), a buffer released, an allocation that collects, an override. So
// every package frame the unwind can reach either lets it pass (a frame that is not
// noexcept and whose cleanups release nothing in such a thread, see ending_thread) or parks
// the thread where it meets it: the error boundary of every function the interpreter calls,
// and the noexcept frames below it that call into the interpreter (the owning handles'
// releases, the lock's return), through park_on_thread_end. Only the forced unwind parks: a
// thread of a live interpreter that holds the lock is never parked (that would hang the
// process). A catch handler only classifies what it caught; setting the error, an undo,
// anything that may run Python code runs after the handler has ended (errors.hpp's Caught).

/// Never returns and touches nothing: the thread waits until the process exits.
[[noreturn]] inline void park_thread() noexcept {
    for (;;) pause();
}

/// Runs `call` (a C-API call that may run Python code) in a noexcept frame: a thread the
/// interpreter ends inside it parks here instead of unwinding into the frame. The thread
/// end is no C++ exception: the runtime binds its handler's reference to no object, which
/// the undefined-behaviour sanitizer reports; and it unwinds the frames below without the
/// address sanitizer's knowledge, whose marks of their stack, stale, it would report where
/// the thread calls a function that does not return. So both are off in this frame.
template <class Call>
[[gnu::no_sanitize_undefined, gnu::no_sanitize_address]] inline void park_on_thread_end(
    Call&& call) noexcept {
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

/// True in a thread being ended on its way up to the frame that parks it (Python code it
/// ran beneath a call asked for the lock): a cleanup that releases Python objects or memory
/// leaves them alone then. Answered from the interpreter's own record of which thread holds
/// the lock: true when this thread does not. Known versions: 3.12 and 3.13 keep each
/// thread's attached state in a thread-local (read by PyThreadState_GetUnchecked, public
/// from 3.13, on 3.12 by its private alias _PyThreadState_UncheckedGet), null while the
/// thread has let the lock go; a thread ended while taking it back never has its state
/// attached. 3.10 and 3.11 keep one global, the state of the thread that holds the
/// lock, whose thread_id is the ident (pthread_self) of the thread that made it; they end
/// threads only once the runtime is marked finalising (_Py_IsFinalizing), and until then
/// every thread that gets here holds the lock. (Not PyGILState_Check: on 3.10 and 3.11 it
/// answers true for every thread once finalisation has deleted its thread-local key.)
/// Fallback: every thread keeps what it would release once finalisation has begun
/// (Py_IsInitialized turns false as the interpreter starts ending threads): a leak at exit.
inline bool ending_thread() noexcept {
#if PYZUVO_KNOWN_INTERPRETER && PY_VERSION_HEX >= 0x030D0000
    return PyThreadState_GetUnchecked() == nullptr;
#elif PYZUVO_KNOWN_INTERPRETER && PY_VERSION_HEX >= 0x030C0000
    return _PyThreadState_UncheckedGet() == nullptr;
#elif PYZUVO_KNOWN_INTERPRETER
    if (!_Py_IsFinalizing()) return false;
    const PyThreadState* holder = _PyThreadState_UncheckedGet();
    return !(holder && holder->thread_id == static_cast<unsigned long>(pthread_self()));
#else
    return !Py_IsInitialized();
#endif
}

}  // namespace pz

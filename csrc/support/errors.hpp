// The error boundary: C API failures become one C++ exception; entry points turn it back.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>
#include <optional>
#include <type_traits>

#include "interpreter.hpp"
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

/// The text of MemoryError for every allocation that failed or could not be made.
inline constexpr const char* kNoMemory = "memory allocation failed";

/// Raises MemoryError "memory allocation failed" and ends the operation.
[[noreturn]] inline void raise_no_memory() {
    PyErr_SetString(PyExc_MemoryError, kNoMemory);
    throw PyErrorSet{};
}

/// raise_no_memory unless every one of `blocks` (work space that tells whether it was had
/// through ok()) was allocated.
template <class... Blocks>
void require_allocated(const Blocks&... blocks) {
    if (!(blocks.ok() && ...)) raise_no_memory();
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

/// What a catch handler caught, classified there and acted on after the handler has ended:
/// acting may run Python code (an exception instantiated, an undo), and the runtime cannot
/// let the interpreter end the thread while an exception is being handled (see
/// interpreter.hpp).
enum class Caught { python_error, no_memory, other };

/// Classifies the exception being handled. Call only inside a catch handler that has let
/// abi::__forced_unwind pass; runs no Python code.
inline Caught classify_caught() noexcept {
    try {
        throw;
    } catch (const PyErrorSet&) {
        return Caught::python_error;
    } catch (const std::bad_alloc&) {
        return Caught::no_memory;
    } catch (...) {
        return Caught::other;
    }
}

/// Runs `body` and tells whether it threw: false when it returned, true when it threw a C++
/// exception, classified into `caught` (and, for one of no known kind, kept in `other` when
/// given). A thread the interpreter ends beneath `body` passes on. The handler that lets the
/// thread end pass binds a reference to no object (the thread end is no C++ exception),
/// which the undefined-behaviour sanitizer would report, and passes it on over stack the
/// address sanitizer still marks (see park_on_thread_end), so both are off in this frame
/// alone; `body` keeps them.
template <class Body>
[[gnu::no_sanitize_undefined, gnu::no_sanitize_address]] bool threw(
    Body&& body, Caught& caught, std::exception_ptr* other = nullptr) {
    try {
        body();
        return false;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        caught = classify_caught();
        if (other && caught == Caught::other) *other = std::current_exception();
        return true;
    }
}

/// Sets the pending Python exception for what was caught: a Python error stays as set
/// (SystemError should none be), std::bad_alloc becomes MemoryError "memory allocation
/// failed", anything else SystemError. Call after the handler: it may run Python code.
inline void set_error(Caught caught) {
    switch (caught) {
    case Caught::python_error:
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error without exception set");
        return;
    case Caught::no_memory:
        PyErr_SetString(PyExc_MemoryError, kNoMemory);
        return;
    case Caught::other:
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
        return;
    }
}

/// The error boundary of every function the interpreter or another module calls (type
/// slots, methods, native entries, start-up): runs `body` and returns its result, a Ref
/// handed over as a new reference. A C++ exception becomes the pending Python exception and
/// the function returns `failed` (NULL, -1, ...; without it the value-initialised result,
/// nothing for a void body), so no exception unwinds into the caller. A thread that the
/// interpreter ends beneath the body, or while the exception is set, parks here (see
/// interpreter.hpp): its unwind may neither be swallowed nor leave this frame.
template <class Body, class... Failed>
auto boundary(Body&& body, Failed... failed) noexcept {
    static_assert(sizeof...(Failed) <= 1, "one failure value");
    using B = decltype(body());
    using R = std::conditional_t<std::is_same_v<B, Ref>, PyObject*, B>;
    Caught caught = Caught::other;
    bool failed_body = true;
    if constexpr (std::is_void_v<B>) {
        park_on_thread_end([&] { failed_body = threw([&] { body(); }, caught); });
        if (!failed_body) return;
    } else {
        R result{};
        park_on_thread_end([&] {
            failed_body = threw(
                [&] {
                    if constexpr (std::is_same_v<B, Ref>) result = body().release();
                    else result = static_cast<R>(body());
                },
                caught);
        });
        if (!failed_body) return result;
    }
    // Setting the exception may run Python code too (an exception instantiated, a
    // collection on 3.10/3.11).
    park_on_thread_end([caught] { set_error(caught); });
    if constexpr (!std::is_void_v<R>) return R(failed...);
}

/// What a type slot returning R gives the interpreter on failure: null, or -1.
template <class R>
constexpr R slot_failure() {
    if constexpr (std::is_pointer_v<R>) return nullptr;
    else return R(-1);
}

template <auto F> struct Guarded;
template <class R, class... A, R (*F)(A...)>
struct Guarded<F> {
    using Result = std::conditional_t<std::is_same_v<R, Ref>, PyObject*, R>;
    static Result call(A... a) noexcept {
        if constexpr (std::is_void_v<R>) boundary([&] { F(a...); });
        else return boundary([&]() -> R { return F(a...); }, slot_failure<Result>());
    }
};

/// The plain function `F` (a type slot, a property's getter or setter) as the interpreter
/// calls it: the same parameters behind the error boundary, a Ref result handed over as a
/// new reference, a C++ exception becoming the pending exception and the slot's failure
/// value (null, -1, or nothing for a destructor).
template <auto F>
inline constexpr auto guarded = &Guarded<F>::call;

/// Calls a native entry or table slot whose result cannot signal failure (a number, or
/// nothing) and ends the operation when it left an exception pending; returns the result.
/// An entry with an object result signals failure by null: its result goes through check.
template <class Fn, class... A>
auto call_entry(Fn fn, A... args) {
    using R = decltype(fn(args...));
    static_assert(!std::is_same_v<R, PyObject*>, "an object result is checked by check()");
    if constexpr (std::is_void_v<R>) {
        fn(args...);
        if (PyErr_Occurred()) throw PyErrorSet{};
    } else {
        R r = fn(args...);
        if (PyErr_Occurred()) throw PyErrorSet{};
        return r;
    }
}

/// The pending exception, normalised (a new reference); the error indicator is cleared.
inline Ref take_exception() {
#if PY_VERSION_HEX >= 0x030C0000
    return Ref::steal(PyErr_GetRaisedException());
#else
    PyObject *type, *value, *trace;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    const Ref owned_type = Ref::steal(type), owned_trace = Ref::steal(trace);
    if (trace && value) PyException_SetTraceback(value, trace);
    return Ref::steal(value);
#endif
}

/// Makes `error` (as take_exception gave it) the pending exception again, the same object
/// with its context and traceback: without the implicit chaining of a new raise, which
/// would make an exception being handled by Python code its context.
inline void restore_exception(Ref error) {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(error.release());
#else
    PyObject* value = error.release();
    PyErr_Restore(Py_NewRef(PyExceptionInstance_Class(value)), value,
                  PyException_GetTraceback(value));
#endif
}

/// Runs `body`; when it fails (any exception but the interpreter's thread end), runs `undo`
/// with the error put aside, then lets the error reach the caller: a Python error as it
/// was, std::bad_alloc as MemoryError "memory allocation failed", another C++ exception
/// rethrown. Should `undo` fail too, its error is raised instead, the first one as its
/// context, as in an except block. The handlers only classify: the undo and the errors'
/// handling run after them.
template <class Body, class Undo>
auto undo_on_failure(Body&& body, Undo&& undo) {
    Caught first = Caught::other;
    std::exception_ptr first_other;
    using B = decltype(body());
    if constexpr (std::is_void_v<B>) {
        if (!threw([&] { body(); }, first, &first_other)) return;
    } else {
        std::optional<B> result;
        if (!threw([&] { result.emplace(body()); }, first, &first_other)) return std::move(*result);
    }
    Ref error;
    if (!first_other) {
        set_error(first);
        error = take_exception();
    }
    Caught later = Caught::other;
    std::exception_ptr later_other;
    const bool undone = !threw([&] { undo(); }, later, &later_other);
    if (later_other) std::rethrow_exception(later_other);
    if (first_other && undone) std::rethrow_exception(first_other);
    if (!undone) {
        set_error(later);
        if (Ref undo_error = take_exception()) {
            if (error && undo_error.get() != error.get())
                PyException_SetContext(undo_error.get(), error.release());
            error = std::move(undo_error);
        }
    }
    if (error) restore_exception(std::move(error));
    throw PyErrorSet{};
}

}  // namespace pz

// Python functions and native entries generated from one C++ implementation.
//
// An implementation is a plain function over native types (see types.hpp) that throws
// PyErrorSet on failure. `Impl<impl>::vectorcall<names>` makes it a METH_FASTCALL |
// METH_KEYWORDS Python function that converts its arguments in order (descriptor.hpp builds
// the rows); `entry<impl>` makes it a noexcept native entry that leaves the exception pending.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "args.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "ref.hpp"
#include "types.hpp"

namespace pz {

/// How a function takes its arguments.
enum class Takes : unsigned char {
    keywords,      ///< by position or by keyword
    positional,    ///< by position only: any keyword is refused
    one_argument,  ///< exactly one, by position, refused with the interpreter's texts for a
                   ///< function of one argument
};

/// A function's name, the names of its parameters in order, and how it takes them.
template <std::size_t N>
struct Names {
    const char* function;
    std::array<const char*, N> params;
    Takes takes = Takes::keywords;
};

/// The arguments of a function of any number of positional arguments and no keyword (its
/// only parameter, written "*name").
struct Rest {
    PyObject* const* items;
    Py_ssize_t count;
};

template <class T> struct NativeOf { using type = T; };
template <> struct NativeOf<Ref> { using type = PyObject*; };

template <class T> constexpr bool is_optional_v = IsOptional<T>::value;

/// Converts the arguments that are present and passes them to `f`; the result becomes a new
/// reference (None for void).
template <class R, class... A, class Fn, std::size_t... I>
PyObject* call_converted(Fn&& f, const char* const* params, PyObject** objs,
                         std::index_sequence<I...>) {
    std::tuple<Arg<A>...> held;
    // Converted left to right, each before the next, so the first bad argument raises.
    ((objs[I] ? std::get<I>(held).set(objs[I], params[I]) : void()), ...);
    if constexpr (std::is_void_v<R>) {
        f(std::get<I>(held).get()...);
        Py_RETURN_NONE;
    } else if constexpr (std::is_same_v<R, Ref>) {
        return f(std::get<I>(held).get()...).release();
    } else {
        return to_python(f(std::get<I>(held).get()...));
    }
}

/// The result of `f(rest)` as a new reference.
template <class R, class... A, class Fn>
PyObject* call_converted(Fn&& f, Rest rest) {
    if constexpr (std::is_void_v<R>) {
        f(rest);
        Py_RETURN_NONE;
    } else if constexpr (std::is_same_v<R, Ref>) {
        return f(rest).release();
    } else {
        return to_python(f(rest));
    }
}

/// Refuses keywords with the interpreter's texts for a function that takes none by name.
inline void refuse_keywords(const char* fname, PyObject* kwnames) {
    if (!kwnames || PyTuple_GET_SIZE(kwnames) == 0) return;
    PyObject* key = PyTuple_GET_ITEM(kwnames, 0);
    if (!PyUnicode_Check(key)) raise(PyExc_TypeError, "%.200s() keywords must be strings", fname);
    raise(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", fname, key);
}

/// The Python face of `f`, whose parameters A... N names: the arguments matched to the
/// names as N says they are taken and passed through call_converted. A failure sets the
/// Python error and returns null.
template <const auto& N, class R, class... A, class Fn>
PyObject* call_face(Fn&& f, PyObject* const* args, size_t nargsf, PyObject* kwnames) noexcept {
    constexpr int nparams = sizeof...(A);
    constexpr int nrequired = (0 + ... + (is_optional_v<A> ? 0 : 1));
    static_assert(N.params.size() == nparams, "one name per parameter");
    return boundary([&] {
        const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
        if constexpr (nparams == 1 && (std::is_same_v<A, Rest> && ...)) {
            refuse_keywords(N.function, kwnames);
            return call_converted<R, A...>(f, Rest{args, nargs});
        } else {
            PyObject* objs[nparams > 0 ? nparams : 1];
            if (N.takes != Takes::keywords && kwnames && PyTuple_GET_SIZE(kwnames) > 0)
                raise(PyExc_TypeError, "%.200s() takes no keyword arguments", N.function);
            if (N.takes == Takes::one_argument && nargs != 1)
                raise(PyExc_TypeError, "%.200s() takes exactly one argument (%zd given)",
                      N.function, nargs);
            match_args(N.function, N.params.data(), nparams, nrequired, args, nargs, kwnames,
                       objs);
            return call_converted<R, A...>(f, N.params.data(), objs,
                                           std::index_sequence_for<A...>{});
        }
    });
}

/// call_face for a call with a tuple and a keyword dict (a tp_call slot).
template <const auto& N, class R, class... A, class Fn>
PyObject* call_face_tuple(Fn&& f, PyObject* args, PyObject* kwargs) noexcept {
    constexpr int nparams = sizeof...(A);
    constexpr int nrequired = (0 + ... + (is_optional_v<A> ? 0 : 1));
    static_assert(N.params.size() == nparams && N.takes == Takes::keywords,
                  "a tp_call face takes its arguments by position or keyword");
    return boundary([&] {
        PyObject* objs[nparams > 0 ? nparams : 1];
        match_tuple_args(N.function, N.params.data(), nparams, nrequired, args, kwargs, objs);
        return call_converted<R, A...>(f, N.params.data(), objs, std::index_sequence_for<A...>{});
    });
}

template <auto F> struct Impl;

template <class R, class... A, R (*F)(A...)>
struct Impl<F> {
    using Native = typename NativeOf<R>::type (*)(A...) noexcept;
    /// The native entry: the implementation behind a noexcept boundary.
    static typename NativeOf<R>::type native(A... a) noexcept {
        return boundary([&]() -> R { return F(a...); });
    }

    template <const auto& N>
    static PyObject* vectorcall(PyObject*, PyObject* const* args, size_t nargsf,
                                PyObject* kwnames) noexcept {
        return call_face<N, R, A...>(
            [](auto&&... a) -> decltype(auto) { return F(std::forward<decltype(a)>(a)...); },
            args, nargsf, kwnames);
    }
};

template <auto F> struct BoundImpl;

/// A method implementation R f(PyObject* self, A...): its Python face converts the
/// arguments as Impl does and passes the receiver first.
template <class R, class... A, R (*F)(PyObject*, A...)>
struct BoundImpl<F> {
    template <const auto& N>
    static PyObject* vectorcall(PyObject* self, PyObject* const* args, size_t nargsf,
                                PyObject* kwnames) noexcept {
        return call_face<N, R, A...>(
            [self](auto&&... a) -> decltype(auto) {
                return F(self, std::forward<decltype(a)>(a)...);
            },
            args, nargsf, kwnames);
    }

    /// The same face as a tp_call slot.
    template <const auto& N>
    static PyObject* tp_call(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
        return call_face_tuple<N, R, A...>(
            [self](auto&&... a) -> decltype(auto) {
                return F(self, std::forward<decltype(a)>(a)...);
            },
            args, kwargs);
    }
};

/// Native entry of an implementation.
template <auto F>
constexpr typename Impl<F>::Native entry = &Impl<F>::native;

}  // namespace pz

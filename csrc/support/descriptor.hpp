// One descriptor per function: its implementation, parameter names, keyword rule and
// docstring in one place. The Python face, the docstring's signature line and the native
// entry are generated from it; a module lists its functions once, with the type of each
// native entry, in its *_api.hpp (see entries.hpp), and its method table, __all__ and entry
// table are built from that list.
//
// A family file describes each function with a constexpr pz::Function `name_desc` and
// exports it as the pz::Def that the module's list declares (PZ_DEFINE_FUNCTION), its
// native entry checked against the type the list gives it; a function defined but not
// declared in the module's list does not compile, one declared but defined nowhere does not
// link.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "entries.hpp"
#include "errors.hpp"
#include "function.hpp"
#include "ref.hpp"

namespace pz {

/// A raw Python face: the vectorcall function of a module function with its own argument
/// handling (self is the module, or what the function object was made with).
using RawFace = PyObject* (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames);

template <auto F> struct Arity : std::integral_constant<std::size_t, 0> {};
template <class R, class... A, R (*F)(A...)>
struct Arity<F> : std::integral_constant<std::size_t, sizeof...(A)> {};

/// The type of native entry E; NoEntry for none.
template <auto E> struct EntryType { using type = typename Impl<E>::Native; };
template <> struct EntryType<nullptr> { using type = NoEntry; };

/// Where a function's Python face goes.
enum class Face {
    table,  ///< the module's method table and __all__
    body,   ///< a function object the module body makes, listed in __all__
    hidden, ///< a function object the module body uses, not exported
    none,   ///< no Python face: a native entry only
};

/// How a descriptor's function takes its arguments (function.hpp's Takes).
inline constexpr Takes kPositionalOnly = Takes::positional;
inline constexpr Takes kOneArgument = Takes::one_argument;

/// The descriptor of a function. `F` is its implementation (converted arguments, see
/// function.hpp) or a RawFace; `E` its native entry (null: none). Each parameter is written
/// as in the signature line, with its default ("nu=1") where it has one; a RawFace's
/// parameters only describe it, and so does "*name" for the pz::Rest of a function of any
/// number of arguments.
template <auto F, auto E = F, std::size_t N = Arity<F>::value>
struct Function {
    static constexpr auto native = E;
    const char* function;
    std::array<const char*, N> params;
    const char* doc;
    Takes takes = Takes::keywords;
};

/// The name of parameter text `p`, without its default.
constexpr std::string_view param_name(std::string_view p) {
    const auto eq = p.find('=');
    return eq == std::string_view::npos ? p : p.substr(0, eq);
}

/// The docstring of descriptor D: the signature line "name(a, b=1, /)\n--\n\n" that
/// inspect.signature reads, then the docstring proper. Built at compile time.
template <const auto& D>
struct DocText {
    static constexpr std::string_view sep = ", ";
    static constexpr std::string_view tail = ")\n--\n\n";

    template <class Out>
    static constexpr void write(Out&& out) {
        out(std::string_view(D.function));
        out(std::string_view("("));
        bool listed = false;
        if constexpr (requires { D.shows_self; }) {
            if (D.shows_self) {
                out(std::string_view("$self, /"));
                listed = true;
            }
        }
        for (std::size_t i = 0; i < D.params.size(); ++i) {
            if (listed) out(sep);
            out(std::string_view(D.params[i]));
            listed = true;
        }
        if (D.takes != Takes::keywords && D.params.size() > 0) out(std::string_view(", /"));
        out(tail);
        out(std::string_view(D.doc));
    }
    static constexpr std::size_t size = [] {
        std::size_t n = 0;
        write([&](std::string_view s) { n += s.size(); });
        return n + 1;
    }();
    static constexpr std::array<char, size> text = [] {
        std::array<char, size> t{};
        std::size_t n = 0;
        write([&](std::string_view s) {
            for (char c : s) t[n++] = c;
        });
        return t;
    }();
};

/// The parameter names of descriptor D without their defaults, as the argument matcher
/// takes them.
template <const auto& D>
struct BareNames {
    static constexpr std::size_t N = D.params.size();
    static constexpr std::size_t size = [] {
        std::size_t n = 0;
        for (const char* p : D.params) n += param_name(p).size() + 1;
        return n + 1;
    }();
    static constexpr std::array<char, size> chars = [] {
        std::array<char, size> t{};
        std::size_t n = 0;
        for (const char* p : D.params) {
            for (char c : param_name(p)) t[n++] = c;
            t[n++] = '\0';
        }
        return t;
    }();
    static constexpr Names<N> names = [] {
        Names<N> r{D.function, {}, D.takes};
        std::size_t n = 0;
        for (std::size_t i = 0; i < N; ++i) {
            r.params[i] = chars.data() + n;
            n += param_name(D.params[i]).size() + 1;
        }
        return r;
    }();
};

/// A described function as a module uses it: its method row (ml_meth null without a Python
/// face), where the face goes, how it publishes its native entry (null: none) and a note of
/// the module's own (curvekit: the core routine it wraps).
struct Def {
    PyMethodDef method;
    Face face;
    void (*publish)(PyObject* table, const char* name);
    const char* note;

    const char* name() const { return method.ml_name; }
};

/// Every parameter of D named: a descriptor with fewer names than parameters does not
/// compile.
template <const auto& D>
constexpr bool all_named() {
    for (const char* p : D.params)
        if (!p || !*p) return false;
    return true;
}

template <const auto& D, auto F, auto E, std::size_t N>
Def def_of(const Function<F, E, N>&, Face face, const char* note) {
    static_assert(all_named<D>(), "one name per parameter");
    PyCFunction meth = nullptr;
    if (face != Face::none) {
        if constexpr (std::is_convertible_v<decltype(F), RawFace>) {
            meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(RawFace{F}));
        } else {
            meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(
                &Impl<F>::template vectorcall<BareNames<D>::names>));
        }
    }
    void (*publish_entry)(PyObject*, const char*) = nullptr;
    if constexpr (!std::is_same_v<decltype(E), std::nullptr_t>) publish_entry = &publish<E>;
    return Def{PyMethodDef{D.function, meth, METH_FASTCALL | METH_KEYWORDS,
                           face == Face::none ? nullptr : DocText<D>::text.data()},
               face, publish_entry, note};
}

/// The descriptor of a native entry `E` without a Python face.
template <auto E>
struct Entry {
    static constexpr auto native = E;
    const char* function;
};

template <const auto& D, auto E>
Def def_of(const Entry<E>&, Face, const char* note) {
    return Def{PyMethodDef{D.function, nullptr, 0, nullptr}, Face::none, &publish<E>, note};
}

/// The Def of descriptor D, its face going to `face`; its native entry must have the type
/// Fn (NoEntry: it has none).
template <const auto& D, class Fn = NoEntry>
Def def(Face face = Face::table, const char* note = nullptr) {
    using Described = std::remove_cvref_t<decltype(D)>;
    static_assert(std::is_same_v<typename EntryType<Described::native>::type, Fn>,
                  "the native entry has the type the module's list gives it");
    return def_of<D>(D, face, note);
}

template <auto F> struct ReceiverArity : std::integral_constant<std::size_t, 0> {};
template <class R, class... A, R (*F)(PyObject*, A...)>
struct ReceiverArity<F> : std::integral_constant<std::size_t, sizeof...(A)> {};

/// The descriptor of a method: `F`'s first parameter is the receiver, the others are
/// named as in Function.
template <auto F, std::size_t N = ReceiverArity<F>::value>
struct Method {
    const char* function;
    std::array<const char*, N> params;
    const char* doc;
    Takes takes = Takes::keywords;
    bool shows_self = false;  ///< the signature line starts "$self, /", as a slot's does
};

template <const auto& D, auto F, std::size_t N>
PyMethodDef method_def_of(const Method<F, N>&, int extra_flags) {
    static_assert(all_named<D>(), "one name per parameter");
    return PyMethodDef{D.function,
                       reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(
                           &BoundImpl<F>::template vectorcall<BareNames<D>::names>)),
                       METH_FASTCALL | METH_KEYWORDS | extra_flags, DocText<D>::text.data()};
}

/// The method row of a method descriptor D (function.hpp's BoundImpl is the receiver's
/// face), with `extra_flags` such as METH_COEXIST.
template <const auto& D>
PyMethodDef method_def(int extra_flags = 0) {
    return method_def_of<D>(D, extra_flags);
}

template <const auto& D, auto F, std::size_t N>
constexpr auto method_face_of(const Method<F, N>&) {
    return &BoundImpl<F>::template vectorcall<BareNames<D>::names>;
}

/// The vectorcall face of a method descriptor D, called with the receiver and the
/// arguments after it.
template <const auto& D>
constexpr auto method_face = method_face_of<D>(D);

template <const auto& D, auto F, std::size_t N>
constexpr ternaryfunc call_slot_of(const Method<F, N>&) {
    return &BoundImpl<F>::template tp_call<BareNames<D>::names>;
}

/// The tp_call slot of a method descriptor D (its __call__): the same face as its method
/// row, called with a tuple and a keyword dict.
template <const auto& D>
constexpr ternaryfunc call_slot = call_slot_of<D>(D);

/// Declares a function of a module's list (see the top of this file and entries.hpp); the
/// rest of the row gives its entry type, which is not needed here.
#define PZ_DECLARE_FUNCTION(name, ...) extern const ::pz::Def name [[gnu::visibility("hidden")]];
/// The address of a function of a module's list (declared in namespace fn), for the
/// module's table of them.
#define PZ_FUNCTION_ADDRESS(name, ...) &fn::name,
/// Defines the function `name` of the module's list from the family's descriptor name_desc
/// (in the module's namespace); its native entry must have the type Entries::name. The
/// arguments after the name are def's.
#define PZ_DEFINE_FUNCTION(name, ...)                                                              \
    const ::pz::Def fn::name = ::pz::def<name##_desc, Entries::name>(__VA_ARGS__)

/// The module's method table rows: the functions whose face goes to the table, in order.
inline void add_table_methods(std::vector<PyMethodDef>& methods,
                              std::span<const Def* const> functions) {
    for (const Def* d : functions)
        if (d->face == Face::table) methods.push_back(d->method);
}

/// Publishes the native entries of the functions that have one.
inline void publish_entries(PyObject* table, std::span<const Def* const> functions) {
    for (const Def* d : functions)
        if (d->publish) d->publish(table, d->name());
}

/// The names of the functions whose face is exported (table or body), in order: a module's
/// __all__ (module.hpp's add_all).
inline std::vector<const char*> exported(std::span<const Def* const> functions) {
    std::vector<const char*> names;
    for (const Def* d : functions)
        if (d->face == Face::table || d->face == Face::body) names.push_back(d->name());
    return names;
}

}  // namespace pz

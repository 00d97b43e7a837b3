// Extension classes with native method tables: building a class, attaching its table,
// binding it from another module, methods with a receiver and overridable table slots.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "args.hpp"
#include "convert.hpp"
#include "errors.hpp"
#include "function.hpp"
#include "interpreter.hpp"
#include "ref.hpp"
#include "types.hpp"

namespace pz {

/// Class attribute that carries a class's native method table (a capsule whose name is the
/// table's signature text).
inline constexpr const char* kTableAttr = "_native_table";

// ---- building a class ----

/// The native classes of this module: their own instances never look for Python overrides.
inline PyTypeObject* g_native_classes[8] = {};

inline bool is_native_class(PyTypeObject* type) {
    for (PyTypeObject* t : g_native_classes)
        if (t == type) return true;
    return false;
}

/// What a class is made of. The vectors are kept for the life of the process (the class
/// refers to them), so a ClassParts object must outlive its class.
struct ClassParts {
    std::vector<PyMethodDef> methods;
    std::vector<PyGetSetDef> getset;
    std::vector<PyType_Slot> slots;
    /// Further class attributes by name (new references, handed to the class).
    std::vector<std::pair<const char*, PyObject*>> attributes;
};

/// Creates the class `name` ("package.module.Class") of `basicsize` bytes deriving from
/// `base` (null: object), registers it as native, attaches `table` under kTableAttr with
/// the capsule name `signature` (kept alive by the caller) and publishes it in `module`.
inline PyTypeObject* make_class(PyObject* module, const char* name, Py_ssize_t basicsize,
                                unsigned flags, PyTypeObject* base, ClassParts& parts,
                                void* table, const std::string& signature) {
    parts.methods.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    parts.getset.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
    parts.slots.push_back(PyType_Slot{Py_tp_methods, parts.methods.data()});
    parts.slots.push_back(PyType_Slot{Py_tp_getset, parts.getset.data()});
    parts.slots.push_back(PyType_Slot{0, nullptr});
    PyType_Spec spec{name, static_cast<int>(basicsize), 0,
                     static_cast<unsigned>(class_creation_flags(flags | Py_TPFLAGS_IMMUTABLETYPE)),
                     parts.slots.data()};
    Ref bases = base ? check(PyTuple_Pack(1, reinterpret_cast<PyObject*>(base))) : Ref();
    Ref type = check(PyType_FromModuleAndSpec(module, &spec, bases.get()));
    Ref cap = check(PyCapsule_New(table, signature.c_str(), nullptr));
    PyTypeObject* t = reinterpret_cast<PyTypeObject*>(type.get());
    // The class is immutable from Python; its attributes are set before anyone sees it.
    set_class_attribute(t, kTableAttr, cap.get());
    for (auto& [attr_name, value] : parts.attributes) {
        Ref owned = Ref::steal(std::exchange(value, nullptr));
        set_class_attribute(t, attr_name, owned.get());
    }
    finish_class(t);
    for (PyTypeObject*& slot : g_native_classes)
        if (!slot) {
            slot = t;
            break;
        }
    check_status(PyModule_AddObjectRef(module, t->tp_name + std::string(t->tp_name).rfind('.') + 1,
                                       type.get()));
    return reinterpret_cast<PyTypeObject*>(type.release());
}

// ---- binding a class from another module ----

/// A class of another module with its native method table.
template <class Table>
struct BoundClass {
    PyTypeObject* type = nullptr;  ///< a new reference, held for the life of the process
    const Table* table = nullptr;
};

/// Fetches the class `name` from `module` and its table. A missing name raises the
/// interpreter's AttributeError, an object that is no class TypeError, instances smaller
/// than `basicsize` ValueError (larger ones only a RuntimeWarning) and a missing table or
/// one of another signature ImportError.
template <class Table>
BoundClass<Table> bind_class(PyObject* module, const char* name, Py_ssize_t basicsize,
                             const std::string& signature) {
    Ref obj = check(PyObject_GetAttrString(module, name));
    Ref modname = check(PyModule_GetNameObject(module));
    if (!PyType_Check(obj.get()))
        raise(PyExc_TypeError, "%U.%s is not a class", modname.get(), name);
    PyTypeObject* type = reinterpret_cast<PyTypeObject*>(obj.get());
    if (type->tp_basicsize < basicsize)
        raise(PyExc_ValueError, "%U.%s has the wrong size: expected %zd bytes, got %zd",
              modname.get(), name, basicsize, type->tp_basicsize);
    if (type->tp_basicsize > basicsize)
        check_status(PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                                      "%U.%s is larger than expected: %zd bytes, expected %zd",
                                      modname.get(), name, type->tp_basicsize, basicsize));
    Ref cap = Ref::steal(PyObject_GetAttrString(obj.get(), kTableAttr));
    if (!cap || !PyCapsule_IsValid(cap.get(), signature.c_str())) {
        PyErr_Clear();
        raise(PyExc_ImportError, "%U.%s has no native method table of the expected signature",
              modname.get(), name);
    }
    auto* table = static_cast<const Table*>(PyCapsule_GetPointer(cap.get(), signature.c_str()));
    return BoundClass<Table>{reinterpret_cast<PyTypeObject*>(obj.release()), table};
}

// ---- calls with an argument tuple ----

/// match_args for a tuple and a keyword dict (tp_init, tp_call): the tuple's items are the
/// positional arguments, the dict's the keywords. `out` borrows from both.
inline void match_tuple_args(const char* fname, const char* const* params, int nparams,
                             int nrequired, PyObject* args, PyObject* kwargs, PyObject** out) {
    const Py_ssize_t npos = PyTuple_GET_SIZE(args);
    const Py_ssize_t nkw = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
    if (nkw == 0) {
        match_args(fname, params, nparams, nrequired, &PyTuple_GET_ITEM(args, 0),
                   static_cast<size_t>(npos), nullptr, out);
        return;
    }
    std::vector<PyObject*> all(&PyTuple_GET_ITEM(args, 0), &PyTuple_GET_ITEM(args, 0) + npos);
    Ref names = check(PyTuple_New(nkw));
    Py_ssize_t pos = 0, k = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
        PyTuple_SET_ITEM(names.get(), k++, Py_NewRef(key));
        all.push_back(value);
    }
    match_args(fname, params, nparams, nrequired, all.data(), static_cast<size_t>(npos),
               names.get(), out);
}

// ---- methods with a receiver ----

/// An object argument, borrowed for the call.
template <> struct Arg<PyObject*> {
    PyObject* value = nullptr;
    void set(PyObject* o, const char*) { value = o; }
    PyObject* get() const { return value; }
};

template <auto F> struct BoundImpl;

/// A method implementation R f(PyObject* self, A...): its Python face converts the
/// arguments as pz::method does and passes the receiver first.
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
};

// ---- overridable slots ----

/// The answer of find_override for one slot, remembered for the last subclass asked.
struct OverrideCache {
    PyTypeObject* type = nullptr;
    unsigned int version = 0;
    bool own = false;  ///< the class's attribute is a native class's own method
};

/// The attribute `name` in the dictionaries of `type`'s method resolution order, as the
/// class's own lookup finds it before any descriptor is applied, or null.
inline Ref class_dict_lookup(PyTypeObject* type, PyObject* name) {
    PyObject* mro = type->tp_mro;
    if (!mro || !PyTuple_Check(mro)) raise(PyExc_SystemError, "class without a resolution order");
    Ref hold = Ref::borrow(mro);
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        PyTypeObject* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
#if PY_VERSION_HEX >= 0x030C0000
        Ref dict = check(PyType_GetDict(base));
#else
        Ref dict = Ref::borrow(base->tp_dict);
#endif
        if (!dict) continue;
        if (PyObject* attr = PyDict_GetItemWithError(dict.get(), name)) return Ref::borrow(attr);
        if (PyErr_Occurred()) throw PyErrorSet{};
    }
    return {};
}

/// True when the class attribute `name` of `type` is the method of one of the native
/// classes. Cached per subclass: sound while the class's version is unchanged (any change
/// to the class or its bases gives a new one, and versions are never reused).
inline bool class_has_own_method(PyTypeObject* type, PyObject* name, OverrideCache& cache) {
    const unsigned int version = class_version(type, name);
    if (version && cache.type == type && cache.version == version) return cache.own;
    Ref found = class_dict_lookup(type, name);
    PyObject* attr = found.get();
    const bool own = attr && ((Py_IS_TYPE(attr, &PyMethodDescr_Type) &&
                               is_native_class(reinterpret_cast<PyDescrObject*>(attr)->d_type)) ||
                              (PyInstanceMethod_Check(attr) &&
                               PyCFunction_Check(PyInstanceMethod_GET_FUNCTION(attr))));
    if (version) cache = OverrideCache{type, version, own};
    return own;
}

/// True when instances of `type` may carry a dictionary of their own.
inline bool has_instance_dict(PyTypeObject* type) {
#ifdef Py_TPFLAGS_MANAGED_DICT
    if (PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT)) return true;
#endif
    return type->tp_dictoffset != 0;
}

/// The Python override of the method `name` on `self`, or null. Instances of the native
/// classes are answered without any lookup. For a subclass with the usual attribute lookup
/// whose class attribute is the native method, only the instance dictionary is consulted;
/// otherwise the attribute is looked up, and a built-in method bound to `self` (a native
/// class's own, or a native function that the class binds as an instance method) is no
/// override.
inline Ref find_override(PyObject* self, PyObject* name, OverrideCache& cache) {
    PyTypeObject* type = Py_TYPE(self);
    if (is_native_class(type)) return {};
    if (type->tp_getattro == PyObject_GenericGetAttr && class_has_own_method(type, name, cache)) {
        if (!has_instance_dict(type)) return {};
        Ref dict = check(PyObject_GenericGetDict(self, nullptr));
        PyObject* shadow = PyDict_GetItemWithError(dict.get(), name);
        if (!shadow && PyErr_Occurred()) throw PyErrorSet{};
        return Ref::borrow(shadow);
    }
    Ref attr = check(PyObject_GetAttr(self, name));
    if (PyCFunction_Check(attr.get()) && PyCFunction_GET_SELF(attr.get()) == self) return {};
    if (PyMethod_Check(attr.get()) && PyMethod_GET_SELF(attr.get()) == self &&
        PyCFunction_Check(PyMethod_GET_FUNCTION(attr.get())))
        return {};
    return attr;
}

/// Python argument of an override call (a new reference).
inline Ref override_arg(double v) { return check(PyFloat_FromDouble(v)); }
inline Ref override_arg(int32_t v) { return check(PyLong_FromLong(v)); }
inline Ref override_arg(uint32_t v) { return check(PyLong_FromUnsignedLong(v)); }
inline Ref override_arg(PyObject* v) { return Ref::borrow(v ? v : Py_None); }
/// An array view: the caller's own array when there is one, else a float64 memoryview over
/// the same memory.
inline Ref override_arg(const Array1& a) {
    if (a.owner && a.owner != Py_None) return Ref::borrow(a.owner);
    static char format[] = "d";
    Py_ssize_t shape[1] = {a.len};
    Py_ssize_t strides[1] = {static_cast<Py_ssize_t>(sizeof(double))};
    Py_buffer view{};
    view.buf = a.data;
    view.len = a.len * static_cast<Py_ssize_t>(sizeof(double));
    view.itemsize = sizeof(double);
    view.format = format;
    view.ndim = 1;
    view.shape = shape;
    view.strides = strides;
    return check(PyMemoryView_FromBuffer(&view));
}

/// True when override_arg makes a new memoryview for the argument.
template <class T>
constexpr bool makes_view(const T&) { return false; }
inline bool makes_view(const Array1& a) { return !a.owner || a.owner == Py_None; }

/// The value of a tolerance record, or nothing when it gives none.
inline Ref override_arg(const TolOpt* o) {
    return o && o->count > 0 ? check(PyFloat_FromDouble(o->tol)) : Ref();
}

/// Native result of an override's Python result: `Check` (may be null) validates objects.
template <class R, auto Check>
typename NativeOf<R>::type from_override(Ref result) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_same_v<R, Ref>) {
        if constexpr (!std::is_null_pointer_v<decltype(Check)>) Check(result.get());
        return result.release();
    } else if constexpr (std::is_same_v<R, double>) {
        return to_double(result.get());
    } else if constexpr (std::is_same_v<R, int32_t>) {
        return to_int32(result.get());
    } else {
        static_assert(sizeof(R) == 0, "no conversion for this result type");
    }
}

template <class Tuple, class Seq> struct TakeFront;
template <class Tuple, std::size_t... I>
struct TakeFront<Tuple, std::index_sequence<I...>> {
    using type = std::tuple<std::tuple_element_t<I, Tuple>...>;
};

/// Splits a parameter list into the required parameters and a trailing optional record.
template <class... A>
struct SplitOptional {
    using all = std::tuple<A...>;
    using last = std::tuple_element_t<sizeof...(A) - 1, all>;
    static constexpr bool has = is_optional_v<last>;
    using req = typename TakeFront<all, std::make_index_sequence<sizeof...(A) - has>>::type;
    using opt = std::conditional_t<has, std::tuple<last>, std::tuple<>>;
};

template <>
struct SplitOptional<> {
    using req = std::tuple<>;
    using opt = std::tuple<>;
};

template <class R, class Req, class Opt> struct SlotOf;

/// The table slot of an implementation R f(PyObject* self, Req..., [Opt]): the dispatch flag
/// goes after the required arguments and before the optional record.
template <class R, class... Req, class... Opt>
struct SlotOf<R, std::tuple<Req...>, std::tuple<Opt...>> {
    using NR = typename NativeOf<R>::type;
    using type = NR (*)(PyObject*, Req..., int32_t, Opt...) noexcept;

    template <auto F, const auto& N, auto Check>
    static NR native(PyObject* self, Req... req, int32_t flag, Opt... opt) noexcept {
        try {
            if (!flag) {
                static PyObject* name = PyUnicode_InternFromString(N.function);
                static OverrideCache cache;
                if (!name) throw PyErrorSet{};
                if (Ref over = find_override(self, name, cache)) {
                    // Records come last: an absent one is left out, so the override's own
                    // default applies.
                    Ref args[] = {override_arg(req)..., override_arg(opt)..., Ref()};
                    PyObject* argv[sizeof...(Req) + sizeof...(Opt) + 1];
                    std::size_t argc = 0;
                    for (std::size_t i = 0; i < sizeof...(Req) + sizeof...(Opt); ++i)
                        if (args[i]) argv[argc++] = args[i].get();
                    Ref result = check(PyObject_Vectorcall(over.get(), argv, argc, nullptr));
                    // Memoryviews made here show memory the caller may free: released now,
                    // so that one kept by the override cannot reach it later.
                    const bool made[] = {makes_view(req)..., false};
                    for (std::size_t i = 0; i < sizeof...(Req); ++i)
                        if (made[i]) check(PyObject_CallMethod(args[i].get(), "release", nullptr));
                    return from_override<R, Check>(std::move(result));
                }
            }
            if constexpr (std::is_void_v<R>) {
                F(self, req..., opt...);
            } else if constexpr (std::is_same_v<R, Ref>) {
                return F(self, req..., opt...).release();
            } else {
                return F(self, req..., opt...);
            }
        } catch (...) {
            set_error_from_exception();
        }
        if constexpr (!std::is_void_v<R>) return NR{};
    }
};

template <auto F> struct SlotImpl;
template <class R, class... A, R (*F)(PyObject*, A...)>
struct SlotImpl<F> {
    using S = SlotOf<R, typename SplitOptional<A...>::req, typename SplitOptional<A...>::opt>;
};

/// The overridable table slot of a receiver implementation; N.function is the Python name
/// looked up for overrides and Check (or nullptr) validates an override's object result.
template <auto F, const auto& N, auto Check = nullptr>
constexpr typename SlotImpl<F>::S::type slot = &SlotImpl<F>::S::template native<F, N, Check>;

}  // namespace pz

// Conversion of Python arguments to native values and of native results to Python objects.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "errors.hpp"
#include "interpreter.hpp"
#include "types.hpp"

#include <numpy/ndarraytypes.h>

namespace pz {

/// NumPy's array type, cached at module start-up (cache_ndarray_type): exact ndarrays are
/// read straight from their fields, without the cost of exporting a buffer.
inline PyTypeObject* g_ndarray_type = nullptr;

inline void cache_ndarray_type() {
    Ref numpy = check(PyImport_ImportModule("numpy"));
    Ref type = check(PyObject_GetAttrString(numpy.get(), "ndarray"));
    if (!PyType_Check(type.get())) raise(PyExc_ImportError, "numpy.ndarray is not a type");
    g_ndarray_type = reinterpret_cast<PyTypeObject*>(type.release());
}

/// Integer from any object with an integer conversion; a float is truncated toward zero.
/// Other types raise TypeError "an integer is required"; values outside [lo, hi] raise
/// OverflowError with `too_low` or `too_high`.
inline long long to_integer(PyObject* o, long long lo, long long hi, const char* too_low,
                            const char* too_high) {
    if (PyFloat_Check(o)) {
        const double t = std::trunc(PyFloat_AS_DOUBLE(o));
        if (std::isnan(t)) raise(PyExc_ValueError, "cannot convert float NaN to integer");
        if (std::isinf(t)) raise(PyExc_OverflowError, "cannot convert float infinity to integer");
        if (t < static_cast<double>(lo)) raise(PyExc_OverflowError, "%s", too_low);
        if (t > static_cast<double>(hi)) raise(PyExc_OverflowError, "%s", too_high);
        return static_cast<long long>(t);
    }
    Ref num;
    if (!PyLong_Check(o)) {
        PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
        if (nb && nb->nb_index) num = check(PyNumber_Index(o));
        else if (nb && nb->nb_int && !PyUnicode_Check(o)) num = check(PyNumber_Long(o));
        else raise(PyExc_TypeError, "an integer is required");
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(num ? num.get() : o, &overflow);
    if (v == -1 && PyErr_Occurred()) throw PyErrorSet{};
    if (overflow < 0 || (!overflow && v < lo)) raise(PyExc_OverflowError, "%s", too_low);
    if (overflow > 0 || v > hi) raise(PyExc_OverflowError, "%s", too_high);
    return v;
}

/// Signed 32-bit int argument.
inline int32_t to_int32(PyObject* o) {
    return static_cast<int32_t>(to_integer(o, INT32_MIN, INT32_MAX,
                                           "value too large to convert to int",
                                           "value too large to convert to int"));
}

/// Unsigned 32-bit int argument.
inline uint32_t to_uint32(PyObject* o) {
    return static_cast<uint32_t>(to_integer(o, 0, UINT32_MAX,
                                            "can't convert negative value to unsigned int",
                                            "value too large to convert to unsigned int"));
}

/// Double: anything with a float conversion.
inline double to_double(PyObject* o) {
    if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
    const double v = PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) throw PyErrorSet{};
    return v;
}

/// Holds an exported buffer until the call returns. Its release may run Python code (an
/// exporter's __release_buffer__); a thread the interpreter ends there parks, and one it is
/// ending on the way up keeps the buffer (see interpreter.hpp).
class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() {
        if (held_ && !ending_thread()) park_on_thread_end([this] { PyBuffer_Release(&view_); });
    }

    /// Acquires a writable C-contiguous float64 buffer of `ndim` dimensions. None gives an
    /// empty view without storage. No buffer -> TypeError; any other mismatch -> ValueError.
    void acquire(PyObject* o, int ndim, const char* name) {
        if (o == Py_None) return;
        if (Py_TYPE(o) == g_ndarray_type && take_ndarray(reinterpret_cast<PyArrayObject*>(o), ndim))
            return;
        if (!PyObject_CheckBuffer(o))
            raise(PyExc_TypeError, "'%s' must be an array of float64, not %.200s", name,
                  Py_TYPE(o)->tp_name);
        check_status(PyObject_GetBuffer(o, &view_, PyBUF_RECORDS_RO));
        held_ = true;
        data_ = static_cast<double*>(view_.buf);
        if (view_.ndim != ndim)
            raise(PyExc_ValueError, "'%s' must have %d dimension%s, not %d", name, ndim,
                  ndim == 1 ? "" : "s", view_.ndim);
        if (!is_float64())
            raise(PyExc_ValueError, "'%s' must hold float64 values, not '%s'", name,
                  view_.format ? view_.format : "B");
        if (!PyBuffer_IsContiguous(&view_, 'C'))
            raise(PyExc_ValueError, "'%s' must be C-contiguous", name);
        if (view_.readonly) raise(PyExc_ValueError, "'%s' must be writable", name);
        if (reinterpret_cast<uintptr_t>(view_.buf) % alignof(double) != 0)
            raise(PyExc_ValueError, "'%s' must be aligned", name);
        shape_[0] = view_.shape[0];
        shape_[1] = ndim > 1 ? view_.shape[1] : 0;
    }

    Array1 array1(PyObject* owner) const {
        if (!data_) return Array1{nullptr, 0, nullptr};
        return Array1{data_, shape_[0], owner};
    }
    Array2 array2(PyObject* owner) const {
        if (!data_) return Array2{nullptr, 0, 0, nullptr};
        return Array2{data_, shape_[0], shape_[1], owner};
    }

private:
    /// A writable, aligned, C-contiguous native float64 ndarray of `ndim` dimensions is read
    /// from its fields; anything else goes through the buffer protocol and its checks.
    bool take_ndarray(PyArrayObject* a, int ndim) {
        const int need = NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_WRITEABLE | NPY_ARRAY_ALIGNED;
        const PyArray_Descr* descr = PyArray_DESCR(a);
        if (PyArray_NDIM(a) != ndim || (PyArray_FLAGS(a) & need) != need ||
            descr->type_num != NPY_DOUBLE || descr->byteorder == '>')
            return false;
        data_ = static_cast<double*>(PyArray_DATA(a));
        shape_[0] = PyArray_DIMS(a)[0];
        shape_[1] = ndim > 1 ? PyArray_DIMS(a)[1] : 0;
        return true;
    }

    bool is_float64() const {
        if (view_.itemsize != 8 || !view_.format) return false;
        const char* f = view_.format;
        if (*f == '@' || *f == '=' || *f == '<') ++f;
        return std::strcmp(f, "d") == 0;
    }

    Py_buffer view_{};
    bool held_ = false;
    double* data_ = nullptr;
    Py_ssize_t shape_[2] = {0, 0};
};

/// Holds one converted argument of native type T for the duration of a call.
template <class T> struct Arg;

/// A number argument, converted by `Convert`.
template <class T, T (*Convert)(PyObject*)>
struct NumberArg {
    T value;
    void set(PyObject* o, const char*) { value = Convert(o); }
    T get() const { return value; }
};

template <> struct Arg<int32_t> : NumberArg<int32_t, &to_int32> {};
template <> struct Arg<uint32_t> : NumberArg<uint32_t, &to_uint32> {};
template <> struct Arg<double> : NumberArg<double, &to_double> {};

/// An array argument of `ndim` dimensions, its buffer held for the call.
template <int ndim>
struct ArrayArg {
    Buffer buffer;
    PyObject* owner = nullptr;
    void set(PyObject* o, const char* name) {
        buffer.acquire(o, ndim, name);
        owner = o;
    }
};

template <> struct Arg<Array1> : ArrayArg<1> {
    Array1 get() const { return buffer.array1(owner); }
};

/// Read only by the callee, and converted as an Array1 (the same tests).
template <> struct Arg<ConstArray1> : ArrayArg<1> {
    ConstArray1 get() const { return buffer.array1(owner); }
};

template <> struct Arg<Array2> : ArrayArg<2> {
    Array2 get() const { return buffer.array2(owner); }
};

/// The end-slope pair: a tuple of exactly two numbers. Omitted -> null record (defaults).
template <> struct Arg<const DyOpt*> {
    DyOpt record{0, {0.0, 0.0}};
    bool given = false;
    void set(PyObject* o, const char* name) {
        if (!PyTuple_Check(o) || PyTuple_GET_SIZE(o) != 2)
            raise(PyExc_TypeError, "'%s' must be a tuple of two numbers", name);
        record.dy[0] = to_double(PyTuple_GET_ITEM(o, 0));
        record.dy[1] = to_double(PyTuple_GET_ITEM(o, 1));
        record.count = 1;
        given = true;
    }
    const DyOpt* get() const { return given ? &record : nullptr; }
};

/// The tolerance: a number. Omitted -> null record (default).
template <> struct Arg<const TolOpt*> {
    TolOpt record{0, 0.0};
    bool given = false;
    void set(PyObject* o, const char*) {
        record.tol = to_double(o);
        record.count = 1;
        given = true;
    }
    const TolOpt* get() const { return given ? &record : nullptr; }
};

/// Python object of a native result (a new reference).
inline PyObject* to_python(int32_t v) { return PyLong_FromLong(v); }
inline PyObject* to_python(uint32_t v) { return PyLong_FromUnsignedLong(v); }
inline PyObject* to_python(double v) { return PyFloat_FromDouble(v); }
inline PyObject* to_python(IntPair v) { return Py_BuildValue("(ii)", v.first, v.second); }
inline PyObject* to_python(PyObject* v) { return v; }

/// An object argument, borrowed for the call.
template <> struct Arg<PyObject*> {
    PyObject* value = nullptr;
    void set(PyObject* o, const char*) { value = o; }
    PyObject* get() const { return value; }
};

}  // namespace pz

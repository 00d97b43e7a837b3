// Native argument types of the modules' entry points and their signature texts.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace pz {

/// View of a contiguous one-dimensional float64 array owned by `owner` (may be null for an
/// array given as None, then data is null and len 0).
struct Array1 {
    double* data;
    Py_ssize_t len;
    PyObject* owner;
};

/// View of a contiguous one-dimensional float64 array that the callee only reads: what an
/// entry takes for the knots it reads, so that a trajectory's knots, which its hold hands out
/// read-only, pass without a cast. Any Array1 converts to it.
struct ConstArray1 {
    const double* data;
    Py_ssize_t len;
    PyObject* owner;

    ConstArray1() = default;
    constexpr ConstArray1(const double* d, Py_ssize_t n, PyObject* o) : data(d), len(n), owner(o) {}
    constexpr ConstArray1(const Array1& a) : data(a.data), len(a.len), owner(a.owner) {}
};

/// View of a C-contiguous two-dimensional float64 array, row-major.
struct Array2 {
    double* data;
    Py_ssize_t rows;
    Py_ssize_t cols;
    PyObject* owner;
};

/// Optional end slopes: `count` values given (0 or 1); a null record means none.
struct DyOpt {
    int32_t count;
    double dy[2];
};

/// Optional tolerance: `count` values given (0 or 1); a null record means none.
struct TolOpt {
    int32_t count;
    double tol;
};

/// A pair of ints, returned by value.
struct IntPair {
    int32_t first;
    int32_t second;
};

/// True for the optional-argument record types, which a Python face may leave out.
template <class T> struct IsOptional : std::false_type {};
template <> struct IsOptional<const DyOpt*> : std::true_type {};
template <> struct IsOptional<const TolOpt*> : std::true_type {};

/// One character per native type; the signature text of an entry is built from these.
template <class T> struct TypeCode;
template <> struct TypeCode<void> { static constexpr char value = 'v'; };
template <> struct TypeCode<int32_t> { static constexpr char value = 'i'; };
template <> struct TypeCode<uint32_t> { static constexpr char value = 'u'; };
template <> struct TypeCode<double> { static constexpr char value = 'd'; };
template <> struct TypeCode<Array1> { static constexpr char value = 'a'; };
template <> struct TypeCode<ConstArray1> { static constexpr char value = 'b'; };
template <> struct TypeCode<Array2> { static constexpr char value = 'A'; };
template <> struct TypeCode<const DyOpt*> { static constexpr char value = 'y'; };
template <> struct TypeCode<const TolOpt*> { static constexpr char value = 't'; };
template <> struct TypeCode<IntPair> { static constexpr char value = 'P'; };
template <> struct TypeCode<PyObject*> { static constexpr char value = 'O'; };

template <class F> struct Signature;

/// "r(abc)" for a function returning r and taking a, b, c, as a null-terminated array.
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> {
    static constexpr std::array<char, sizeof...(A) + 4> text = {
        TypeCode<R>::value, '(', TypeCode<A>::value..., ')', '\0'};
};

}  // namespace pz

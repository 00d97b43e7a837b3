// Types of the native entries that pyzuvo.trajforge publishes: the optional-argument records,
// one function type per factory and the list of factories. The signature text of each entry
// is derived from these.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <type_traits>

#include "support/entries.hpp"
#include "support/types.hpp"

namespace trajforge {

using pz::Array1;

/// A point (x, y) or any other pair of doubles, by value.
struct Pair {
    double x;
    double y;
};

/// Optional arguments of fromdata: `clamp` (as a boolean), then the end slopes `dy`.
/// Defaults: false, (0.0, 0.0).
struct FromdataOpt {
    int32_t count;
    int32_t clamp;
    Pair dy;
};

/// Optional argument of fromdatatdma: the end slopes `dy`. Default (0.0, 0.0).
struct TdmaOpt {
    int32_t count;
    Pair dy;
};

/// Optional arguments of sintraj: amplitude, phase (degrees), abscissa factor and the number
/// of end derivatives (-1: p - 1). Defaults: 1.0, 0.0, 1.0, -1.
struct SinOpt {
    int32_t count;
    double amp;
    double ph;
    double k;
    int32_t nu;
};

/// Optional arguments of costraj: the same fields as sintraj's, a record type of its own.
struct CosOpt {
    int32_t count;
    double amp;
    double ph;
    double k;
    int32_t nu;
};

/// Optional argument of polytraj: `dimless` (as a boolean). Default false.
struct PolyOpt {
    int32_t count;
    int32_t dimless;
};

}  // namespace trajforge

template <> struct pz::TypeCode<trajforge::Pair> { static constexpr char value = 'r'; };
template <> struct pz::TypeCode<const trajforge::FromdataOpt*> { static constexpr char value = 'F'; };
template <> struct pz::TypeCode<const trajforge::TdmaOpt*> { static constexpr char value = 'T'; };
template <> struct pz::TypeCode<const trajforge::SinOpt*> { static constexpr char value = 'S'; };
template <> struct pz::TypeCode<const trajforge::CosOpt*> { static constexpr char value = 'C'; };
template <> struct pz::TypeCode<const trajforge::PolyOpt*> { static constexpr char value = 'L'; };

namespace trajforge {

// Every entry returns a new reference to a Trajectory1d, or null with the exception set. The
// int32_t `dispatch` after the other parameters (before the record, where there is one) is
// the flag that the package's overridable entries carry; callers pass 0 and the factories,
// being module functions, ignore it.
using bspltraj_fn = PyObject* (*)(Array1 knots, Array1 cpts, int32_t p, int32_t order,
                                  int32_t dispatch) noexcept;
using fromdata_fn = PyObject* (*)(Array1 xp, Array1 fp, int32_t p, int32_t order,
                                  int32_t dispatch, const FromdataOpt* opt) noexcept;
using fromdatatdma_fn = PyObject* (*)(Array1 xp, Array1 fp, int32_t order, int32_t dispatch,
                                      const TdmaOpt* opt) noexcept;
using fromdatawaed_fn = PyObject* (*)(Array1 xp, Array1 fp, int32_t p, int32_t order, Array1 Ds,
                                      Array1 De, int32_t dispatch) noexcept;
using constant_fn = PyObject* (*)(double start, double stop, int32_t p, int32_t order, double k,
                                  int32_t dispatch) noexcept;
using zeros_fn = PyObject* (*)(double start, double stop, int32_t p, int32_t order,
                               int32_t dispatch) noexcept;
using ones_fn = zeros_fn;
using lin1p_fn = PyObject* (*)(double start, double stop, int32_t p, int32_t order, Pair pt,
                               double m, int32_t dispatch) noexcept;
using lin2p_fn = PyObject* (*)(double start, double stop, int32_t p, int32_t order, Pair pt1,
                               Pair pt2, int32_t dispatch) noexcept;
using sintraj_fn = PyObject* (*)(Array1 xp, int32_t p, int32_t order, int32_t dispatch,
                                 const SinOpt* opt) noexcept;
using costraj_fn = PyObject* (*)(Array1 xp, int32_t p, int32_t order, int32_t dispatch,
                                 const CosOpt* opt) noexcept;
using polytraj_fn = PyObject* (*)(double start, double stop, int32_t p, int32_t order, Array1 c,
                                  int32_t dispatch, const PolyOpt* opt) noexcept;

// The factories, in the order of __all__ (also the order of the entry table), each as
// X(name, type of its native entry). Every factory is described in its family's source file.
#define TRAJFORGE_FUNCTIONS(X)                                                                     \
    X(bspltraj, bspltraj_fn)                                                                       \
    X(fromdata, fromdata_fn)                                                                       \
    X(fromdatatdma, fromdatatdma_fn)                                                               \
    X(fromdatawaed, fromdatawaed_fn)                                                               \
    X(constant, constant_fn)                                                                       \
    X(zeros, zeros_fn)                                                                             \
    X(ones, ones_fn)                                                                               \
    X(lin1p, lin1p_fn)                                                                             \
    X(lin2p, lin2p_fn)                                                                             \
    X(sintraj, sintraj_fn)                                                                         \
    X(costraj, costraj_fn)                                                                         \
    X(polytraj, polytraj_fn)

/// The entry types by name: each family file's definition checks its function against
/// them, and the modules that bind the entries make their kits from them.
struct Entries {
    static constexpr const char* module = "pyzuvo.trajforge";
    TRAJFORGE_FUNCTIONS(PZ_ENTRY_MEMBER)
};

}  // namespace trajforge

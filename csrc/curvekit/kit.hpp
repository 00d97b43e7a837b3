// Shared pieces of the curvekit module: error translation, assertions, size guards and the
// rows through which each function family joins the module.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <span>

#include "core/kernels.hpp"
#include "curvekit/curvekit_api.hpp"
#include "support/errors.hpp"
#include "support/entries.hpp"
#include "support/descriptor.hpp"
#include "support/function.hpp"
#include "support/gil.hpp"
#include "support/overlap.hpp"
#include "support/scipy.hpp"
#include "support/types.hpp"

namespace curvekit {

// The module's functions, listed in curvekit_api.hpp. The Def note of each names the core
// routine it wraps ("-" for the module's own algorithms).
namespace fn {
CURVEKIT_FUNCTIONS(PZ_DECLARE_FUNCTION)
}  // namespace fn

/// Raises the exception of a nonzero core error code (nothing for 0 and codes 7 and above).
void check_info(int info);

using curvecore::Scratch;
using curvecore::ScratchOf;

/// True unless the interpreter runs with -O; read once at start-up.
extern bool g_assertions;

/// An assertion of the module: raises AssertionError (with `text`, or none when null) when
/// assertions are enabled and `ok` is false.
inline void kit_assert(bool ok, const char* text = nullptr) {
    if (g_assertions && !ok) {
        if (text) PyErr_SetString(PyExc_AssertionError, text);
        else PyErr_SetNone(PyExc_AssertionError);
        throw pz::PyErrorSet{};
    }
}

/// Highest index len - 1 of an array as the core's 32-bit int; an array too long for it
/// raises ValueError.
int highest_index(Py_ssize_t len, const char* name);

/// ValueError "'p' must be non-negative" for a negative degree.
void require_degree(int32_t p);

/// ValueError unless the array holds at least `need` values (or rows, with unit "rows").
void require_length(Py_ssize_t len, int64_t need, const char* name, const char* unit = "values");

/// The core reads n + p + 2 knots of U once p >= 0 and n >= p pass; refuse a shorter U.
inline void require_knots(const ConstArray1& U, int n, int p) {
    if (p >= 0 && n >= p) require_length(U.len, int64_t{n} + p + 2, "U");
}

/// The knot span k and multiplicity s of u (FindSpanMult) on the knots U[0 .. n + p + 1] read
/// as the evaluation reads them: in order where they are out of exact order (KnotsInOrder),
/// so that the span search places u where its value comes from. An operation that inserts u
/// or cuts at it places it with curvecore::knot_place instead.
inline void find_span_mult(int n, int p, double u, const double* U, int& k, int& s) {
    const curvecore::KnotsInOrder K(U, int64_t{n} + p + 2);
    pz::require_allocated(K);
    FindSpanMult(&n, &p, &u, K.data(), &k, &s);
}

// LAPACK and BLAS routines bound from SciPy at start-up.
extern pz::dgbsv_t g_dgbsv;
extern pz::dgesv_t g_dgesv;

}  // namespace curvekit

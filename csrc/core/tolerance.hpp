// How knots and parameters compare: the knot tolerance, the NaN scan and the order test.
// Shared by the core's routines and by every extension module (curvekit, trajmodel, trajops,
// trajforge), which include it from here so that all of them compare values alike; it is
// plain C++ and needs no Python header.
#pragma once

#include <cfloat>
#include <cmath>

namespace curvecore {

constexpr double kRelTol = 1e-9;   // relative part of the knot tolerance
constexpr double kAbsTol = 1e-13;  // absolute floor, also the magnitude that counts as zero

/// tol(a, b) = max(1e-9 * max(|a|, |b|), 1e-13), kept finite so that an infinite value
/// compares as far from every finite one.
/// (Plain comparisons instead of fmax/fmin, which are library calls on the hot path; a NaN
/// operand makes every comparison that uses the tolerance false either way.)
inline double tol(double a, double b) {
    const double fa = std::fabs(a), fb = std::fabs(b);
    const double scaled = kRelTol * (fa > fb ? fa : fb);
    return scaled > kAbsTol ? (scaled < DBL_MAX ? scaled : DBL_MAX) : kAbsTol;
}

/// a equals b within tolerance; false when either is NaN.
inline bool equal(double a, double b) { return std::fabs(a - b) <= tol(a, b); }

/// a lies below b by more than the tolerance.
inline bool below(double a, double b) { return a < b - tol(a, b); }

/// a has reached b: it is not below b minus the tolerance; for numbers the negation of below (a
/// parameter at the tie is placed in the span that starts at b, never between the two tests).
/// False when either is NaN.
inline bool reached(double a, double b) { return a >= b - tol(a, b); }

/// the value counts as 0.0.
inline bool is_zero(double a) { return std::fabs(a) <= kAbsTol; }

/// [a, b] is a domain a curve can be evaluated on: b lies above a by more than the knot
/// tolerance (false with a NaN end). The knot-vector test asks it of the end knots; every
/// operation that makes or moves a domain asks it too, so that none leaves a trajectory
/// that the evaluation refuses.
inline bool domain_valid(double a, double b) { return below(a, b); }

/// Some value of x[0 .. n - 1] is NaN, which the tolerant tests let pass (it compares false).
inline bool has_nan(const double* x, long long n) {
    bool nan = false;
    for (long long i = 0; i < n; ++i) nan |= std::isnan(x[i]);
    return nan;
}

/// Index of the first infinite or NaN value of x[0 .. n - 1]; n when there is none.
inline long long first_nonfinite(const double* x, long long n) {
    for (long long i = 0; i < n; ++i)
        if (!std::isfinite(x[i])) return i;
    return n;
}

/// What a pair of neighbours holding a NaN does in strictly_increasing.
enum class NanPair { fails, passes };

/// x[0 .. n - 1] strictly increasing in exact comparison: false at the first pair with
/// x[i - 1] >= x[i] (equal neighbours fail), true for n <= 1. A pair holding a NaN fails, or
/// passes when asked for.
inline bool strictly_increasing(const double* x, long long n, NanPair nan = NanPair::fails) {
    for (long long i = 1; i < n; ++i)
        if (nan == NanPair::fails ? !(x[i - 1] < x[i]) : x[i - 1] >= x[i]) return false;
    return true;
}

}  // namespace curvecore

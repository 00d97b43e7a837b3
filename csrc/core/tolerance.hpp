// How knots and parameters compare: the knot tolerance, the NaN scan and the order test.
// Shared by the core's routines and by every extension module (curvekit, trajmodel, trajops,
// trajforge), which include it from here so that all of them compare values alike; it is
// plain C++ and needs no Python header.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
/// tolerance (on [a, a] every value of the curve would be 0/0), and its length b - a is a
/// finite double (false with a NaN end; a longer domain has no length to measure a
/// parameter's place in it by). The knot-vector test asks it of
/// the end knots; every operation that makes or moves a domain asks it too, so that none
/// leaves a trajectory that the evaluation refuses.
inline bool domain_valid(double a, double b) { return below(a, b) && b - a <= DBL_MAX; }

/// No value of x[1 .. count - 1] lies below its predecessor by more than the tolerance: the
/// order half of the knot test, which a NaN passes (it lies below nothing).
inline bool tolerantly_ordered(const double* x, int64_t count) {
    for (int64_t i = 1; i < count; ++i)
        if (below(x[i], x[i - 1])) return false;
    return true;
}

/// The tests of a valid knot vector of degree p with n + p + 2 knots but the order of
/// U[p .. n + 1]: the first p + 1 knots equal, the last p + 1 equal, domain_valid. False,
/// reading nothing, when p < 0 or n < -1.
inline bool knot_ends_valid(int64_t n, int64_t p, const double* U) {
    // Reads U[0 .. n + p + 1]; with fewer than p + 1 knots (n < -1) the first test would read
    // past them.
    if (p < 0 || n < -1) return false;
    for (int64_t i = 1; i <= p; ++i)
        if (!equal(U[i], U[0])) return false;
    for (int64_t i = n + 1; i <= n + p; ++i)
        if (!equal(U[i], U[n + p + 1])) return false;
    return domain_valid(U[0], U[n + p + 1]);
}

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

/// How many of x[0 .. n - 1] are infinite or NaN.
inline long long count_nonfinite(const double* x, long long n) {
    long long count = 0;
    for (long long i = 0; i < n; ++i) count += !std::isfinite(x[i]);
    return count;
}

/// No value of x[0 .. n - 1] is infinite or NaN: one pass without branches, two values at a
/// time where SSE2 is there (a whole result's check, on the hot path of the derivative).
inline bool all_finite(const double* x, long long n) {
    long long i = 0;
    bool bad = false;
#if defined(__SSE2__)
    const __m128d sign = _mm_set1_pd(-0.0), largest = _mm_set1_pd(DBL_MAX);
    __m128d out = _mm_setzero_pd();
    // |x| not at most the largest double: infinite, or NaN (unordered).
    for (; i + 2 <= n; i += 2)
        out = _mm_or_pd(out, _mm_cmpnle_pd(_mm_andnot_pd(sign, _mm_loadu_pd(x + i)), largest));
    bad = _mm_movemask_pd(out) != 0;
#endif
    for (; i < n; ++i) bad |= !std::isfinite(x[i]);
    return !bad;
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

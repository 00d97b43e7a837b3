// How the core reads a knot vector: the order half of the knot test, whether the knots are
// read as given, the one rule of reading them in order, the in-order copy, and their runs.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scratch.hpp"
#include "tolerance.hpp"

namespace curvecore {

/// No value of x[0 .. count - 1] below its predecessor within the knot tolerance. With
/// knot_ends_valid, the knot-vector test; stretches that overlap by one knot may be tested
/// one after the other. A NaN compares below nothing, so the test lets it pass: `nan` tells
/// whether one of x[0 .. count - 1] is NaN.
bool knots_in_order(const double* x, int64_t count, bool& nan);

/// Knots are read as given when they ascend in exact order or hold a NaN (which leaves no
/// order to read them in); otherwise (out of order within the tolerance, which the knot test
/// accepts) in order (read_in_order). (One pass without branches, four neighbours at a time where SSE2 is there: the mirror and
/// the knot readers ask it of whole vectors.)
inline bool read_as_given(const double* x, int64_t count) {
    int64_t i = 1;
    bool ordered = true;
#if defined(__SSE2__)
    if (count >= 2) {
        // Lanes x[i - 1] <= x[i] and x[i] <= x[i + 1], then the next two, from x[i - 1 .. i + 4]
        // (a NaN fails them, as below).
        __m128d a = _mm_setzero_pd(), b = _mm_setzero_pd(), prev = _mm_loadu_pd(x);
        for (; i + 6 <= count; i += 4) {
            const __m128d mid = _mm_loadu_pd(x + i + 1), next = _mm_loadu_pd(x + i + 3);
            a = _mm_or_pd(a, _mm_cmpnle_pd(prev, _mm_shuffle_pd(prev, mid, 1)));
            b = _mm_or_pd(b, _mm_cmpnle_pd(mid, _mm_shuffle_pd(mid, next, 1)));
            prev = next;
        }
        ordered = _mm_movemask_pd(_mm_or_pd(a, b)) == 0;
    }
#endif
    for (; i < count; ++i) ordered &= x[i - 1] <= x[i];
    return ordered || has_nan(x, count);
}

/// read_as_given for the knots U[0 .. n + p + 1] of degree p, from what the knot test found of
/// them (knot_vector_valid, check_spline): `nan`, a NaN among them, and `exact`, U[p .. n + 1]
/// ascending in exact order; only the clamped runs are read.
inline bool read_as_given(int64_t n, int64_t p, const double* U, bool nan, bool exact) {
    if (nan) return true;
    if (!exact) return false;
    const int64_t m = n + p + 1;
    for (int64_t i = 1; i <= p; ++i)
        if (!(U[i - 1] <= U[i]) || !(U[m - i] <= U[m - i + 1])) return false;
    return true;
}

/// Knot x read in order, given the knot read before it: the larger of the two, but at most
/// `last`. The one rule of reading knots in order: with the last knot of a knot vector as
/// `last` the knots are read in order between the first and the last as given, so that the
/// vector keeps the ends of its domain (a knot within the tolerance beyond the last is read as
/// the last); a reader that may not look at the last knot passes HUGE_VAL.
inline double read_in_order(double x, double before, double last) {
    const double run = x > before ? x : before;
    return run < last ? run : last;
}

/// out[i] = x[i] read in order (read_in_order), out[0] at most `last`.
inline void in_order(const double* x, int64_t count, double* out, double last) {
    double k = x[0];
    for (int64_t i = 0; i < count; ++i) out[i] = k = read_in_order(x[i], k, last);
}

/// The runs of identical knots among knots lo .. hi of U[0 .. count - 1], read as given or in
/// order (read_in_order, up to the last knot) without a copy: calls f(value, mul) for each,
/// mul its multiplicity, knot lo always starting one (lo >= 1). Returns knot hi as read (knot 0
/// as given); reads stay within U[0 .. count - 1], a hi beyond it reading up to the last.
template <class F>
double for_each_run(const double* U, int64_t count, bool as_given, int64_t lo, int64_t hi,
                    F&& f) {
    const double last = U[count - 1];
    double prev = U[0], value = 0.0;
    int64_t mul = 0;
    for (int64_t i = 1; i <= hi && i < count; ++i) {
        const double cur = as_given ? U[i] : read_in_order(U[i], prev, last);
        if (i >= lo) {
            if (i == lo || !(cur == prev)) {
                if (mul) f(value, mul);
                value = cur;
                mul = 0;
            }
            ++mul;
        }
        prev = cur;
    }
    if (mul) f(value, mul);
    return prev;
}

/// Knot i of U[0 .. count - 1] read as given or in order (the last where i is beyond it, U[0]
/// where it is below 1): a pass over the knots before it.
inline double knot_as_read(const double* U, int64_t count, bool as_given, int64_t i) {
    return for_each_run(U, count, as_given, i + 1, i, [](double, int64_t) {});
}

/// The knots U[0 .. count - 1] as the evaluation reads them: U itself, or an in-order copy in
/// work space of the call. `as_given` spares the test where the caller knows the answer.
class KnotsInOrder {
public:
    KnotsInOrder(const double* U, int64_t count, bool as_given)
        : copy_(as_given ? 0 : count), data_(U) {
        if (!as_given && copy_.ok()) {
            in_order(U, count, copy_.data(), U[count - 1]);
            data_ = copy_.data();
        }
    }
    KnotsInOrder(const double* U, int64_t count)
        : KnotsInOrder(U, count, read_as_given(U, count)) {}
    /// False when the copy could not be had.
    bool ok() const { return copy_.ok(); }
    const double* data() const { return data_; }

private:
    Scratch copy_;
    const double* data_;
};

/// A spline's knots through the knot test, as a routine takes them: the code of the spline's
/// checks (check_spline: 0, -2, -1 or -3), what the test found, and how the knots are read.
/// The one way a routine validates its knots and decides how to read them (read()).
struct CheckedKnots {
    int code = 0;
    bool nan = false;       // a knot is NaN
    bool exact = false;     // U[p .. n + 1] ascend in exact order, free of NaN
    bool as_given = true;   // read as given (read_as_given); else in order
    int64_t count = 0;      // n + p + 2 knots
    const double* U = nullptr;

    /// The knots as read: U itself, or an in-order copy in work space of the call (check its
    /// ok()). Only for knots that passed (code 0).
    KnotsInOrder read() const { return KnotsInOrder(U, count, as_given); }
    /// The runs of the knots as read among knots lo .. hi, without a copy (for_each_run).
    template <class F>
    double runs(int64_t lo, int64_t hi, F&& f) const {
        return for_each_run(U, count, as_given, lo, hi, f);
    }
};

/// The spline's checks on (n, p, U) and, when they pass, how its knots are read.
inline CheckedKnots check_knots(int n, int p, const double* U) {
    CheckedKnots k;
    k.code = check_spline(&n, &p, U, &k.nan, &k.exact);
    if (k.code) return k;
    k.count = int64_t{n} + p + 2;
    k.U = U;
    k.as_given = read_as_given(n, p, U, k.nan, k.exact);
    return k;
}

}  // namespace curvecore

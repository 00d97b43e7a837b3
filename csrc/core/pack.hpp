// A few doubles computed as one: the lanes of the evaluation that runs several parameters (or
// several differences) side by side.
#pragma once

#include <cmath>
#include <functional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "basis.hpp"

namespace curvecore {

/// Numbers computed at once: they sit side by side, and each operation acts on all of them
/// alike, in the arithmetic of one double, so that each number gets the bits it gets alone
/// while they share the processor's latency (the chain of divisions of the basis functions
/// above all).
constexpr int kLanes = 2;

/// kLanes doubles, one per lane: one SSE2 register, else plain doubles.
struct Pack {
#if defined(__SSE2__)
    __m128d v;
    Pack() = default;
    Pack(__m128d x) : v(x) {}
    explicit Pack(double x) : v(_mm_set1_pd(x)) {}
    /// Lane i holds f(i).
    template <class F>
    static Pack gather(F&& f) {
        const double first = f(0);
        return _mm_set_pd(f(1), first);
    }
    /// Calls f(i, lane i) for every lane.
    template <class F>
    void scatter(F&& f) const {
        f(0, _mm_cvtsd_f64(v));
        f(1, _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)));
    }
#else
    double v[kLanes];
    Pack() = default;
    explicit Pack(double x) {
        for (double& lane : v) lane = x;
    }
    template <class F>
    static Pack gather(F&& f) {
        Pack r;
        for (int i = 0; i < kLanes; ++i) r.v[i] = f(i);
        return r;
    }
    template <class F>
    void scatter(F&& f) const {
        for (int i = 0; i < kLanes; ++i) f(i, v[i]);
    }
#endif
};

/// q, a quotient by den, or 0 where den is narrower than kNarrowSpan, whatever q is (an
/// infinite or NaN numerator included): a difference of control points over a knot interval
/// of zero width is 0, the difference of a basis function without support, and so is one over
/// an interval so narrow that the quotient would overflow (no parameter is placed in it: it is
/// far narrower than the knot tolerance). A NaN den keeps q. For a Pack, lane by lane.
inline double zero_where_narrow(double den, double q) {
    return std::fabs(den) < kNarrowSpan ? 0.0 : q;
}

#if defined(__SSE2__)
inline Pack operator+(Pack a, Pack b) { return _mm_add_pd(a.v, b.v); }
inline Pack operator-(Pack a, Pack b) { return _mm_sub_pd(a.v, b.v); }
inline Pack operator*(Pack a, Pack b) { return _mm_mul_pd(a.v, b.v); }
inline Pack operator/(Pack a, Pack b) { return _mm_div_pd(a.v, b.v); }
inline Pack zero_where_narrow(Pack den, Pack q) {
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), den.v);
    return _mm_andnot_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(kNarrowSpan)), q.v);
}
/// In every lane u lies in [lo, hi], and hi - lo is at least kNarrowSpan (false for NaN).
inline bool all_inside_wide(Pack u, Pack lo, Pack hi) {
    const __m128d inside = _mm_and_pd(_mm_cmpge_pd(u.v, lo.v), _mm_cmple_pd(u.v, hi.v));
    const __m128d wide = _mm_cmpge_pd(_mm_sub_pd(hi.v, lo.v), _mm_set1_pd(kNarrowSpan));
    return _mm_movemask_pd(_mm_and_pd(inside, wide)) == (1 << kLanes) - 1;
}
/// In some lane u equals lo or hi.
inline bool any_at_an_end(Pack u, Pack lo, Pack hi) {
    return _mm_movemask_pd(_mm_or_pd(_mm_cmpeq_pd(u.v, lo.v), _mm_cmpeq_pd(u.v, hi.v))) != 0;
}
#else
template <class Op>
inline Pack lanewise(const Pack& a, const Pack& b, Op&& op) {
    return Pack::gather([&](int i) { return op(a.v[i], b.v[i]); });
}
inline Pack operator+(Pack a, Pack b) { return lanewise(a, b, std::plus<>()); }
inline Pack operator-(Pack a, Pack b) { return lanewise(a, b, std::minus<>()); }
inline Pack operator*(Pack a, Pack b) { return lanewise(a, b, std::multiplies<>()); }
inline Pack operator/(Pack a, Pack b) { return lanewise(a, b, std::divides<>()); }
inline Pack zero_where_narrow(Pack den, Pack q) {
    return lanewise(den, q, [](double d, double x) { return zero_where_narrow(d, x); });
}
inline bool any_at_an_end(const Pack& u, const Pack& lo, const Pack& hi) {
    bool any = false;
    for (int i = 0; i < kLanes; ++i) any |= u.v[i] == lo.v[i] || u.v[i] == hi.v[i];
    return any;
}
inline bool all_inside_wide(const Pack& u, const Pack& lo, const Pack& hi) {
    bool ok = true;
    for (int i = 0; i < kLanes; ++i)
        ok &= u.v[i] >= lo.v[i] && u.v[i] <= hi.v[i] && hi.v[i] - lo.v[i] >= kNarrowSpan;
    return ok;
}
#endif

}  // namespace curvecore

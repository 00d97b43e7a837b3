// Boehm's knot insertion step, the one place where a new knot makes new control points:
// knot insertion, refinement, the cut, and the elevation's clamping of spread ends and Bezier
// extraction call it.
#pragma once

#include <cstdint>

namespace curvecore {

/// The knot of its interval that a step's ratio is measured from. Each operation keeps the
/// side it has always measured from, so that its results keep their bits.
enum class From { lower, upper };

/// How far the new knot x lies from the knot of its interval [lo, hi] that the step measures
/// from (lo <= x <= hi).
template <From from>
inline double boehm_distance(double x, double lo, double hi) {
    return from == From::lower ? x - lo : hi - x;
}

/// The ratio of Boehm's step for x in [lo, hi]: x's place in the interval, measured from one
/// knot; 0 exactly where x lies at that knot, so that an interval of zero width, which holds
/// x only at its knots, never gives 0/0. A ratio however small is kept: knots 1e-13 apart
/// are as distinct as any.
template <From from = From::lower>
inline double boehm_ratio(double x, double lo, double hi) {
    const double d = boehm_distance<from>(x, lo, hi);
    return d == 0.0 ? 0.0 : d / (hi - lo);
}

/// The new point between the old points `lower` and `upper` for a ratio a of the step: a of
/// the way from the measuring knot's point to the other's, a convex combination of the two.
/// One ratio serves every point whose interval it shares.
template <From from = From::lower>
inline double boehm_mix(double a, double lower, double upper) {
    const double near = from == From::lower ? lower : upper;
    const double far = from == From::lower ? upper : lower;
    return a * far + (1.0 - a) * near;
}

/// Boehm's step: the control point that the new knot x makes between the old points `lower`
/// and `upper`, whose supports differ by the knot interval [lo, hi]. The zero-width rule, the
/// one of every insertion: where x lies at the measuring knot the new point is that knot's
/// point itself, whatever the other holds (an infinite one included).
template <From from = From::lower>
inline double boehm_point(double x, double lo, double hi, double lower, double upper) {
    if (boehm_distance<from>(x, lo, hi) == 0.0) return from == From::lower ? lower : upper;
    return boehm_mix<from>(boehm_ratio<from>(x, lo, hi), lower, upper);
}

/// One round of insertion of x: W[i] (i = 0 .. count - 1) becomes the point between W[i]
/// and W[i + 1] across the interval [lo[i], hi[i]]. In place from the first point on; W[count]
/// is only read.
template <From from = From::lower>
inline void boehm_round(double x, const double* lo, const double* hi, double* W, int64_t count) {
    for (int64_t i = 0; i < count; ++i)
        W[i] = boehm_point<from>(x, lo[i], hi[i], W[i], W[i + 1]);
}

/// Inserts x r times into span k of the knots V (read in order), where s copies of x end at
/// V[k] (s + r <= p; V[k] <= x < V[k + 1] for the curve to stay as it is). R[0 .. p - s]
/// holds the control points P[k - p .. k - s] and is overwritten. After round j (j = 1 ..
/// r), side(j, first, last) gets the new curve's points at index k - p + j (first) and
/// k + r - j - s (last), the edges of the triangle; after the last round R[0 .. p - s - r]
/// holds its points k - p + r .. k - s (with r = p - s, the single point at x).
template <class Side>
inline void insert_into_span(int64_t p, int64_t k, int64_t s, int64_t r, double x,
                             const double* V, double* R, Side&& side) {
    for (int64_t j = 1; j <= r; ++j) {
        boehm_round(x, V + (k - p + j), V + (k + 1), R, p - j - s + 1);
        side(j, R[0], R[p - j - s]);
    }
}

}  // namespace curvecore

// Boehm's knot insertion step, the one place where a new knot makes new control points:
// knot insertion, refinement, the cut and the elevation's insertions into a local stretch
// call it.
#pragma once

#include <cstdint>

namespace curvecore {

/// The knot of its interval that a step's ratio is measured from. Each operation keeps the
/// side it has always measured from, so that its results keep their bits.
enum class From { lower, upper };

/// The ratio of Boehm's step for the new knot x in the knot interval [lo, hi] (lo <= x <=
/// hi): x's place in the interval, measured from one knot. 0 exactly where x lies at that
/// knot: an interval of zero width holds x only at its knots, so its ratio is 0, never 0/0.
template <From from = From::lower>
inline double boehm_ratio(double x, double lo, double hi) {
    const double d = from == From::lower ? x - lo : hi - x;
    return d == 0.0 ? 0.0 : d / (hi - lo);
}

/// The new point between the old points `lower` and `upper` for a ratio a of the step: a of
/// the way from the measuring knot's point to the other's, a convex combination of the two.
/// The zero-width rule, the one of every insertion: a ratio of 0 gives the measuring knot's
/// point itself, whatever the other holds; a ratio however small is kept, since knots 1e-13
/// apart are as distinct as any. A ratio may serve every point whose interval it shares.
template <From from = From::lower>
inline double boehm_mix(double a, double lower, double upper) {
    const double near = from == From::lower ? lower : upper;
    const double far = from == From::lower ? upper : lower;
    return a == 0.0 ? near : a * far + (1.0 - a) * near;
}

/// Boehm's step: the control point that the new knot x makes between the old points `lower`
/// and `upper`, whose supports differ by the knot interval [lo, hi].
template <From from = From::lower>
inline double boehm_point(double x, double lo, double hi, double lower, double upper) {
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

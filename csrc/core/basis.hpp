// Basis-function kernels shared by the core's routines: the triangular scheme and the rule
// of the evaluation for a span, over knots read in order (knot_reading.hpp) at a span the
// span module (span.hpp) finds.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "knot_reading.hpp"
#include "span.hpp"
#include "tolerance.hpp"

namespace curvecore {

/// Spans at least this wide are evaluated by the plain triangular scheme: with the parameter in
/// the span and the knots in order, each quotient N / width there is at most 1e300. Narrower
/// spans occur only among knots of subnormal spacing near 0, or as spans of zero length.
constexpr double kNarrowSpan = 1e-300;

/// A knot interval as a divisor of a derivative of a basis function: one narrower than
/// kNarrowSpan becomes infinite, so that the quotient is 0 (as zero_where_narrow makes a
/// difference of control points), not 0/0 or an overflow.
inline double wide_or_infinite(double w) { return std::fabs(w) < kNarrowSpan ? HUGE_VAL : w; }

/// How basis_row divides by the knot intervals across the span. `plain` is the textbook scheme.
/// `ratio` takes each interval's ratios first (interval_ratios), so that the functions stay
/// non-negative and sum to one on a span of zero length: for spans narrower than kNarrowSpan.
enum class Widths { plain, ratio };

/// The ratios right / width and left / width of one interval (width = left + right) of the
/// ratio form: at most 1 for a parameter inside the interval, however narrow. An interval of
/// zero width holds the parameter at its start (ratios 1 and 0).
inline void interval_ratios(double left, double right, double& to_right, double& to_left) {
    const double width = right + left;
    to_right = width == 0.0 ? 1.0 : right / width;
    to_left = width == 0.0 ? 0.0 : left / width;
}

/// Non-vanishing basis functions N[0 .. p] at u of the span whose knots are knot(1 - p) ..
/// knot(p) (triangular scheme). T is a double, or a pack of them that holds several
/// parameters, each with its own span, and does the same arithmetic on each (plain form only).
/// The knot(o) are read before left[j], right[j] are written for j = 1 - o and j = o, so
/// knot() may read the window from left and right themselves.
template <Widths widths = Widths::plain, class T, class Deg, class Knot>
inline void basis_row(Deg p, T u, Knot&& knot, T* left, T* right, T* N) {
    N[0] = T(1.0);
    for (int j = 1; j <= p; ++j) {
        left[j] = u - knot(1 - j);
        right[j] = knot(j) - u;
        T saved = T(0.0);
        for (int r = 0; r < j; ++r) {
            if constexpr (widths == Widths::plain) {
                const T temp = N[r] / (right[r + 1] + left[j - r]);
                N[r] = saved + right[r + 1] * temp;
                saved = left[j - r] * temp;
            } else {
                double to_right, to_left;
                interval_ratios(left[j - r], right[r + 1], to_right, to_left);
                const T nr = N[r];
                N[r] = saved + to_right * nr;
                saved = to_left * nr;
            }
        }
        N[j] = saved;
    }
}

template <Widths widths>
using WidthsTag = std::integral_constant<Widths, widths>;

/// x is the start lo of a span whose knots below it all equal it, or the end hi of one whose
/// knots above it all equal it (first and last, read in order, the outermost): there the basis
/// functions are exactly one 1 and zeros, which the ratio form gives (the plain one may round
/// its quotients), so that a curve takes its end control point exactly at a clamped end.
inline bool at_clamped_end(double x, double lo, double hi, double first, double last) {
    return (x == lo && first == lo) || (x == hi && last == hi);
}

/// The knots across a span of a knot vector read in order (KnotsInOrder), as basis_row reads
/// them: knot(o) is at[o], `at` the span's first knot.
struct SpanKnots {
    const double* at;
    double operator()(int o) const { return at[o]; }
};

/// The evaluation's one rule for a span whose knots are knot(1 - p) .. knot(p), read in order
/// (SpanKnots, where the caller holds the whole vector read in order): u is taken into the span
/// (the span search places a parameter a tolerance outside its span, which it then equals at
/// the span's end), and a span narrower than kNarrowSpan takes the ratio form. Calls
/// f(WidthsTag, x, knot) with the parameter x taken into the span. Basis functions so formed
/// are non-negative and sum to one on every knot vector the knot test accepts.
template <class Knot, class F>
inline void under_span_rule(double u, int p, Knot&& knot, F&& f) {
    const double lo = knot(0), hi = knot(1);
    const double x = into_interval(u, lo, hi);
    if (hi - lo >= kNarrowSpan && !at_clamped_end(x, lo, hi, knot(1 - p), knot(p))) [[likely]]
        f(WidthsTag<Widths::plain>{}, x, knot);
    else f(WidthsTag<Widths::ratio>{}, x, knot);
}

/// Non-vanishing basis functions N[0 .. p] of span i at u of the knots U read in order, under
/// the rule (under_span_rule).
inline void basis_funs(int i, double u, int p, const double* U, double* left, double* right,
                       double* N) {
    under_span_rule(u, p, SpanKnots{U + i}, [&](auto widths, double x, auto&& knot) {
        basis_row<decltype(widths)::value>(p, x, knot, left, right, N);
    });
}

/// The basis function N(i, p) at x of the knots K[0 .. m] read in order (KnotsInOrder), placed
/// as the evaluation places a parameter; N (p + 1 doubles) is scratch. 0.0 outside the
/// support, farther outside the domain than the tolerance (within it, the end's value), and
/// for NaN.
double one_basis_fun(int p, int m, const double* K, int i, double x, double* N);

/// Binomial coefficient C(n, k) as a double: 0 outside 0 <= k <= n (1 for k = 0), exact while
/// it fits 64 bits, correctly rounded to about one unit in the last place beyond, inf past the
/// double range: the Bezier matrix's degree may exceed what an int holds. Bin saturates it.
double binomial(int n, int k);

/// Basis functions of span i of the knots U read in order and their derivatives of orders
/// 0 .. n (n <= p) at u into rows of width p + 1, under basis_funs' rule (row 0 is what
/// basis_funs gives, bit for bit).
void ders_basis_funs(int i, double u, int p, int n, const double* U, double* ndu, double* a,
                     double* left, double* right, double* ders);

}  // namespace curvecore

// Degree elevation of a curve. Each raise of the degree by one writes every new control point as
// the average of blossoms of the curve, and takes each blossom as a control point of the curve
// with a few knots inserted: so every new control point is a convex combination of the old ones,
// however unequal the lengths of neighbouring segments.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include "curvecore.hpp"
#include "basis.hpp"
#include "modify.hpp"
#include "scratch.hpp"
#include "tolerance.hpp"

namespace curvecore {

int elevate_check(int n, int p, const double* U, int t, int64_t* nh, int64_t* mh) {
    const int code = check_spline(&n, &p, U);
    if (code) return code;
    if (t < 1) return -5;
    const int64_t m = int64_t{n} + p + 1;
    // The knots as the elevation reads them: in order, each the largest up to it, where they
    // are out of exact order (and hold no NaN). The segments run between runs of identical
    // knots; a run longer than p + 1, or an interior knot identical to an end knot, gives a
    // segment of zero length.
    const bool as_given = read_as_given(U, m + 1);
    double prev = U[0], at_n = U[0];
    int64_t run = 1;
    for (int64_t i = 1; i <= m; ++i) {
        const double cur = as_given || U[i] > prev ? U[i] : prev;
        run = cur == prev ? run + 1 : 1;
        if (run > int64_t{p} + 1) return -3;
        if (n > p && ((i == p + 1 && cur == U[0]) || (i == m && at_n == cur))) return -3;
        if (i == n) at_n = cur;
        prev = cur;
    }
    const int64_t s = interior_runs(U, m + 1, int64_t{p} + 1, n);
    const int64_t h = n + int64_t{t} * (s + 1);
    const int64_t mk = h + p + t + 1;
    if (mk > INT_MAX) return -5;
    *nh = h;
    *mh = mk;
    return 0;
}

int64_t interior_runs(const double* U, int64_t count, int64_t lo, int64_t hi) {
    const bool as_given = read_as_given(U, count);
    double prev = U[0];
    int64_t runs = 0;
    for (int64_t i = 1; i <= hi && i < count; ++i) {
        const double cur = as_given || U[i] > prev ? U[i] : prev;
        if (i >= lo && (i == lo || cur != prev)) ++runs;
        prev = cur;
    }
    return runs;
}

}  // namespace curvecore

using namespace curvecore;

namespace {

/// A curve of degree d: knots K[0 .. N + d + 1] in exact order, control points C[0 .. N].
struct Curve {
    int64_t N, d;
    const double* K;
    const double* C;
};

/// The work space of one blossom: a stretch of a curve, copied, that takes the inserted knots.
struct Stretch {
    double* K;         // knots, room for kRoom(d) + d + 1
    double* C;         // control points, room for kRoom(d)
    int64_t cpts = 0;  // control points held; knots held are cpts + d + 1

    /// Control points a stretch may hold for degree d: a margin of d + 2 below the first
    /// knot of a blossom's values, 2d + 3 from it on (the knots among those values are at most
    /// 3d + 2, and the stretch holds d + 1 more knots than control points), and d insertions.
    static int64_t room(int64_t d) { return 4 * d + 6; }
};

/// Index of the first of K[0 .. count - 1] (ascending) not below v.
int64_t first_not_below(const double* K, int64_t count, double v) {
    return std::lower_bound(K, K + count, v) - K;
}

/// How many of K[0 .. count - 1] (ascending) equal v.
int64_t copies(const double* K, int64_t count, double v) {
    const auto range = std::equal_range(K, K + count, v);
    return range.second - range.first;
}

/// Inserts v once into the stretch by Boehm's rule: on the span k whose last knot at or below
/// v is K[k], control points k - d + 1 .. k become convex combinations of their neighbours
/// (K[j] <= v < K[j + d]). False, changing nothing, where the stretch has no such span.
bool insert_once(Stretch& w, int64_t d, double v) {
    const int64_t knots = w.cpts + d + 1;
    int64_t k = first_not_below(w.K, knots, v);
    while (k < knots && w.K[k] == v) ++k;  // one past the last knot at or below v
    --k;
    if (k < d || k > w.cpts - 1) return false;
    for (int64_t j = w.cpts - 1; j >= k; --j) w.C[j + 1] = w.C[j];
    for (int64_t j = k; j >= k - d + 1; --j) {
        const double alpha = (v - w.K[j]) / (w.K[j + d] - w.K[j]);
        w.C[j] = alpha * w.C[j] + (1.0 - alpha) * w.C[j - 1];
    }
    for (int64_t j = knots - 1; j > k; --j) w.K[j + 1] = w.K[j];
    w.K[k + 1] = v;
    ++w.cpts;
    return true;
}

/// The blossom of the curve's polynomial on a chosen span at the d values S[0 .. d - 1]
/// (ascending, knots of the curve, each at most once more often than among its knots): the
/// control point whose knots are S once S's surplus copies are inserted, the one whose support
/// holds the span. Where S is d copies of one value, `left` tells that the span lies below it.
double blossom(const Curve& c, const double* S, bool left, Stretch& w) {
    const int64_t d = c.d, M = c.N + d + 1;
    const int64_t f = first_not_below(c.K, M + 1, S[0]);
    const int64_t c0 = std::max<int64_t>(0, f - d - 2);
    const int64_t c1 = std::min<int64_t>(c.N, f + 2 * d + 2);
    w.cpts = c1 - c0 + 1;
    std::copy_n(c.C + c0, w.cpts, w.C);
    std::copy_n(c.K + c0, w.cpts + d + 1, w.K);
    for (int64_t i = 0; i < d;) {
        const double v = S[i];
        int64_t run = 1;
        while (i + run < d && S[i + run] == v) ++run;
        if (run > copies(w.K, w.cpts + d + 1, v)) insert_once(w, d, v);
        i += run;
    }
    // S is T[l + 1 .. l + d] of the refined knots T: after the copies of S[0] that S leaves out,
    // or, for d copies of one value, at the end of its run nearer the span.
    const int64_t knots = w.cpts + d + 1;
    const int64_t below_first = first_not_below(w.K, knots, S[0]);
    int64_t l = below_first - 1;
    const bool one_value = S[d - 1] == S[0];
    if (!(one_value && left)) {
        int64_t in_s = 1;
        while (in_s < d && S[in_s] == S[0]) ++in_s;
        l += copies(w.K, knots, S[0]) - in_s;
    }
    return w.C[std::clamp<int64_t>(l, 0, w.cpts - 1)];
}

/// Raises the degree of `c` by one into (Kh, Ch), Kh with every distinct knot once more (Nh + 1
/// control points, given): the control point i is the average of the blossoms at the window
/// Kh[i + 1 .. i + d + 1] without one of its knots, on a span of the window (or, for a window
/// of one value, next to it), so a convex combination of c's control points.
void elevate_once(const Curve& c, int64_t Nh, double* Kh, double* Ch, double* S, Stretch& w) {
    const int64_t d = c.d, M = c.N + d + 1, Mh = Nh + d + 2;
    int64_t o = 0;
    for (int64_t i = 0; i <= d + 1; ++i) Kh[o++] = c.K[0];
    for (int64_t i = d + 1; i <= c.N; ++i) {
        if (i == d + 1 || c.K[i] != c.K[i - 1]) Kh[o++] = c.K[i];
        Kh[o++] = c.K[i];
    }
    for (int64_t i = 0; i <= d + 1 && o <= Mh; ++i) Kh[o++] = c.K[M];
    if (d == 0) {
        // Distinct knots (the check allows no repeats at degree 0): each constant twice.
        for (int64_t i = 0; i <= Nh; ++i) Ch[i] = c.C[std::min<int64_t>(i / 2, c.N)];
        return;
    }
    for (int64_t i = 0; i <= Nh; ++i) {
        const double* win = Kh + i + 1;  // d + 1 knots
        const bool one_value = win[0] == win[d];
        double sum = 0.0;
        for (int64_t j = 0; j <= d;) {
            int64_t run = 1;
            while (j + run <= d && win[j + run] == win[j]) ++run;
            // The window without one copy of win[j]; for d copies of one value, the span lies
            // below it when that value ends the window (or the window is that value alone and
            // a knot below it precedes the window).
            std::copy_n(win, j, S);
            std::copy_n(win + j + 1, d - j, S + j);
            const bool left = one_value ? Kh[i] < win[0] : S[0] != win[0];
            sum += static_cast<double>(run) * blossom(c, S, left, w);
            j += run;
        }
        Ch[i] = sum / static_cast<double>(d + 1);
    }
}

}  // namespace

void DegreeElevateCurve(const int* n_, const int* p_, const double* U, const double* P,
                        const int* t_, double* Uh, int* nh, double* Q, int* info) {
    int64_t nh_expected = 0, mh_expected = 0;
    *info = elevate_check(*n_, *p_, U, *t_, &nh_expected, &mh_expected);
    if (*info) return;
    const int64_t n = *n_, p = *p_, t = *t_, m = n + p + 1, q = p + t;
    // Work space: the knots read in order with the end runs as their end knots (the clamped
    // ends equal within the tolerance), two curves of the largest size to raise from one to the
    // next, the stretch of a blossom and its values.
    const int64_t room = Stretch::room(q);
    Scratch work((m + 1) + 2 * ((mh_expected + 1) + (nh_expected + 1)) + 2 * room + q + 1 + q);
    if (!work.ok()) { *info = 1; return; }
    double* K = work.data();
    double* bufs[2] = {K + m + 1, K + m + 1 + (mh_expected + 1) + (nh_expected + 1)};
    Stretch w;
    w.K = bufs[1] + (mh_expected + 1) + (nh_expected + 1);
    w.C = w.K + room + q + 1;
    double* S = w.C + room;
    if (read_as_given(U, m + 1)) std::copy_n(U, m + 1, K);
    else in_order(U, m + 1, K);
    std::fill_n(K, p + 1, U[0]);
    std::fill_n(K + n + 1, p + 1, U[m]);
    const int64_t s = interior_runs(U, m + 1, p + 1, n);  // each a segment boundary
    Curve c{n, p, K, P};
    for (int64_t step = 1; step <= t; ++step) {
        const int64_t Nh = c.N + s + 1, Mh = Nh + c.d + 2;
        const bool last = step == t;
        double* Kh = last ? Uh : bufs[step % 2];
        double* Ch = last ? Q : Kh + Mh + 1;
        elevate_once(c, Nh, Kh, Ch, S, w);
        c = Curve{Nh, c.d + 1, Kh, Ch};
    }
    // A NaN knot leaves no order to read the knots in: the new knots stand, with NaN points.
    if (has_nan(K, m + 1)) std::fill_n(Q, nh_expected + 1, std::numeric_limits<double>::quiet_NaN());
    *nh = static_cast<int>(nh_expected);
}

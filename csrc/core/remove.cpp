// Knot removal: one knot within a tolerance or without one, every interior knot in a single
// sweep, and the deviation of one removal.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "basis.hpp"
#include "curvecore.hpp"
#include "modify.hpp"
#include "scratch.hpp"
#include "tolerance.hpp"

namespace curvecore {

int removal_index_check(int n, int p, const double* U, double u, int r, int s) {
    if (r < p || r > n) return -6;
    // The copies must be interior: the first knot (r = p, s = p + 1) would need the control
    // point before P[0].
    const int64_t m = int64_t{n} + p + 1;
    if (s < 1 || s > int64_t{p} + 1 || int64_t{r} - s < p || u == U[0] || u == U[m]) return -7;
    return 0;
}

KnotCopies removal_copies(int n, int p, double u, const double* K) {
    const int64_t m = int64_t{n} + p + 1;
    // The last knot at or below u by exact comparison (K[0] <= u), and the one after it.
    const int64_t lo = last_at_or_below(K, 0, m + 1, u), hi = lo + 1;
    int64_t at = lo;
    if (!(K[lo] == u)) {
        const bool near_below = equal(u, K[lo]);
        const bool near_above = hi <= m && equal(u, K[hi]);
        if (near_above && (!near_below || K[hi] - u <= u - K[lo])) at = hi;
        else if (!near_below) return {p, 0, u};
    }
    const double value = K[at];
    int64_t first = at, last = at;
    while (first > 0 && K[first - 1] == value) --first;
    while (last < m && K[last + 1] == value) ++last;
    if (first <= p || last > n) return {p, 0, u};
    return {static_cast<int>(last), static_cast<int>(last - first + 1), value};
}

}  // namespace curvecore

using namespace curvecore;

namespace {

/// Knots of the curve being reduced: indices up to `r` are in place, later ones sit `shift`
/// places further right (the untouched tail of the sweep; 0 for a single removal).
struct Knots {
    const double* U;
    int64_t r;
    int64_t shift;
    double operator[](int64_t x) const { return x > r ? U[x + shift] : U[x]; }
};

/// Deviation of the removal round t of the knot u, for the control points P[first .. last]
/// (first = r - p - t, last = r - s + t). Fills temp[0 .. last + 1 - first + 1].
double round_deviation(int64_t p, const Knots& U, const double* P, double u, int64_t first,
                       int64_t last, int64_t t, double* temp) {
    const int64_t ord = p + 1, off = first - 1;
    temp[0] = P[off];
    temp[last + 1 - off] = P[last + 1];
    int64_t i = first, j = last, ii = 1, jj = last - off;
    while (j - i > t) {
        const double alfi = (u - U[i]) / (U[i + ord + t] - U[i]);
        const double alfj = (u - U[j - t]) / (U[j + ord] - U[j - t]);
        temp[ii] = (P[i] - (1.0 - alfi) * temp[ii - 1]) / alfi;
        temp[jj] = (P[j] - alfj * temp[jj + 1]) / (1.0 - alfj);
        ++i;
        ++ii;
        --j;
        --jj;
    }
    if (j - i < t) return std::fabs(temp[ii - 1] - temp[jj + 1]);
    const double alfi = (u - U[i]) / (U[i + ord + t] - U[i]);
    return std::fabs(P[i] - (alfi * temp[ii + t + 1] + (1.0 - alfi) * temp[ii - 1]));
}

/// The new points of an accepted round (temp, as round_deviation left it) are finite, or the
/// points P[first - 1 .. last + 1] they are made from are not.
[[gnu::cold, gnu::noinline]] bool round_stays_finite(const double* P, const double* temp,
                                                     int64_t first, int64_t last, int64_t t) {
    const int64_t off = first - 1;
    bool made = true;
    for (int64_t i = first, j = last; j - i > t; ++i, --j)
        made &= std::isfinite(temp[i - off]) && std::isfinite(temp[j - off]);
    return made || !all_finite(P + off, last + 2 - off);
}

/// Removes the knot u (last copy at r, s copies) up to num times while the deviation stays
/// within tol (a NaN deviation is never accepted); returns the number t of removals, or -1
/// when a round would make points that are not finite from finite ones (the rounds before it
/// stay written). Only P[r - p - num .. r - s + num] is read or written; the points to drop
/// are left for the caller's shift.
[[gnu::always_inline]] inline int64_t removal_rounds(int64_t p, const Knots& U, double* P,
                                                     double u, int64_t r, int64_t s, int64_t num,
                                                     double tol, double* temp) {
    int64_t first = r - p, last = r - s, t = 0;
    while (t < num) {
        const double d = round_deviation(p, U, P, u, first, last, t, temp);
        if (!(d <= tol)) break;
        // A point that is not finite carries on through each point made after it in its
        // round, into the two the deviation compares: only an infinite deviation, which an
        // infinite tolerance accepts, comes with such points.
        if (std::isinf(d) && !round_stays_finite(P, temp, first, last, t)) return -1;
        const int64_t off = first - 1;
        for (int64_t i = first, j = last; j - i > t; ++i, --j) {
            P[i] = temp[i - off];
            P[j] = temp[j - off];
        }
        ++t;
        --first;
        ++last;
    }
    return t;
}

/// First index of the t control points that t removals of a knot (last copy r, s copies)
/// make redundant.
int64_t first_dropped(int64_t p, int64_t r, int64_t s, int64_t t) {
    int64_t j = (2 * r - s - p) / 2;
    for (int64_t k = 1; k < t; ++k)
        if (k % 2 == 0) --j;
    return j;
}

/// The removal sweep of RemoveCurveKnots on U, P (checked; tol not NaN): returns the number
/// of removals, or -1 when a round would make points that are not finite from finite ones
/// (U and P are then partly changed).
int64_t removal_sweep(int64_t n, int64_t p, double* U, double* P, double tol, double* temp) {
    const int64_t m = n + p + 1;
    // U[0 .. c] and P[0 .. c] hold the reduced curve up to the runs already treated; its
    // later knots and points still sit G places further right, where they were. Further
    // copies of an end knot belong to the clamped end: the runs lie in U[c + 1 .. last].
    int64_t G = 0, c = p, last = n;
    while (c < last && U[c + 1] == U[p]) ++c;
    while (last > c && U[last] == U[n + 1]) --last;
    while (c + 1 <= last - G) {
        // The next run of identical interior knots; it holds at least its first knot, so the
        // sweep advances whatever the values (NaN included).
        const double u = U[c + 1 + G];
        int64_t s = c + 1;
        while (s + 1 <= last - G && U[s + 1 + G] == u) ++s;
        const int64_t mult = s - c;
        if (G > 0)
            for (int64_t x = c + 1; x <= s; ++x) {
                U[x] = U[x + G];
                P[x] = P[x + G];
            }
        // The scratch serves runs of up to p + 2 copies (the first removal from p + 2 copies
        // is exact) and at most p + 1 removals.
        const int64_t copies = std::min(mult, p + 2);
        const int64_t num = std::min(mult, p + 1);
        const int64_t t = removal_rounds(p, Knots{U, s, G}, P, u, s, copies, num, tol, temp);
        if (t < 0) return -1;
        if (t > 0)
            for (int64_t y = first_dropped(p, s, copies, t); y + t <= s; ++y) P[y] = P[y + t];
        G += t;
        c = s - t;
    }
    if (G > 0) {
        for (int64_t x = c + 1; x <= m - G; ++x) U[x] = U[x + G];
        for (int64_t y = c + 1; y <= n - G; ++y) P[y] = P[y + G];
    }
    return G;
}

void remove_knot(const int* n, const int* p, double* U, double* P, const double* u, const int* r,
                 const int* s, const int* num, double tol, int* t, int* info) {
    const CheckedKnots knots = spline_param_check(*n, *p, U, *u);
    *info = knots.code;
    if (!*info) *info = removal_index_check(*n, *p, U, *u, *r, *s);
    if (!*info && (*num < 1 || *num > *s)) *info = -8;
    if (!*info && !(tol >= 0.0)) *info = -9;
    if (*info) return;
    const KnotsInOrder K = knots.read();
    if (!K.ok()) {
        *info = 1;
        return;
    }
    int removed = 0;
    *info = knot_removal(*n, *p, U, K.data(), P, *u, *r, *s, *num, tol, removed);
    if (!*info) *t = removed;
}

}  // namespace

namespace curvecore {

int knot_removal(int n, int p, double* U, const double* V, double* P, double u, int r, int s,
                 int num, double tol, int& t) {
    const int64_t nn = n, pp = p, rr = r, ss = s, m = nn + pp + 1;
    // A round that an infinite tolerance accepts may make points that are not finite, which
    // refuses the call: the points the rounds can change, P[lo .. hi], are kept to be put back.
    const bool guarded = !(tol < HUGE_VAL);
    const int64_t lo = rr - pp - num, hi = rr - ss + num;
    Scratch work(2 * pp + 2 + (guarded ? hi - lo + 1 : 0));
    if (!work.ok()) return 1;
    double* const kept = work.data() + 2 * pp + 2;
    if (guarded) std::copy_n(P + lo, hi - lo + 1, kept);
    const int64_t removed = removal_rounds(pp, Knots{V, rr, 0}, P, u, rr, ss, num, tol,
                                           work.data());
    if (removed < 0) {
        std::copy_n(kept, hi - lo + 1, P + lo);
        return kRemovalNotFinite;
    }
    t = static_cast<int>(removed);
    if (removed == 0) return 0;
    if (V != U) std::copy_n(V, rr + 1 - removed, U);
    for (int64_t k = rr + 1; k <= m; ++k) U[k - removed] = V[k];
    const int64_t j = first_dropped(pp, rr, ss, removed);
    for (int64_t k = j + removed; k <= nn; ++k) P[k - removed] = P[k];
    return 0;
}

}  // namespace curvecore

void RemoveCurveKnot(const int* n, const int* p, double* U, double* P, const double* u,
                     const int* r, const int* s, const int* num, const double* TOL, int* t,
                     int* info) {
    remove_knot(n, p, U, P, u, r, s, num, *TOL, t, info);
}

void RemoveCurveKnotWithoutTol(const int* n, const int* p, double* U, double* P, const double* u,
                               const int* r, const int* s, const int* num, int* t, int* info) {
    remove_knot(n, p, U, P, u, r, s, num, std::numeric_limits<double>::infinity(), t, info);
}

void RemoveCurveKnots(const int* n, const int* p, double* U, double* P, const double* TOL,
                      int* gap, int* info) {
    const CheckedKnots knots = check_knots(*n, *p, U);
    *info = knots.code;
    if (!*info && !(*TOL >= 0.0)) *info = -5;
    if (*info) return;
    const int64_t nn = *n, pp = *p, m = nn + pp + 1;
    const double tol = *TOL;
    // Knots out of exact order are read in order, from a copy. A round that an infinite
    // tolerance accepts may make points that are not finite, which refuses the call: the sweep
    // then works on copies of both arrays, written back once it has succeeded.
    const bool guarded = !(tol < HUGE_VAL), as_given = knots.as_given;
    const int64_t knot_copy = guarded || !as_given ? m + 1 : 0;
    const int64_t point_copy = guarded ? nn + 1 : 0;
    Scratch work(2 * pp + 2 + knot_copy + point_copy);
    if (!work.ok()) {
        *info = 1;
        return;
    }
    double* const temp = work.data();
    double* const V = knot_copy ? temp + 2 * pp + 2 : U;
    double* const Q = point_copy ? V + knot_copy : P;
    if (knot_copy && as_given) std::copy_n(U, m + 1, V);
    else if (knot_copy) in_order(U, m + 1, V, U[m]);
    if (point_copy) std::copy_n(P, nn + 1, Q);
    const int64_t G = removal_sweep(nn, pp, V, Q, tol, temp);
    if (G < 0) {
        *info = kRemovalNotFinite;
        return;
    }
    if (G > 0 && V != U) std::copy_n(V, m + 1 - G, U);
    if (G > 0 && Q != P) std::copy_n(Q, nn + 1 - G, P);
    *gap = static_cast<int>(G);
}

void GetRemovalBndCurve(const int* n, const int* p, const double* U, const double* P,
                        const double* u, const int* r, const int* s, double* temp, double* Br) {
    // Outside its preconditions (an interior knot, or a parameter inside an inner span) the
    // round would read outside the arrays: report NaN instead.
    const int64_t nn = *n, pp = *p, rr = *r, ss = *s;
    if (pp < 0 || ss < 0 || ss > pp + 1 || rr < pp + 1 || rr - ss + 1 > nn) {
        *Br = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    *Br = round_deviation(pp, Knots{U, rr, 0}, P, *u, rr - pp, rr - ss, 0, temp);
}

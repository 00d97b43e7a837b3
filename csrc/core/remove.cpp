// Knot removal: one knot within a tolerance or without one, every interior knot in a single
// sweep, and the deviation of one removal.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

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
    if (s < 1 || s > int64_t{p} + 1 || int64_t{r} - s < p || equal(u, U[0]) || equal(u, U[m]))
        return -7;
    return 0;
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

/// Removes the knot u (last copy at r, s copies) up to num times while the deviation stays
/// within tol (a NaN deviation is never accepted); returns the number t of removals. Only
/// P[r - p - num .. r] is read or written; the points to drop are left for the caller's shift.
int64_t removal_rounds(int64_t p, const Knots& U, double* P, double u, int64_t r, int64_t s,
                       int64_t num, double tol, double* temp) {
    int64_t first = r - p, last = r - s, t = 0;
    while (t < num) {
        const double d = round_deviation(p, U, P, u, first, last, t, temp);
        if (!(d <= tol)) break;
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

void remove_knot(const int* n, const int* p, double* U, double* P, const double* u, const int* r,
                 const int* s, const int* num, double tol, int* t, int* info) {
    *info = spline_param_check(*n, *p, U, *u);
    if (!*info) *info = removal_index_check(*n, *p, U, *u, *r, *s);
    if (!*info && (*num < 1 || *num > *s)) *info = -8;
    if (!*info && !(tol >= 0.0)) *info = -9;
    if (*info) return;
    const int64_t nn = *n, pp = *p, rr = *r, ss = *s, m = nn + pp + 1;
    Scratch temp(2 * pp + 2);
    if (!temp.ok()) { *info = 1; return; }
    const int64_t removed =
        removal_rounds(pp, Knots{U, rr, 0}, P, *u, rr, ss, *num, tol, temp.data());
    *t = static_cast<int>(removed);
    if (removed == 0) return;
    for (int64_t k = rr + 1; k <= m; ++k) U[k - removed] = U[k];
    const int64_t j = first_dropped(pp, rr, ss, removed);
    for (int64_t k = j + removed; k <= nn; ++k) P[k - removed] = P[k];
}

}  // namespace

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
    *info = check_spline(n, p, U);
    if (!*info && !(*TOL >= 0.0)) *info = -5;
    if (*info) return;
    const int64_t nn = *n, pp = *p, m = nn + pp + 1;
    const double tol = *TOL;
    Scratch temp(2 * pp + 2);
    if (!temp.ok()) { *info = 1; return; }
    // U[0 .. c] and P[0 .. c] hold the reduced curve up to the runs already treated; its
    // later knots and points still sit G places further right, where they were.
    int64_t G = 0, c = pp;
    while (c + 1 <= nn - G) {
        // The next run of tolerantly equal interior knots; it holds at least its first knot,
        // so the sweep advances whatever the values (NaN included).
        const double u = U[c + 1 + G];
        int64_t s = c + 1;
        while (s + 1 <= nn - G && equal(U[s + 1 + G], u)) ++s;
        const int64_t mult = s - c;
        if (G > 0)
            for (int64_t x = c + 1; x <= s; ++x) {
                U[x] = U[x + G];
                P[x] = P[x + G];
            }
        // The scratch serves runs of up to p + 2 copies (the first removal from p + 2 copies
        // is exact) and at most p + 1 removals.
        const int64_t copies = std::min(mult, pp + 2);
        const int64_t num = std::min(mult, pp + 1);
        const int64_t t = removal_rounds(pp, Knots{U, s, G}, P, u, s, copies, num, tol,
                                         temp.data());
        if (t > 0)
            for (int64_t y = first_dropped(pp, s, copies, t); y + t <= s; ++y) P[y] = P[y + t];
        G += t;
        c = s - t;
    }
    if (G > 0) {
        for (int64_t x = c + 1; x <= m - G; ++x) U[x] = U[x + G];
        for (int64_t y = c + 1; y <= nn - G; ++y) P[y] = P[y + G];
    }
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

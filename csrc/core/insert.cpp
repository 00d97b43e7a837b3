// Knot insertion and knot refinement of a curve.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "curvecore.hpp"
#include "basis.hpp"
#include "modify.hpp"
#include "scratch.hpp"
#include "tolerance.hpp"

namespace curvecore {

int spline_param_check(int n, int p, const double* U, double u) {
    const int code = check_spline(&n, &p, U);
    if (code) return code;
    return in_domain(u, U[0], U[int64_t{n} + p + 1]) ? 0 : -5;
}

int knot_ins_check(int np, int p, const double* UP, double u, int k, int s, int r) {
    const int code = spline_param_check(np, p, UP, u);
    if (code) return code;
    // A span below p would make the formulas read before UP[0] and P[0].
    if (k < p || k > np) return -6;
    // The end knots already have multiplicity p + 1: inserting the last one would leave
    // p + 2 end knots (a curve that is NaN at its end).
    const int64_t mp = int64_t{np} + p + 1;
    if (s < 0 || s > p || equal(u, UP[0]) || equal(u, UP[mp])) return -7;
    if (r < 1 || r > p - s) return -8;
    return 0;
}

int refine_check(int n, int p, const double* U, const double* X, int r) {
    const int code = check_spline(&n, &p, U);
    if (code) return code;
    if (r < 0) return -6;
    // Every new knot must lie strictly inside every end knot (NaN fails): the refinement's
    // index walk relies on the last new knot lying below all of U[n + 1 .. m]. The knots
    // must ascend (each not below its predecessor, as in the knot-vector test), or the
    // refined vector would not.
    const int64_t m = int64_t{n} + p + 1;
    double lo = U[0], hi = U[m];
    for (int64_t i = 1; i <= p; ++i) lo = U[i] > lo ? U[i] : lo;
    for (int64_t i = n + 1; i < m; ++i) hi = U[i] < hi ? U[i] : hi;
    if (!(X[0] > lo && X[0] < hi)) return -5;
    for (int64_t j = 1; j <= r; ++j)
        if (!(X[j] > lo && X[j] < hi) || below(X[j], X[j - 1])) return -5;
    return 0;
}

}  // namespace curvecore

using namespace curvecore;


void CurveKnotIns(const int* np, const int* p, const double* UP, const double* P, const double* u,
                  const int* k, const int* s, const int* r, int* nq, double* UQ, double* Q,
                  int* info) {
    *info = knot_ins_check(*np, *p, UP, *u, *k, *s, *r);
    if (*info) return;
    const int64_t pp = *p, kk = *k, ss = *s, rr = *r, nn = *np, mp = nn + pp + 1;
    const double uu = *u;
    Scratch work(3 * (pp + 1));
    if (!work.ok()) { *info = 1; return; }
    double* R = work.data();
    double* left = R + pp + 1;
    double* right = left + pp + 1;
    // The ratios read the knots across span k as the evaluation does: in order (ordered_window,
    // where they are not), with u taken into the span where it lies within the tolerance
    // outside it (where it equals the span's end). So each new control point is a convex
    // combination of two old ones. A u farther outside (a span the caller chose) stays as it is.
    const bool ordered = window_ordered(static_cast<int>(kk), static_cast<int>(pp), UP);
    if (!ordered) ordered_window(static_cast<int>(kk), static_cast<int>(pp), UP, left, right);
    const WindowKnot window{left, right};
    const auto knot = [&](int64_t o) {
        return ordered ? UP[kk + o] : window(static_cast<int>(o));
    };
    const double ua =
        near_interval(uu, knot(0), knot(1)) ? into_interval(uu, knot(0), knot(1)) : uu;
    // The ratios of insertion j divide by knot(i + 1) - knot(j + i - p), the knots
    // UP[k + 1 + i] and UP[L + i], L = k - p + j: a zero width (k not the span of u) is code 2,
    // found before anything is written.
    for (int64_t j = 1; j <= rr; ++j)
        for (int64_t i = 0; i <= pp - j - ss; ++i)
            if (knot(i + 1) == knot(j + i - pp)) { *info = 2; return; }
    *nq = static_cast<int>(nn + rr);
    for (int64_t i = 0; i <= kk; ++i) UQ[i] = UP[i];
    for (int64_t i = 1; i <= rr; ++i) UQ[kk + i] = uu;
    for (int64_t i = kk + 1; i <= mp; ++i) UQ[i + rr] = UP[i];
    for (int64_t i = 0; i <= kk - pp; ++i) Q[i] = P[i];
    for (int64_t i = kk - ss; i <= nn; ++i) Q[i + rr] = P[i];
    for (int64_t i = 0; i <= pp - ss; ++i) R[i] = P[kk - pp + i];
    int64_t L = 0;
    for (int64_t j = 1; j <= rr; ++j) {
        L = kk - pp + j;
        for (int64_t i = 0; i <= pp - j - ss; ++i) {
            const double hi = knot(i + 1), lo = knot(j + i - pp);
            const double alpha = (ua - lo) / (hi - lo);
            R[i] = alpha * R[i + 1] + (1.0 - alpha) * R[i];
        }
        Q[L] = R[0];
        Q[kk + rr - j - ss] = R[pp - j - ss];
    }
    for (int64_t i = L + 1; i < kk - ss; ++i) Q[i] = R[i - L];
}

void RefineKnotVectCurve(const int* n, const int* p, const double* U_given, const double* P,
                         const double* X_given, const int* r, double* Ubar, double* Q, int* info) {
    *info = refine_check(*n, *p, U_given, X_given, *r);
    if (*info) return;
    const int64_t nn = *n, pp = *p, rr = *r, m = nn + pp + 1;
    // Knots out of exact order within the tolerance (old or new) are read in order, so that
    // each new control point is a convex combination of two old ones; the refined knot vector
    // holds them so. The old and the new knots are read each on its own: a NaN among the old
    // ones leaves them as given (and is kept), whatever order the new ones are in.
    const bool u_as_given = read_as_given(U_given, m + 1);
    const bool x_as_given = read_as_given(X_given, rr + 1);
    Scratch ordered((u_as_given ? 0 : m + 1) + (x_as_given ? 0 : rr + 1));
    if (!ordered.ok()) { *info = 1; return; }
    double* next = ordered.data();
    const double* U = U_given;
    const double* X = X_given;
    if (!u_as_given) {
        in_order(U_given, m + 1, next);
        U = next;
        next += m + 1;
    }
    if (!x_as_given) {
        in_order(X_given, rr + 1, next);
        X = next;
    }
    // The knots copied in front of the new ones must not exceed X[0]: step down from a span
    // whose first knot equals X[0] only within the tolerance.
    int64_t a = find_span(*n, *p, X[0], U);
    while (a > pp && U[a] > X[0]) --a;
    // b >= a and the last new knot copies every knot left above a (a NaN knot, which no
    // comparison orders, included): every knot of Ubar and point of Q is written.
    const int64_t b = std::max(a, static_cast<int64_t>(find_span(*n, *p, X[rr], U)));
    for (int64_t j = 0; j <= a - pp; ++j) Q[j] = P[j];
    for (int64_t j = b; j <= nn; ++j) Q[j + rr + 1] = P[j];
    for (int64_t j = 0; j <= a; ++j) Ubar[j] = U[j];
    for (int64_t j = b + pp + 1; j <= m; ++j) Ubar[j + rr + 1] = U[j];
    int64_t i = b + pp, k = b + pp + rr + 1;
    for (int64_t j = rr; j >= 0; --j) {
        while (i > a && (j == 0 || X[j] <= U[i])) {
            Q[k - pp - 1] = P[i - pp - 1];
            Ubar[k] = U[i];
            --k;
            --i;
        }
        Q[k - pp - 1] = Q[k - pp];
        for (int64_t l = 1; l <= pp; ++l) {
            const int64_t ind = k - pp + l;
            double alfa = Ubar[k + l] - X[j];
            if (is_zero(alfa)) {
                Q[ind - 1] = Q[ind];
            } else {
                alfa = alfa / (Ubar[k + l] - U[i - pp + l]);
                Q[ind - 1] = alfa * Q[ind - 1] + (1.0 - alfa) * Q[ind];
            }
        }
        Ubar[k] = X[j];
        --k;
    }
}

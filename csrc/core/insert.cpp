// Knot insertion and knot refinement of a curve.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "curvecore.hpp"
#include "basis.hpp"
#include "insertion.hpp"
#include "modify.hpp"
#include "scratch.hpp"
#include "tolerance.hpp"

namespace curvecore {

CheckedKnots spline_param_check(int n, int p, const double* U, double u) {
    CheckedKnots knots = check_knots(n, p, U);
    if (!knots.code && !in_domain(u, U[0], U[int64_t{n} + p + 1])) knots.code = -5;
    return knots;
}

bool between_clamped_ends(int64_t n, int64_t p, const double* U, double u) {
    const int64_t m = n + p + 1;
    for (int64_t i = 0; i <= p; ++i)
        if (!(U[i] < u && u < U[m - i])) return false;
    return true;
}

int knot_ins_index_check(int np, int p, const double* UP, double u, int k, int s, int r) {
    // A span below p would make the formulas read before UP[0] and P[0].
    if (k < p || k > np) return -6;
    // The end knots already have multiplicity p + 1: inserting the last one would leave
    // p + 2 end knots (a curve that is NaN at its end). A u within a clamped end, among
    // knots that equal each other within the tolerance, is one of them; a u beyond them is
    // a knot of its own, however close.
    if (s < 0 || s > p || !between_clamped_ends(np, p, UP, u)) return -7;
    if (r < 1 || r > p - s) return -8;
    return 0;
}

CheckedKnots refine_check(int n, int p, const double* U, const double* X, int r) {
    CheckedKnots knots = check_knots(n, p, U);
    if (!knots.code && r < 0) knots.code = -6;
    if (knots.code) return knots;
    // Every new knot must lie strictly inside every end knot (NaN fails): the refinement's
    // index walk relies on the last new knot lying below all of U[n + 1 .. m]. The knots
    // must ascend (each not below its predecessor, as in the knot-vector test), or the
    // refined vector would not.
    const int64_t m = int64_t{n} + p + 1;
    double lo = U[0], hi = U[m];
    for (int64_t i = 1; i <= p; ++i) lo = U[i] > lo ? U[i] : lo;
    for (int64_t i = n + 1; i < m; ++i) hi = U[i] < hi ? U[i] : hi;
    bool inside = X[0] > lo && X[0] < hi;
    for (int64_t j = 1; j <= r && inside; ++j)
        inside = X[j] > lo && X[j] < hi && !below(X[j], X[j - 1]);
    if (!inside) knots.code = -5;
    return knots;
}

}  // namespace curvecore

using namespace curvecore;


void CurveKnotIns(const int* np, const int* p, const double* UP, const double* P, const double* u,
                  const int* k, const int* s, const int* r, int* nq, double* UQ, double* Q,
                  int* info) {
    const CheckedKnots knots = spline_param_check(*np, *p, UP, *u);
    *info = knots.code;
    if (!*info) *info = knot_ins_index_check(*np, *p, UP, *u, *k, *s, *r);
    if (*info) return;
    // The ratios read the knots as the evaluation does.
    const KnotsInOrder K = knots.read();
    if (!K.ok()) { *info = 1; return; }
    *info = knot_insertion(*np, *p, UP, K.data(), P, *u, *k, *s, *r, UQ, Q);
    if (!*info) *nq = *np + *r;
}

namespace curvecore {

int knot_insertion(int np, int p, const double* UP, const double* V, const double* P, double u,
                   int k, int s, int r, double* UQ, double* Q) {
    const int64_t pp = p, rr = r, nn = np, mp = nn + pp + 1;
    Scratch work(pp + 1);
    if (!work.ok()) return 1;
    double* R = work.data();
    // u goes where knot_place puts it (from span k, which the span search may give a u within
    // the tolerance below a knot), so that the curve stays as it was and the new knots stay in
    // order; the caller's s bounds r and the copies. Each new control point is a convex
    // combination of two old ones, u lying in the span; a u farther outside (a span the caller
    // chose) stays as it is.
    int64_t kk = k, ss = s;
    double ua = u;
    if (near_interval(u, V[kk], V[kk + 1])) {
        const KnotPlace at = knot_place(p, k, u, V, static_cast<int>(mp));
        kk = at.span;
        ss = std::min(at.copies, s);
        ua = into_interval(at.at, V[kk], V[kk + 1]);
    }
    // The steps of insertion j span V[L + i] .. V[kk + 1 + i], L = kk - p + j: one of zero
    // width where u lies outside it (k not a span of u) is code 2, found before anything is
    // written.
    for (int64_t j = 1; j <= rr; ++j)
        for (int64_t i = 0; i <= pp - j - ss; ++i)
            if (V[kk + i + 1] == V[kk + j + i - pp]) return 2;
    std::copy_n(UP, kk + 1, UQ);
    std::fill_n(UQ + kk + 1, rr, ua);
    std::copy(UP + kk + 1, UP + mp + 1, UQ + kk + 1 + rr);
    std::copy_n(P, kk - pp + 1, Q);
    std::copy(P + (kk - ss), P + nn + 1, Q + (kk - ss + rr));
    std::copy_n(P + (kk - pp), pp - ss + 1, R);
    insert_into_span(pp, kk, ss, rr, ua, V, R, [&](int64_t j, double first, double last) {
        Q[kk - pp + j] = first;
        Q[kk + rr - j - ss] = last;
    });
    // The points between the triangle's edges.
    const int64_t L = kk - pp + rr;
    for (int64_t i = L + 1; i < kk - ss; ++i) Q[i] = R[i - L];
    return 0;
}

}  // namespace curvecore

void RefineKnotVectCurve(const int* n, const int* p, const double* U_given, const double* P,
                         const double* X_given, const int* r, double* Ubar, double* Q, int* info) {
    const CheckedKnots knots = refine_check(*n, *p, U_given, X_given, *r);
    *info = knots.code;
    if (*info) return;
    const KnotsInOrder U = knots.read();
    *info = U.ok() ? knot_refinement(*n, *p, U.data(), P, X_given, *r, Ubar, Q) : 1;
}

namespace curvecore {

/// Whether some new knot of X[0 .. r] (ascending, inside the domain of the knots U read in
/// order) lies within rounding of an interior knot of U without equalling it; with `out`,
/// writes every new knot where knot_place puts it (out may be X). A new knot within rounding
/// of an end stays where it is: on the end it would be one copy too many.
static bool place_new_knots(int n, int p, const double* U, const double* X, int64_t r,
                            double* out) {
    const int m = n + p + 1;
    bool moves = false;
    int k = p;
    for (int64_t j = 0; j <= r; ++j) {
        const double x = X[j];
        while (k < n && U[k + 1] <= x) ++k;
        double at = knot_place(p, k, x, U, m).at;
        if (!(at > U[p] && at < U[n + 1])) at = x;
        moves |= !(at == x) && !std::isnan(x);
        if (out) out[j] = at;
    }
    return moves;
}

int knot_refinement(int n, int p, const double* U, const double* P, const double* X_given, int r,
                    double* Ubar, double* Q, NewKnots placement) {
    const int64_t nn = n, pp = p, rr = r, m = nn + pp + 1;
    // Knots out of exact order within the tolerance (old or new) are read in order, so that
    // each new control point is a convex combination of two old ones; the refined knot vector
    // holds them so. The old and the new knots are read each on its own: a NaN among the old
    // ones leaves them as given (and is kept), whatever order the new ones are in.
    // Placed, a new knot within rounding of an old one goes onto it (place_new_knots). X_given
    // is copied only where it is read otherwise.
    const bool x_as_given = read_as_given(X_given, rr + 1);
    const bool place = placement == NewKnots::placed;
    const bool keep = x_as_given && !(place && place_new_knots(n, p, U, X_given, rr, nullptr));
    Scratch ordered(keep ? 0 : rr + 1);
    if (!ordered.ok()) return 1;
    const double* X = X_given;
    if (!keep) {
        if (x_as_given) std::copy_n(X_given, rr + 1, ordered.data());
        else in_order(X_given, rr + 1, ordered.data(), HUGE_VAL);
        if (place) place_new_knots(n, p, U, ordered.data(), rr, ordered.data());
        X = ordered.data();
    }
    // The knots copied in front of the new ones must not exceed X[0]: the span that holds it,
    // not one whose first knot equals X[0] only within the tolerance.
    const int64_t a = holding_span(p, find_span(n, p, X[0], U), X[0], U);
    // b >= a and the last new knot copies every knot left above a (a NaN knot, which no
    // comparison orders, included): every knot of Ubar and point of Q is written.
    const int64_t b = std::max(a, static_cast<int64_t>(find_span(n, p, X[rr], U)));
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
        // X[j] between the old knots U[i - p + 1 .. i] below and the refined ones above.
        boehm_round<From::upper>(X[j], U + (i - pp + 1), Ubar + (k + 1), Q + (k - pp), pp);
        Ubar[k] = X[j];
        --k;
    }
    return 0;
}

}  // namespace curvecore

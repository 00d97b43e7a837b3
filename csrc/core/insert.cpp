// Knot insertion, knot refinement and degree elevation of a curve.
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

int elevate_check(int n, int p, const double* U, int t, int64_t* nh, int64_t* mh) {
    const int code = check_spline(&n, &p, U);
    if (code) return code;
    if (t < 1) return -5;
    const int64_t m = int64_t{n} + p + 1;
    // The segments run between runs of identical knots; a run longer than p + 1, or an
    // interior knot identical to an end knot, gives a segment of zero length.
    if (n > p && (U[p + 1] == U[0] || U[n] == U[m])) return -3;
    int64_t run = 1;
    for (int64_t i = 1; i <= m; ++i) {
        run = U[i] == U[i - 1] ? run + 1 : 1;
        if (run > int64_t{p} + 1) return -3;
    }
    int64_t s = 0;  // interior runs U[p + 1 .. n], each a segment boundary
    for (int64_t i = int64_t{p} + 1; i <= n; ++i)
        if (i == int64_t{p} + 1 || U[i] != U[i - 1]) ++s;
    const int64_t h = n + int64_t{t} * (s + 1);
    const int64_t mk = h + p + t + 1;
    if (mk > INT_MAX) return -5;
    *nh = h;
    *mh = mk;
    return 0;
}

}  // namespace curvecore

using namespace curvecore;

namespace {

double log_binomial(int64_t n, int64_t k) {
    return std::lgamma(static_cast<double>(n) + 1.0) - std::lgamma(static_cast<double>(k) + 1.0) -
           std::lgamma(static_cast<double>(n - k) + 1.0);
}

}  // namespace

void CurveKnotIns(const int* np, const int* p, const double* UP, const double* P, const double* u,
                  const int* k, const int* s, const int* r, int* nq, double* UQ, double* Q,
                  int* info) {
    *info = knot_ins_check(*np, *p, UP, *u, *k, *s, *r);
    if (*info) return;
    const int64_t pp = *p, kk = *k, ss = *s, rr = *r, nn = *np, mp = nn + pp + 1;
    const double uu = *u;
    Scratch work(pp + 1);
    if (!work.ok()) { *info = 1; return; }
    // The ratios of insertion j divide by UP[k + 1 + i] - UP[L + i], L = k - p + j: a zero
    // width (k not the span of u) is code 2, found before anything is written.
    for (int64_t j = 1; j <= rr; ++j)
        for (int64_t i = 0; i <= pp - j - ss; ++i)
            if (UP[i + kk + 1] == UP[kk - pp + j + i]) { *info = 2; return; }
    double* R = work.data();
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
            const double hi = UP[i + kk + 1], lo = UP[L + i];
            const double alpha = (uu - lo) / (hi - lo);
            R[i] = alpha * R[i + 1] + (1.0 - alpha) * R[i];
        }
        Q[L] = R[0];
        Q[kk + rr - j - ss] = R[pp - j - ss];
    }
    for (int64_t i = L + 1; i < kk - ss; ++i) Q[i] = R[i - L];
}

void RefineKnotVectCurve(const int* n, const int* p, const double* U, const double* P,
                         const double* X, const int* r, double* Ubar, double* Q, int* info) {
    *info = refine_check(*n, *p, U, X, *r);
    if (*info) return;
    const int64_t nn = *n, pp = *p, rr = *r, m = nn + pp + 1;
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

void DegreeElevateCurve(const int* n_, const int* p_, const double* U, const double* P,
                        const int* t_, double* Uh, int* nh, double* Q, int* info) {
    int64_t nh_expected = 0, mh_expected = 0;
    *info = elevate_check(*n_, *p_, U, *t_, &nh_expected, &mh_expected);
    if (*info) return;
    const int64_t n = *n_, p = *p_, t = *t_;
    const int64_t m = n + p + 1, ph = p + t, ph2 = ph / 2, w = p + 1;
    const int64_t small = p > 1 ? p - 1 : 0;  // Nextbpts and alfs; empty for p <= 1
    Scratch work((ph + 1) * w + w + (ph + 1) + 2 * small);
    if (!work.ok()) { *info = 1; return; }
    double* bezalfs = work.data();
    double* bpts = bezalfs + (ph + 1) * w;
    double* ebpts = bpts + w;
    double* Nextbpts = ebpts + ph + 1;
    double* alfs = Nextbpts + small;

    // Degree-elevation coefficients of one Bezier segment; the lower half mirrors the upper.
    bezalfs[0] = 1.0;
    bezalfs[ph * w + p] = 1.0;
    for (int64_t i = 1; i <= ph2; ++i) {
        const double whole = binomial(static_cast<int>(ph), static_cast<int>(i));
        const double inv = 1.0 / whole;
        for (int64_t j = std::max<int64_t>(0, i - t); j <= std::min(p, i); ++j)
            bezalfs[i * w + j] =
                std::isfinite(whole)
                    ? inv * binomial(static_cast<int>(p), static_cast<int>(j)) *
                          binomial(static_cast<int>(t), static_cast<int>(i - j))
                    // C(ph, i) beyond the double range (degrees above about 1000): logarithms
                    : std::exp(log_binomial(p, j) + log_binomial(t, i - j) - log_binomial(ph, i));
    }
    for (int64_t i = ph2 + 1; i < ph; ++i)
        for (int64_t j = std::max<int64_t>(0, i - t); j <= std::min(p, i); ++j)
            bezalfs[i * w + j] = bezalfs[(ph - i) * w + p - j];

    // r is the number of insertions that split the current segment from the next: p - mul,
    // -1 at a full break (an interior knot of multiplicity p + 1). The first segment starts
    // like one after a smooth knot: its first point is already in Q[0].
    int64_t mh = ph, kind = ph + 1, r = 0, a = p, b = p + 1, cind = 1;
    double ua = U[0];
    Q[0] = P[0];
    for (int64_t i = 0; i <= ph; ++i) Uh[i] = ua;
    for (int64_t i = 0; i <= p; ++i) bpts[i] = P[i];
    for (;;) {
        // The next run of identical knots: interior runs lie in U[p + 1 .. n], the end run is
        // U[n + 1 .. m] (its knots may differ within the tolerance; for p = 0 it is U[m]).
        const int64_t first_of_run = b;
        const bool end_run = b > n;
        if (end_run) {
            b = m;
        } else {
            while (b < n && U[b] == U[b + 1]) ++b;
        }
        const int64_t mul = b - first_of_run + 1;
        mh += mul + t;
        const double ub = U[b];
        const int64_t oldr = r;
        r = p - mul;
        // After a full break the new segment shares no point with the previous one.
        const int64_t lbz = oldr > 0 ? (oldr + 2) / 2 : (oldr == 0 ? 1 : 0);
        const int64_t rbz = r > 0 ? ph - (r + 1) / 2 : ph;
        if (r > 0) {
            const double numer = ub - ua;
            for (int64_t k = p; k > mul; --k) alfs[k - mul - 1] = numer / (U[a + k] - ua);
            for (int64_t j = 1; j <= r; ++j) {
                const int64_t save = r - j, s = mul + j;
                for (int64_t k = p; k >= s; --k)
                    bpts[k] = alfs[k - s] * bpts[k] + (1.0 - alfs[k - s]) * bpts[k - 1];
                Nextbpts[save] = bpts[p];
            }
        }
        for (int64_t i = lbz; i <= ph; ++i) {
            double sum = 0.0;
            for (int64_t j = std::max<int64_t>(0, i - t); j <= std::min(p, i); ++j)
                sum += bezalfs[i * w + j] * bpts[j];
            ebpts[i] = sum;
        }
        if (oldr > 1) {
            int64_t first = kind - 2, last = kind;
            const double den = ub - ua;
            const double bet = (ub - Uh[kind - 1]) / den;
            for (int64_t tr = 1; tr < oldr; ++tr) {
                int64_t i = first, j = last, kj = j - kind + 1;
                while (j - i > tr) {
                    if (i < cind) {
                        const double alf = (ub - Uh[i]) / (ua - Uh[i]);
                        Q[i] = alf * Q[i] + (1.0 - alf) * Q[i - 1];
                    }
                    if (j >= lbz) {
                        if (j - tr <= kind - ph + oldr) {
                            const double gam = (ub - Uh[j - tr]) / den;
                            ebpts[kj] = gam * ebpts[kj] + (1.0 - gam) * ebpts[kj + 1];
                        } else {
                            ebpts[kj] = bet * ebpts[kj] + (1.0 - bet) * ebpts[kj + 1];
                        }
                    }
                    ++i;
                    --j;
                    --kj;
                }
                --first;
                ++last;
            }
        }
        if (a != p)
            for (int64_t i = 0; i < ph - oldr; ++i) Uh[kind++] = ua;
        for (int64_t j = lbz; j <= rbz; ++j) Q[cind++] = ebpts[j];
        if (end_run) {
            for (int64_t i = 0; i <= ph; ++i) Uh[kind + i] = ub;
            break;
        }
        const int64_t kept = r > 0 ? r : 0;
        for (int64_t j = 0; j < kept; ++j) bpts[j] = Nextbpts[j];
        for (int64_t j = kept; j <= p; ++j) bpts[j] = P[b - p + j];
        a = b;
        ++b;
        ua = ub;
    }
    *nh = static_cast<int>(mh - ph - 1);
}

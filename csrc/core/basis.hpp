// Inline span search and basis-function kernels shared by the core's routines.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "tolerance.hpp"

namespace curvecore {

/// Last span k <= n with U[k] < U[k + 1] (the span that holds the end of the domain).
inline int last_span(int n, int p, const double* U) {
    int k = n;
    while (k > p && !(U[k] < U[k + 1])) --k;
    return k;
}

/// Span of u: p <= span <= n. Ends for every input: below the domain (and NaN) give p,
/// above it n, and at the last knot the last span of positive length.
inline int find_span(int n, int p, double u, const double* U) {
    if (n < p || std::isnan(u)) return p;
    if (equal(u, U[n + 1])) return last_span(n, p, U);
    if (below(u, U[p])) return p;
    if (reached(u, U[n + 1])) return n;
    int low = p, high = n + 1;
    // Invariant: u has not fallen below U[low] and has not reached U[high]; every pass
    // either returns or narrows [low, high], so low is the span once high = low + 1. The
    // bound on the loop also ends it when the knots break the invariant (values changed by
    // another thread while the interpreter lock is released): the span is then some
    // p <= low <= n.
    while (high - low > 1) {
        const int mid = low + (high - low) / 2;
        if (below(u, U[mid])) high = mid;
        else if (reached(u, U[mid + 1])) low = mid;
        else return mid;
    }
    return low;
}

/// u lies in span k under the tolerant placement of find_span (the answer is unique); never
/// for NaN.
inline bool in_span(double u, const double* U, int k) {
    return !below(u, U[k]) && !reached(u, U[k + 1]) && u == u;
}

/// find_span through a branch-free exact search over U[p .. n + 1], checked against the
/// tolerant placement; near a knot (where the two can differ) the tolerant search decides.
/// Same result as find_span.
inline int find_span_fast(int n, int p, double u, const double* U) {
    if (n >= p && u >= U[p] && u < U[n + 1]) {
        const double* base = U + p;
        int64_t len = int64_t{n} - p + 1;
        while (len > 1) {
            const int64_t half = len / 2;
            base = (base[half] <= u) ? base + half : base;
            len -= half;
        }
        const int k = static_cast<int>(base - U);
        if (in_span(u, U, k)) return k;
    }
    return find_span(n, p, u, U);
}

/// Span search for many parameters in any order. For long passes it builds a table of the
/// span at the start of each of n - p equal cells of the domain, so that a parameter costs a
/// cell lookup and a few exact steps, checked against the tolerant placement; the previous
/// span is tried first, which serves increasing parameters. Same result as find_span.
class SpanLocator {
public:
    SpanLocator(int n, int p, const double* U, int64_t count) : n_(n), p_(p), U_(U), hint_(p) {
        const int64_t cells = int64_t{n} - p + 1;
        const double lo = U[p], hi = U[n + 1];
        if (count < 32 || cells < 16 || !(hi > lo) || !std::isfinite(hi - lo)) return;
        start_ = static_cast<int*>(std::malloc(static_cast<size_t>(cells) * sizeof(int)));
        if (!start_) return;  // the binary search still works
        cells_ = cells;
        lo_ = lo;
        scale_ = static_cast<double>(cells) / (hi - lo);
        int k = p;
        for (int64_t c = 0; c < cells; ++c) {
            const double x = lo + static_cast<double>(c) / scale_;
            while (k < n && U[k + 1] <= x) ++k;
            start_[c] = k;
        }
    }
    ~SpanLocator() { std::free(start_); }
    SpanLocator(const SpanLocator&) = delete;
    SpanLocator& operator=(const SpanLocator&) = delete;

    int find(double u) {
        int k = hint_;
        if (!(in_span(u, U_, k) || (k < n_ && in_span(u, U_, ++k)))) k = locate(u);
        hint_ = k;
        return k;
    }

private:
    int locate(double u) const {
        if (start_) {
            const double pos = (u - lo_) * scale_;
            if (pos >= 0.0 && pos < static_cast<double>(cells_)) {
                int k = start_[static_cast<int64_t>(pos)];
                for (int steps = 0; steps < 8 && k < n_ && U_[k + 1] <= u; ++steps) ++k;
                if (in_span(u, U_, k)) return k;
            }
        }
        return find_span_fast(n_, p_, u, U_);
    }

    int n_, p_;
    const double* U_;
    int hint_;
    int* start_ = nullptr;
    int64_t cells_ = 0;
    double lo_ = 0.0, scale_ = 0.0;
};

/// Non-vanishing basis functions N[0 .. p] of span i at u (triangular scheme).
inline void basis_funs(int i, double u, int p, const double* U, double* left, double* right,
                       double* N) {
    N[0] = 1.0;
    for (int j = 1; j <= p; ++j) {
        left[j] = u - U[i + 1 - j];
        right[j] = U[i + j] - u;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double temp = N[r] / (right[r + 1] + left[j - r]);
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        N[j] = saved;
    }
}

/// Binomial coefficient C(n, k) as a double: 0 outside 0 <= k <= n (1 for k = 0), exact while
/// it fits 64 bits, correctly rounded to about one unit in the last place beyond, inf past the
/// double range. For the Bezier matrix and degree elevation, whose degrees may exceed what
/// the int-valued Bin can hold.
double binomial(int n, int k);

/// Basis functions and their derivatives of orders 0 .. n (n <= p) into rows of width p + 1.
void ders_basis_funs(int i, double u, int p, int n, const double* U, double* ndu, double* a,
                     double* left, double* right, double* ders);

}  // namespace curvecore

// Inline span search and basis-function kernels shared by the core's routines.
#pragma once

#include <cmath>
#include <cstdint>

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
    // either returns or narrows [low, high].
    for (;;) {
        const int mid = low + (high - low) / 2;
        if (below(u, U[mid])) high = mid;
        else if (reached(u, U[mid + 1])) low = mid;
        else return mid;
    }
}

/// u lies in span k under the tolerant placement of find_span (the answer is unique).
inline bool in_span(double u, const double* U, int k) {
    return !below(u, U[k]) && !reached(u, U[k + 1]);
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

/// Span of u, trying the span `hint` and the one after it before searching, which makes a
/// pass over increasing parameters cost O(1) per parameter. Same result as find_span.
inline int find_span_from(int n, int p, double u, const double* U, int hint) {
    if (hint >= p && hint <= n && u == u) {
        if (in_span(u, U, hint)) return hint;
        if (hint < n && in_span(u, U, hint + 1)) return hint + 1;
    }
    return find_span_fast(n, p, u, U);
}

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

/// Basis functions and their derivatives of orders 0 .. n (n <= p) into rows of width p + 1.
void ders_basis_funs(int i, double u, int p, int n, const double* U, double* ndu, double* a,
                     double* left, double* right, double* ders);

}  // namespace curvecore

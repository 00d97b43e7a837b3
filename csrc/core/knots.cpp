// Knot-vector generation from data parameters, control-point abscissae and the knot vector of
// a curve raised by one degree.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "curvecore.hpp"
#include "modify.hpp"
#include "scratch.hpp"

using namespace curvecore;

namespace {

/// Mean of x[a .. b] after clipping the window to [0, n]; the sum runs upward. The callers
/// keep the clipped window non-empty. A window that holds the first (last) parameter and a
/// larger (smaller) one has its exact mean inside the data's ends: rounded onto the end, it
/// goes to the double next to it inside, as an interior knot on an end knot would leave an
/// end span of zero length, which no fit can use (stamps an ulp apart at large offsets).
inline double window_mean(const double* x, int64_t n, int64_t a, int64_t b) {
    a = std::max<int64_t>(a, 0);
    b = std::min<int64_t>(b, n);
    double sum = 0.0;
    for (int64_t i = a; i <= b; ++i) sum += x[i];
    const double mean = sum / static_cast<double>(b - a + 1);
    if (a == 0 && x[0] < x[b] && !(mean > x[0])) return std::nextafter(x[0], x[b]);
    if (b == n && x[a] < x[n] && !(mean < x[n])) return std::nextafter(x[n], x[a]);
    return mean;
}

/// Interior knot from the window of parameters that starts at x[j]: the mean of the p values
/// x[j .. j + p - 1]; for degree 0, which has no such window, the midpoint of x[j - 1] and
/// x[j], so that every parameter gets a span of its own. Clipped to x[0 .. n].
inline double averaged_knot(const double* x, int64_t n, int64_t p, int64_t j) {
    return p == 0 ? window_mean(x, n, j - 1, j) : window_mean(x, n, j, j + p - 1);
}

/// p + 1 copies of `first` at the start and of `last` at the end U[L - p .. L].
inline void clamp_ends(double* U, int64_t p, int64_t L, double first, double last) {
    for (int64_t j = 0; j <= p; ++j) {
        U[j] = first;
        U[L - j] = last;
    }
}

}  // namespace

// The generators write nothing for arguments outside their preconditions (p < 0, no
// parameters, k or l outside [0, p], m < n - p): those would address outside the arrays.

void EquallySpaced(const int* n_, const double* x, const int* p_, double* U) {
    const int64_t n = *n_, p = *p_;
    if (p < 0 || n < 0) return;
    const double first = x[0], last = x[n], width = last - first;
    clamp_ends(U, p, n + p + 1, first, last);
    for (int64_t j = 1; j <= n - p; ++j)
        U[p + j] = first + (static_cast<double>(j) * width) / static_cast<double>(n - p + 1);
}

void AveragingAlg1(const int* n_, const double* x, const int* p_, double* U) {
    const int64_t n = *n_, p = *p_;
    if (p < 0 || n < 0) return;
    clamp_ends(U, p, n + p + 1, x[0], x[n]);
    for (int64_t j = 1; j <= n - p; ++j) U[p + j] = averaged_knot(x, n, p, j);
}

void AveragingAlg2(const int* n_, const double* x, const int* p_, double* U) {
    const int64_t n = *n_, p = *p_;
    if (p < 0 || n < 0) return;
    clamp_ends(U, p, n + p + 3, x[0], x[n]);
    for (int64_t j = 0; j <= n - p + 1; ++j) U[p + 1 + j] = averaged_knot(x, n, p, j);
}

void AveragingAlg3(const int* n_, const double* x, const int* p_, const int* k_, const int* l_,
                   double* U) {
    const int64_t n = *n_, p = *p_, k = *k_, l = *l_;
    if (p < 0 || n < 0 || k < 0 || k > p || l < 0 || l > p) return;
    clamp_ends(U, p, n + k + l + p + 1, x[0], x[n]);
    for (int64_t j = 1 - k; j <= n + l - p; ++j) U[p + k + j] = averaged_knot(x, n, p, j);
}

void KnotsEvalL2Approx(const int* m_, const double* x, const int* p_, const int* n_, double* U) {
    const int64_t m = *m_, p = *p_, n = *n_;
    // n >= -1 keeps the clamped ends inside U; m >= n - p keeps every x[i - 1] at i >= 1.
    if (p < 0 || m < 0 || n < -1 || m < n - p) return;
    clamp_ends(U, p, n + p + 1, x[0], x[m]);
    const double d = static_cast<double>(m + 1) / static_cast<double>(n - p + 1);
    for (int64_t j = 1; j <= n - p; ++j) {
        const double t = static_cast<double>(j) * d;
        const int64_t i = std::min<int64_t>(static_cast<int64_t>(t), m);
        const double a = t - static_cast<double>(i);
        U[p + j] = a * x[i] + (1.0 - a) * x[i - 1];
    }
}

void AveragingCpts(const int* n_, const int* p_, const double* U, double* C, int* info) {
    *info = check_spline(n_, p_, U);
    if (*info) return;
    const int64_t n = *n_, p = *p_;
    if (p == 0) {
        // Degree 0 has no knots between i + 1 and i + p: the abscissa of a constant piece is
        // the midpoint of its span.
        for (int64_t i = 0; i <= n; ++i) C[i] = (U[i] + U[i + 1]) / 2.0;
        return;
    }
    for (int64_t i = 0; i <= n; ++i) {
        double sum = 0.0;
        for (int64_t j = i + 1; j <= i + p; ++j) sum += U[j];
        C[i] = sum / static_cast<double>(p);
    }
}

void IncreaseMultByOne(const int* m_, const int* p_, const double* U, const int* mh_, double* Uh) {
    const int64_t m = *m_, p = *p_, mh = *mh_;
    // The elevation's knots for t = 1.
    if (p < 0 || m < 0 || mh < 0) return;
    write_raised_knots(U, m, p, 1, Uh, mh + 1);
}

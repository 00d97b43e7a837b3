// Interior control points of cubic interpolation with fixed end points: a tridiagonal solve.
#include <climits>
#include <cmath>
#include <cstdint>

#include "curvecore.hpp"
#include "basis.hpp"
#include "conditioning.hpp"
#include "scratch.hpp"

using namespace curvecore;

void SolveTridiagonal(const int* n_, const double* Q, const double* U_given, double* P,
                      int* info) {
    *info = 0;
    const int n = *n_;
    // At least four data points; the highest knot index n + 6 must fit in an int.
    if (n <= 2 || n > INT_MAX - 6) { *info = -1; return; }
    const int nc = n + 2, p = 3;
    if (ValidKnotVector(&nc, &p, U_given)) { *info = -3; return; }
    // R holds the right-hand side, then the eliminated values; dd the elimination factors.
    Scratch R(int64_t{n} + 1), dd(int64_t{n} + 1);
    const KnotsInOrder K(U_given, int64_t{n} + 7);
    if (!R.ok() || !dd.ok() || !K.ok()) { *info = 1; return; }
    const double* U = K.data();
    // Each row is taken at a data knot U[i + 2], i = 2 .. n, on the span that starts there:
    // a knot equal to its successor (a repeated data parameter) gives an empty span, whose
    // basis functions and pivot are 0/0. Found before anything is written.
    for (int i = 3; i <= n + 2; ++i)
        if (U[i] == U[i + 1]) { *info = 2; return; }
    double* r = R.data();
    double* f = dd.data();
    for (int i = 3; i <= n - 1; ++i) r[i] = Q[i - 1];
    // A pivot that vanishes against its row's largest basis function within rounding leaves
    // the system singular in floating point, and a solution that the data cannot bound (data
    // points far closer than their neighbours, with values apart) misses them by its own
    // rounding: both are refused as a zero denominator before P is written. The data's scale
    // is the largest datum over the largest basis function of its row, and the fixed end
    // points.
    double scale = std::fmax(std::fmax(std::fabs(P[0]), std::fabs(P[1])),
                             std::fmax(std::fabs(P[n + 1]), std::fabs(P[n + 2])));
    bool finite = std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[n + 1]) &&
                  std::isfinite(P[n + 2]);
    auto row = [&](const double* abc, double datum) {
        const double largest = std::fmax(std::fmax(abc[0], abc[1]), abc[2]);
        scale = std::fmax(scale, std::fabs(datum) / largest);
        finite &= std::isfinite(datum);
        return largest;
    };
    double abc[4], left[4], right[4];
    basis_funs(4, U[4], p, U, left, right, abc);
    double den = abc[1];
    if (negligible_pivot(den, row(abc, Q[1]), p + 1)) { *info = 2; return; }
    r[2] = (Q[1] - abc[0] * P[1]) / den;
    for (int i = 3; i <= n - 1; ++i) {
        f[i] = abc[2] / den;
        basis_funs(i + 2, U[i + 2], p, U, left, right, abc);
        den = abc[1] - abc[0] * f[i];
        if (negligible_pivot(den, row(abc, r[i]), p + 1)) { *info = 2; return; }
        r[i] = (r[i] - abc[0] * r[i - 1]) / den;
    }
    f[n] = abc[2] / den;
    basis_funs(n + 2, U[n + 2], p, U, left, right, abc);
    den = abc[1] - abc[0] * f[n];
    if (negligible_pivot(den, row(abc, Q[n - 1]), p + 1)) { *info = 2; return; }
    r[n] = (Q[n - 1] - abc[2] * P[n + 1] - abc[0] * r[n - 1]) / den;
    // Back substitution in the scratch, then into P once the solution is accepted.
    // (A NaN, from an overflow, counts as infinitely large.)
    auto size = [](double v) { return std::isnan(v) ? INFINITY : std::fabs(v); };
    double largest = size(r[n]);
    for (int i = n - 1; i >= 2; --i) {
        r[i] = r[i] - f[i + 1] * r[i + 1];
        largest = std::fmax(largest, size(r[i]));
    }
    if (amplifies_rounding(largest, finite ? scale : INFINITY)) { *info = 2; return; }
    for (int i = 2; i <= n; ++i) P[i] = r[i];
}

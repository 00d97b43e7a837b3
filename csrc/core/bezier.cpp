// Bezier matrix, Bernstein polynomials and Bezier curve evaluation on [0, 1].
#include <cstdint>

#include "curvecore.hpp"
#include "basis.hpp"
#include "scratch.hpp"

using namespace curvecore;

namespace {

/// All n + 1 Bernstein polynomials of degree n at u into B (n >= 0).
inline void all_bernstein(int64_t n, double u, double* B) {
    B[0] = 1.0;
    const double u1 = 1.0 - u;
    for (int64_t j = 1; j <= n; ++j) {
        double saved = 0.0;
        for (int64_t k = 0; k < j; ++k) {
            const double temp = B[k];
            B[k] = saved + u1 * temp;
            saved = u * temp;
        }
        B[j] = saved;
    }
}

/// Bezier curve value at u by Bernstein sums, with B of n + 1 doubles.
inline double bernstein_sum(const double* P, int64_t n, double u, double* B) {
    all_bernstein(n, u, B);
    double c = 0.0;
    for (int64_t k = 0; k <= n; ++k) c += B[k] * P[k];
    return c;
}

/// Bezier curve value at u by repeated linear interpolation, with Q of n + 1 doubles.
inline double de_casteljau(const double* P, int64_t n, double u, double* Q) {
    Q[0] = P[0];
    for (int64_t i = 1; i <= n; ++i) Q[i] = P[i];
    for (int64_t k = 1; k <= n; ++k)
        for (int64_t i = 0; i <= n - k; ++i) Q[i] = (1.0 - u) * Q[i] + u * Q[i + 1];
    return Q[0];
}

/// Evaluates the Bezier curve at every parameter of C in place with the kernel `eval`, after
/// checking all of them: nothing is written unless every parameter lies in [0, 1].
template <class Eval>
void eval_over(const double* P, const int* n_, double* C, const int* np_, int* info, Eval eval) {
    *info = 0;
    const int64_t n = *n_, np = *np_;
    if (n < 0) { *info = -2; return; }
    if (!all_in_domain(C, np, 0.0, 1.0)) { *info = -3; return; }
    Scratch work(n + 1);
    if (!work.ok()) { *info = 1; return; }
    for (int64_t j = 0; j <= np; ++j) C[j] = eval(P, n, C[j], work.data());
}

/// eval_over for the one parameter *u, the value into *C.
template <class Eval>
void eval_at(const double* P, const int* n, const double* u, double* C, int* info, Eval eval) {
    const int np = 0;
    double x = *u;
    eval_over(P, n, &x, &np, info, eval);
    if (!*info) *C = x;
}

}  // namespace

void GetBezierMatrixElement(const int* p_, const int* r_, const int* c_, double* el) {
    const int p = *p_, r = *r_, c = *c_;
    if (c < 0 || c > r || r > p) {
        *el = 0.0;
        return;
    }
    const double sign = ((r - c) & 1) ? -1.0 : 1.0;
    *el = binomial(r, c) * binomial(p, r) * sign;
}

void GetBezierMatrix(const int* p_, double* M) {
    const int p = *p_;
    const int64_t w = int64_t{p} + 1;
    for (int64_t i = 0; i <= p; ++i)
        for (int64_t k = 0; k <= i; ++k) {
            const int r = static_cast<int>(i), c = static_cast<int>(k);
            GetBezierMatrixElement(p_, &r, &c, &M[i * w + k]);
        }
}

void Bernstein(const int* i_, const int* n_, const double* u_, double* B, int* info) {
    *info = 0;
    const int64_t i = *i_, n = *n_;
    const double u = *u_;
    if (i < 0 || i > n) { *info = -1; return; }
    if (!in_domain(u, 0.0, 1.0)) { *info = -3; return; }
    Scratch work(n + 1);
    if (!work.ok()) { *info = 1; return; }
    double* temp = work.data();
    for (int64_t j = 0; j <= n; ++j) temp[j] = 0.0;
    temp[n - i] = 1.0;
    const double u1 = 1.0 - u;
    for (int64_t k = 1; k <= n; ++k)
        for (int64_t j = n; j >= k; --j) temp[j] = u1 * temp[j] + u * temp[j - 1];
    *B = temp[n];
}

void AllBernstein(const int* n, const double* u, double* B) {
    if (*n < 0) return;  // no polynomial to write
    all_bernstein(*n, *u, B);
}

void PointOnBezierCurve(const double* P, const int* n, const double* u, double* C, int* info) {
    eval_at(P, n, u, C, info, bernstein_sum);
}

void deCasteljau1(const double* P, const int* n, const double* u, double* C, int* info) {
    eval_at(P, n, u, C, info, de_casteljau);
}

void BezierCurveEval(const double* P, const int* n, double* C, const int* np, int* info) {
    eval_over(P, n, C, np, info, bernstein_sum);
}

void BezierCurveEval2(const double* P, const int* n, double* C, const int* np, int* info) {
    eval_over(P, n, C, np, info, de_casteljau);
}

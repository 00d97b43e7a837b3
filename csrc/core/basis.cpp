// Binomial coefficient, knot-vector test, span search and basis functions.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "curvecore.hpp"
#include "basis.hpp"
#include "tolerance.hpp"

using namespace curvecore;

namespace {

/// How far ahead (in knots) a long pass asks the cache for the knots it will read: the
/// hardware alone keeps too few lines on the way to read at the full rate.
constexpr int64_t kReadAhead = 256;

/// The exact-order test of U[from .. to] into `exact`, with the parameters C[j], C[j + 1], ...
/// (j < count) that lie below U[to] located on the way, as knots_in_order_locating says.
/// Blocks of eight knots U[i .. i + 7], compared with SSE2 where available; a parameter below
/// the last of them and not below the knot before them has its span among U[i - 1 .. i + 6].
/// Each parameter costs one test per block and a count when its block comes; without
/// `locate`, the test alone. A pair holding a NaN fails the test when `nan_fails` (at no cost:
/// one comparison per pair either way), so that a pass that succeeds has met no NaN and `nan`
/// is false; otherwise the pair counts as ordered, as under the tolerant test, and `nan` tells
/// whether one of U[from .. to] is NaN.
template <bool locate, bool nan_fails>
int64_t exact_pass(const double* U, int64_t from, int64_t to, const double* C, int64_t j,
                   int64_t count, double* out, bool& exact, bool& nan) {
    int64_t i = from + 1;
    bool out_of_order = false, unordered = !nan_fails && std::isnan(U[from]);
    double next = locate && j < count ? C[j] : HUGE_VAL;
#if defined(__SSE2__)
    // Lanes where b falls below a (or, when a NaN fails the test, does not compare with it).
    const auto falls = [](__m128d b, __m128d a) {
        return nan_fails ? _mm_cmpnge_pd(b, a) : _mm_cmplt_pd(b, a);
    };
    __m128d bad = _mm_setzero_pd(), nans = _mm_setzero_pd();
    for (; i + kBlock <= to + 1; i += kBlock) {
        const double* b = U + i;
        __builtin_prefetch(b + kReadAhead);
        const __m128d b0 = _mm_loadu_pd(b), b1 = _mm_loadu_pd(b + 2);
        const __m128d b2 = _mm_loadu_pd(b + 4), b3 = _mm_loadu_pd(b + 6);
        const __m128d a0 = _mm_loadu_pd(b - 1), a1 = _mm_loadu_pd(b + 1);
        const __m128d a2 = _mm_loadu_pd(b + 3), a3 = _mm_loadu_pd(b + 5);
        bad = _mm_or_pd(bad, _mm_or_pd(_mm_or_pd(falls(b0, a0), falls(b1, a1)),
                                       _mm_or_pd(falls(b2, a2), falls(b3, a3))));
        if constexpr (!nan_fails)
            nans = _mm_or_pd(nans, _mm_or_pd(_mm_cmpunord_pd(b0, b1), _mm_cmpunord_pd(b2, b3)));
        const double last = b[kBlock - 1];
        while (locate && next < last) {
            const int passed = __builtin_ctz(~at_or_below(b, next));
            out[j] = b[-1] <= next ? static_cast<double>(i - 1 + passed) : -1.0;
            next = ++j < count ? C[j] : HUGE_VAL;
        }
    }
    out_of_order = _mm_movemask_pd(bad) != 0;
    unordered |= _mm_movemask_pd(nans) != 0;
#endif
    for (; i <= to; ++i) {
        out_of_order |= nan_fails ? !(U[i] >= U[i - 1]) : U[i] < U[i - 1];
        unordered |= !nan_fails && std::isnan(U[i]);
        while (locate && next < U[i]) {
            out[j] = U[i - 1] <= next ? static_cast<double>(i - 1) : -1.0;
            next = ++j < count ? C[j] : HUGE_VAL;
        }
    }
    exact = !out_of_order;
    nan = unordered;
    return j;
}

/// x[0] <= x[1] <= ... <= x[count - 1] in exact order: the pass above with no parameters.
template <bool nan_fails>
bool exactly_ordered(const double* x, int64_t count, bool& nan) {
    bool exact = false;
    exact_pass<false, nan_fails>(x, 0, count - 1, nullptr, 0, 0, nullptr, exact, nan);
    return exact;
}

/// knots_in_order once the exact pass of the common case has failed, which a NaN and knots out
/// of exact order both make it do: a pass that lets pairs holding a NaN through and finds the
/// NaN, then, for knots out of exact order, the tolerant test. Out of line, as the common case
/// never runs it.
[[gnu::cold, gnu::noinline]] bool tolerant_order(const double* x, int64_t count, bool& nan) {
    // One pass: a block of pairs in exact order (false for a NaN) passes at once; the pairs of
    // any other block are tested under the tolerance one by one and looked at for a NaN.
    bool ordered = true, unordered = count > 0 && std::isnan(x[0]);
    const auto pairs = [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) {
            unordered |= std::isnan(x[i]);
            ordered &= !below(x[i], x[i - 1]);
        }
    };
    int64_t i = 1;
    for (; i + kBlock <= count; i += kBlock) {
        __builtin_prefetch(x + i + kReadAhead);
        bool exact = true;
        for (int q = 0; q < kBlock; ++q) exact &= x[i + q] >= x[i + q - 1];
        if (!exact) [[unlikely]] pairs(i, i + kBlock);
    }
    pairs(i, count);
    nan = unordered;
    return ordered;
}

}  // namespace

namespace curvecore {

double binomial(int n, int k) {
    if (k == 0) return 1.0;
    if (k < 0 || k > n) return 0.0;
    const int64_t kk = k < n - k ? k : n - k;
    unsigned __int128 exact = 1;
    int64_t i = 1;
    // Exact in integers while the running value stays below 2^64 (each step is exact) ...
    for (; i <= kk; ++i) {
        const unsigned __int128 next = exact * static_cast<unsigned __int128>(n - kk + i) /
                                       static_cast<unsigned __int128>(i);
        if (next >> 64) break;
        exact = next;
    }
    long double r = static_cast<long double>(exact);
    // ... then in extended precision, ending once past the double range.
    for (; i <= kk && r <= DBL_MAX; ++i) r = r * static_cast<long double>(n - kk + i) / i;
    return static_cast<double>(r);
}

}  // namespace curvecore

int Bin(int n, int k) {
    // binomial is exact for every value an int holds; a larger one rounds to one above INT_MAX.
    const double b = binomial(n, k);
    return b > INT_MAX ? INT_MAX : static_cast<int>(b);
}

namespace curvecore {

int64_t knots_in_order_locating(const double* U, int64_t from, int64_t to, const double* C,
                                int64_t j, int64_t count, double* out, bool& ordered,
                                bool& nan, bool* exact) {
    bool in_exact_order = false;
    j = exact_pass<true, true>(U, from, to, C, j, count, out, in_exact_order, nan);
    ordered = in_exact_order || tolerant_order(U + from, to - from + 1, nan);
    if (exact) *exact = in_exact_order;
    return j;
}

bool knots_in_order(const double* x, int64_t count, bool& nan) {
    // Exact order free of NaN (a branch-free pass) implies the tolerant test.
    return exactly_ordered<true>(x, count, nan) || tolerant_order(x, count, nan);
}

bool knot_vector_valid(int64_t n, int64_t p, const double* U, bool& nan, bool* exact) {
    nan = false;
    if (exact) *exact = false;
    if (!knot_ends_valid(n, p, U)) return false;
    // knots_in_order, keeping the result of its exact pass.
    const double* x = U + p;
    const int64_t count = n + 2 - p;
    const bool in_exact_order = exactly_ordered<true>(x, count, nan);
    if (exact) *exact = in_exact_order;
    return in_exact_order || tolerant_order(x, count, nan);
}

}  // namespace curvecore

int ValidKnotVector(const int* n, const int* p, const double* U) {
    bool nan = false;
    return knot_vector_valid(*n, *p, U, nan) ? 0 : 1;
}

int FindSpan(const int* n, const int* p, const double* u, const double* U) {
    return find_span(*n, *p, *u, U);
}

void FindSpanMult(const int* n, const int* p, const double* u, const double* U, int* k, int* s) {
    const int span = find_span(*n, *p, *u, U);
    // A copy is a knot that u has reached and that has reached u: the span search's own test,
    // so that the count agrees with the span at the tolerance's rounding tie, where u reaches
    // a knot whose distance to u, rounded the other way, exceeds the tolerance.
    int mult = 0;
    for (int i = span; i >= 0 && reached(*u, U[i]) && reached(U[i], *u); --i) ++mult;
    *k = span;
    *s = mult;
}

namespace {

/// The knots across span i of a knot vector U, read as the evaluation reads the whole vector
/// (read_as_given over U[0 .. i + p], else read_in_order into left and right: knot(o) at
/// left[1 - o] for o <= 0, at right[o] for o >= 1). Calls f(knot). For the native entries,
/// which are given U without its length and so read U[0 .. i + p] only: a NaN after the window,
/// or a knot of the window beyond the vector's last one (within the tolerance, which the
/// whole vector's reading takes as the last), is past what they may read. At degree 0 the one
/// function is 1 whatever the knots: they are read as given.
template <class F>
void with_knots_in_order(int i, int p, const double* U, double* left, double* right, F&& f) {
    const int64_t first = int64_t{i} + 1 - p, end = int64_t{i} + p;
    if (p == 0 || read_as_given(U, end + 1)) [[likely]] {
        f(SpanKnots{U + i});
        return;
    }
    double run = U[0];
    for (int64_t k = 1; k < first; ++k) run = read_in_order(U[k], run, HUGE_VAL);
    for (int o = 1 - p; o <= p; ++o)
        (o <= 0 ? left[1 - o] : right[o]) = run = read_in_order(U[i + o], run, HUGE_VAL);
    f([left, right](int o) { return o <= 0 ? left[1 - o] : right[o]; });
}

/// A parameter farther outside the span than the tolerance gets the span's polynomial there,
/// where the span has one: its knots in order and the span wider than the tolerance (a span
/// of zero length has none, and the scheme would give 0/0; across a narrower one the
/// polynomial's values far outside grow past the double range); otherwise the rule, as inside.
template <class Knot>
bool span_polynomial(double u, int p, Knot&& knot) {
    if (near_interval(u, knot(0), knot(1)) || !below(knot(0), knot(1))) return false;
    // The knots as read ascend unless a NaN among them left them as given.
    bool ordered = true;
    for (int o = 2 - p; o <= p; ++o) ordered &= knot(o - 1) <= knot(o);
    return ordered;
}

}  // namespace

void BasisFuns(const int* i, const double* u, const int* p, const double* U, double* left,
               double* right, double* N) {
    with_knots_in_order(*i, *p, U, left, right, [&](auto&& knot) {
        if (span_polynomial(*u, *p, knot)) [[unlikely]] {
            basis_row(*p, *u, knot, left, right, N);
            return;
        }
        under_span_rule(*u, *p, knot, [&](auto widths, double x, auto&& k) {
            basis_row<decltype(widths)::value>(*p, x, k, left, right, N);
        });
    });
}

namespace curvecore {

double one_basis_fun(int p, int m, const double* K, int i, double x, double* N) {
    if (std::isnan(x) || below(x, K[0]) || below(K[m], x)) return 0.0;
    // Only the functions i = k - p .. k of the evaluation's span k are not 0.
    const int n = m - p - 1;
    const int k = evaluation_span(p, find_span(n, p, x, K), x, 0, K);
    if (i < k - p || i > k) return 0.0;
    const double u = into_interval(x, K[k], K[k + 1]);
    for (int j = 0; j <= p; ++j) N[j] = i + j == k ? 1.0 : 0.0;
    // Cox-de Boor in the ratio form (interval_ratios). Functions are tested for zero exactly:
    // a small value is a real part of the sum to one.
    double to_right = 0.0, to_left = 0.0;
    for (int d = 1; d <= p; ++d) {
        interval_ratios(u - K[i], K[i + d] - u, to_right, to_left);
        double saved = N[0] == 0.0 ? 0.0 : to_left * N[0];
        for (int j = 0; j <= p - d; ++j) {
            if (N[j + 1] == 0.0) {
                N[j] = saved;
                saved = 0.0;
            } else {
                interval_ratios(u - K[i + j + 1], K[i + j + d + 1] - u, to_right, to_left);
                const double nj = N[j + 1];
                N[j] = saved + to_right * nj;
                saved = to_left * nj;
            }
        }
    }
    return N[0];
}

}  // namespace curvecore

void OneBasisFun(const int* p_, const int* m_, const double* U, const int* i_, const double* u_,
                 double* N, double* Nip) {
    // Without the memory for the knots read in order, 0, the value outside the support.
    const KnotsInOrder K(U, int64_t{*m_} + 1);
    *Nip = K.ok() ? one_basis_fun(*p_, *m_, K.data(), *i_, *u_, N) : 0.0;
}

namespace {

/// The derivative scheme on the knots knot(1 - p) .. knot(p) across the span, dividing as
/// basis_row does; the intervals below the diagonal of ndu are only ever divisors of the
/// derivatives: wide_or_infinite in the ratio form.
template <Widths widths, class Knot>
void ders_row(double u, int p, int n, Knot&& knot, double* ndu, double* a, double* left,
              double* right, double* ders) {
    const int w = p + 1;
    ndu[0] = 1.0;
    for (int j = 1; j <= p; ++j) {
        left[j] = u - knot(1 - j);
        right[j] = knot(j) - u;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double width = right[r + 1] + left[j - r];
            if constexpr (widths == Widths::plain) {
                ndu[j * w + r] = width;
                const double temp = ndu[r * w + j - 1] / width;
                ndu[r * w + j] = saved + right[r + 1] * temp;
                saved = left[j - r] * temp;
            } else {
                ndu[j * w + r] = wide_or_infinite(width);
                double to_right, to_left;
                interval_ratios(left[j - r], right[r + 1], to_right, to_left);
                const double nr = ndu[r * w + j - 1];
                ndu[r * w + j] = saved + to_right * nr;
                saved = to_left * nr;
            }
        }
        ndu[j * w + j] = saved;
    }
    for (int j = 0; j <= p; ++j) ders[j] = ndu[j * w + p];
    double* as[2] = {a, a + w};
    for (int r = 0; r <= p; ++r) {
        int s1 = 0, s2 = 1;
        as[0][0] = 1.0;
        for (int k = 1; k <= n; ++k) {
            double d = 0.0;
            const int rk = r - k, pk = p - k;
            if (r >= k) {
                as[s2][0] = as[s1][0] / ndu[(pk + 1) * w + rk];
                d = as[s2][0] * ndu[rk * w + pk];
            }
            const int j1 = rk >= -1 ? 1 : -rk;
            const int j2 = (r - 1 <= pk) ? k - 1 : p - r;
            for (int j = j1; j <= j2; ++j) {
                as[s2][j] = (as[s1][j] - as[s1][j - 1]) / ndu[(pk + 1) * w + rk + j];
                d += as[s2][j] * ndu[(rk + j) * w + pk];
            }
            if (r <= pk) {
                as[s2][k] = -as[s1][k - 1] / ndu[(pk + 1) * w + r];
                d += as[s2][k] * ndu[r * w + pk];
            }
            ders[k * w + r] = d;
            const int t = s1;
            s1 = s2;
            s2 = t;
        }
    }
    double f = p;
    for (int k = 1; k <= n; ++k) {
        for (int j = 0; j <= p; ++j) ders[k * w + j] *= f;
        f *= p - k;
    }
}

}  // namespace

namespace curvecore {

void ders_basis_funs(int i, double u, int p, int n, const double* U, double* ndu, double* a,
                     double* left, double* right, double* ders) {
    under_span_rule(u, p, SpanKnots{U + i}, [&](auto widths, double x, auto&& knot) {
        ders_row<decltype(widths)::value>(x, p, n, knot, ndu, a, left, right, ders);
    });
}

}  // namespace curvecore

void DersBasisFuns(const int* i, const double* u, const int* p, const int* n, const double* U,
                   double* ndu, double* a, double* left, double* right, double* ders) {
    // As BasisFuns.
    with_knots_in_order(*i, *p, U, left, right, [&](auto&& knot) {
        if (span_polynomial(*u, *p, knot)) [[unlikely]] {
            ders_row<Widths::plain>(*u, *p, *n, knot, ndu, a, left, right, ders);
            return;
        }
        under_span_rule(*u, *p, knot, [&](auto widths, double x, auto&& k) {
            ders_row<decltype(widths)::value>(x, *p, *n, k, ndu, a, left, right, ders);
        });
    });
}

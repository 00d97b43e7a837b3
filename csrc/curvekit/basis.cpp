// Span search and basis-function functions.
#include <algorithm>

#include "core/curvecore.hpp"
#include "kit.hpp"

namespace curvekit {
namespace {

/// The checks of the span functions: -1 p < 0; -3 too few knots for the degree (n < p) or a
/// knot vector that fails the test. Gives n = len(U) - p - 2.
int span_checks(int32_t p, const ConstArray1& U) {
    const int last = highest_index(U.len, "U");
    if (p < 0) check_info(-1);
    const int64_t n = int64_t{last} - p - 1;
    if (n < p) check_info(-3);
    int nn = static_cast<int>(n);
    if (ValidKnotVector(&nn, &p, U.data)) check_info(-3);
    return nn;
}

pz::IntPair findspanmult(int32_t p, double u, ConstArray1 U) {
    int n = span_checks(p, U);
    int span, mult;
    find_span_mult(n, p, u, U.data, span, mult);
    return {span, mult};
}

int32_t findspan(int32_t p, double u, ConstArray1 U) {
    return findspanmult(p, u, U).first;
}

/// `span` must lie in [lo, hi] (an empty range refuses every value).
void require_span(int32_t span, int64_t lo, int64_t hi) {
    if (span < lo || span > hi) pz::raise(PyExc_ValueError, "'span' out of range: %d", span);
}

/// Checks of bfunpev and bfuncev: N(span, p) needs U[span .. span + p + 1], so
/// 0 <= span <= len(U) - p - 2. Gives m = len(U) - 1.
int one_basis_checks(int32_t span, const ConstArray1& U, int32_t p) {
    const int m = highest_index(U.len, "U");
    require_degree(p);
    require_span(span, 0, int64_t{m} - p - 1);
    return m;
}

double bfunpev(double u, int32_t span, ConstArray1 U, int32_t p) {
    const int m = one_basis_checks(span, U, p);
    Scratch N(int64_t{p} + 1);
    const curvecore::KnotsInOrder K(U.data, U.len);
    pz::require_allocated(N, K);
    return curvecore::one_basis_fun(p, m, K.data(), span, u, N.data());
}

void bfuncev(Array1 C, int32_t span, ConstArray1 U, int32_t p) {
    pz::refuse_overlap({{"C", C}}, {{"U", U}});
    const int m = one_basis_checks(span, U, p);
    Scratch N(int64_t{p} + 1);
    const curvecore::KnotsInOrder K(U.data, U.len);
    pz::require_allocated(N, K);
    pz::ReleaseGil nogil;
    for (Py_ssize_t j = 0; j < C.len; ++j)
        C.data[j] = curvecore::one_basis_fun(p, m, K.data(), span, C.data[j], N.data());
}

/// Checks of bfunspev and dbfunspev: a knot span p <= span <= len(U) - p - 2, whose basis
/// functions read U[span - p + 1 .. span + p] (of the knots read in order, as the evaluation
/// reads them: a span of zero length or knots out of order give functions that are
/// non-negative and sum to one).
void span_basis_checks(int32_t span, const ConstArray1& U, int32_t p) {
    const int m = highest_index(U.len, "U");
    require_degree(p);
    require_span(span, p, int64_t{m} - p - 1);
}

void bfunspev(double u, int32_t span, ConstArray1 U, int32_t p, Array1 N) {
    pz::refuse_overlap({{"N", N}}, {{"U", U}});
    span_basis_checks(span, U, p);
    const int64_t w = int64_t{p} + 1;
    require_length(N.len, w, "N");
    Scratch work(2 * w);
    const curvecore::KnotsInOrder K(U.data, U.len);
    pz::require_allocated(work, K);
    BasisFuns(&span, &u, &p, K.data(), work.data(), work.data() + w, N.data);
}

void dbfunspev(double u, int32_t span, ConstArray1 U, int32_t p, int32_t k, Array2 nders) {
    pz::refuse_overlap({{"nders", nders}}, {{"U", U}});
    span_basis_checks(span, U, p);
    if (k < 0) pz::raise(PyExc_ValueError, "'k' must be non-negative: %d", k);
    const int64_t w = int64_t{p} + 1;
    if (nders.cols != w)
        pz::raise(PyExc_ValueError, "'nders' must have p + 1 = %lld columns, not %zd",
                  static_cast<long long>(w), nders.cols);
    require_length(nders.rows, int64_t{k} + 1, "nders", "rows");
    // left, right, ndu, a
    Scratch work(2 * w + w * w + 2 * w);
    const curvecore::KnotsInOrder K(U.data, U.len);
    pz::require_allocated(work, K);
    double* left = work.data();
    double* right = left + w;
    double* ndu = right + w;
    double* a = ndu + w * w;
    // Derivatives of order above p vanish: the core computes orders 0 .. min(k, p).
    int kk = std::min(k, p);
    DersBasisFuns(&span, &u, &p, &kk, K.data(), ndu, a, left, right, nders.data);
    std::fill(nders.data + (int64_t{kk} + 1) * w, nders.data + (int64_t{k} + 1) * w, 0.0);
}

constexpr pz::Function<&findspan> findspan_desc{
    "findspan", {"p", "u", "U"},
    "Knot span of `u` in the knot vector `U` of degree `p`: p <= span <= len(U) - p - 2.\n"
    "Raises ValueError with code -1 for p < 0 and -3 for an invalid knot vector."};
constexpr pz::Function<&findspanmult> findspanmult_desc{
    "findspanmult", {"p", "u", "U"},
    "Tuple (span, mult): the knot span of `u` and its multiplicity as a knot (0 when `u`\n"
    "is no knot). Errors as findspan."};
constexpr pz::Function<&bfunpev> bfunpev_desc{
    "bfunpev", {"u", "span", "U", "p"},
    "Value at `u` of the basis function N(span, p), 0 <= span <= len(U) - p - 2."};
constexpr pz::Function<&bfuncev> bfuncev_desc{
    "bfuncev", {"C", "span", "U", "p"},
    "Replaces every parameter of `C` by the value of N(span, p) there."};
constexpr pz::Function<&bfunspev> bfunspev_desc{
    "bfunspev", {"u", "span", "U", "p", "N"},
    "Writes into N[0 .. p] the p + 1 basis functions that are nonzero on the knot span\n"
    "`span` (p <= span <= len(U) - p - 2), at `u`."};
constexpr pz::Function<&dbfunspev> dbfunspev_desc{
    "dbfunspev", {"u", "span", "U", "p", "k", "nders"},
    "Writes into rows 0 .. k of the two-dimensional `nders` (p + 1 columns) the basis\n"
    "functions of the knot span `span` at `u` and their derivatives up to order `k`\n"
    "(rows above p are zeros)."};

}  // namespace

PZ_DEFINE_FUNCTION(findspan, pz::Face::table, "FindSpan");
PZ_DEFINE_FUNCTION(findspanmult, pz::Face::table, "FindSpanMult");
PZ_DEFINE_FUNCTION(bfunpev, pz::Face::table, "OneBasisFun");
PZ_DEFINE_FUNCTION(bfuncev, pz::Face::table, "OneBasisFun");
PZ_DEFINE_FUNCTION(bfunspev, pz::Face::table, "BasisFuns");
PZ_DEFINE_FUNCTION(dbfunspev, pz::Face::table, "DersBasisFuns");

}  // namespace curvekit

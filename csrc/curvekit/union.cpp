// Knot union and curve sum: distinct interior knots, the size of the union of two knot
// vectors, and the sum of two curves on that union.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/curvecore.hpp"
#include "core/tolerance.hpp"
#include "kit.hpp"

namespace curvekit {
namespace {

constexpr const char* kSameExtremes = "same extremes of the knot vector is required";

/// The runs of identical knots among the interior U[p + 1 .. len(U) - p - 2], formed as the
/// degree elevation forms them (knots out of order within the tolerance read in order; the
/// first interior knot starts a run even when it is the same double as the knot before it, a
/// clamped start whose knots differ within the tolerance), so the sizes of an elevation agree
/// with what the core writes.
int32_t distintknots(ConstArray1 U, int32_t p) {
    const int64_t lo = std::max<int64_t>(int64_t{p} + 1, 1);
    const int64_t hi = std::min<int64_t>(U.len - int64_t{p} - 2, U.len - 1);
    if (U.len < 1 || hi < lo) return 0;
    return static_cast<int32_t>(curvecore::interior_runs(U.data, U.len, lo, hi));
}

bool has_nan(const ConstArray1& U) { return curvecore::has_nan(U.data, U.len); }

/// Walks the interiors U1[p + 1 .. len(U1) - p - 2] and U2[p + 1 .. len(U2) - p - 2] in
/// step, comparing knots exactly: `only1(x)` for a knot that only U1 holds, `only2(x)` for
/// one that only U2 holds, nothing for a knot both hold. Both walks are bounded by their
/// own interior, so the count and the merge agree whatever the values.
template <class F1, class F2>
void walk_union(const ConstArray1& U1, const ConstArray1& U2, int64_t p, F1&& only1, F2&& only2) {
    const int64_t end1 = U1.len - p - 2, end2 = U2.len - p - 2;
    int64_t i = p + 1, j = p + 1;
    while (i <= end1 || j <= end2) {
        if (j > end2 || (i <= end1 && U1.data[i] < U2.data[j])) {
            only1(U1.data[i++]);
        } else if (i > end1 || U1.data[i] > U2.data[j]) {
            only2(U2.data[j++]);
        } else {
            ++i;
            ++j;
        }
    }
}

/// Highest index of the union knot vector: len(U1) - 1 plus the knots only U2 holds.
int64_t union_highest_index(const ConstArray1& U1, const ConstArray1& U2, int64_t p) {
    int64_t count = U1.len - 1;
    walk_union(U1, U2, p, [](double) {}, [&](double) { ++count; });
    return count;
}

/// The check shared by knotuniondim and splcsum: both vectors hold their ends, and the ends
/// agree (an assertion).
void check_extremes(const ConstArray1& U1, const ConstArray1& U2) {
    require_length(U1.len, 1, "U1");
    require_length(U2.len, 1, "U2");
    kit_assert(U1.data[0] == U2.data[0], kSameExtremes);
    kit_assert(U1.data[U1.len - 1] == U2.data[U2.len - 1], kSameExtremes);
}

pz::Ref knotuniondim(ConstArray1 U1, ConstArray1 U2, int32_t p) {
    check_extremes(U1, U2);
    require_degree(p);
    bool nan = false;
    int64_t mk = 0;
    {
        pz::ReleaseGil unlocked;
        nan = has_nan(U1) || has_nan(U2);
        if (!nan) mk = union_highest_index(U1, U2, p);
    }
    if (nan) pz::raise(PyExc_ValueError, "knot vectors must not contain NaN");
    if (mk > INT32_MAX) pz::raise(PyExc_ValueError, "the union knot vector is too long");
    return pz::check(Py_BuildValue("(ii)", static_cast<int>(mk), static_cast<int>(mk - p - 1)));
}

/// -2, -1, -3 of a summand, then its knot count must match its control points.
void check_summand(const ConstArray1& U, const Array1& P, int32_t p, const char* uname,
                   const char* pname) {
    int n = highest_index(P.len, pname);
    if (p >= 0 && n >= p) require_length(U.len, int64_t{n} + p + 2, uname);
    check_info(curvecore::check_spline(&n, &p, U.data));
    if (U.len != P.len + p + 1)
        pz::raise(PyExc_ValueError, "'%s' must hold len(%s) + p + 1 = %zd knots, not %zd", uname,
                  pname, P.len + p + 1, U.len);
}

void splcsum(ConstArray1 U1, Array1 P1, ConstArray1 U2, Array1 P2, int32_t p, int32_t mk, Array1 UK,
             int32_t nk, Array1 PK) {
    pz::refuse_overlap({{"UK", UK}, {"PK", PK}}, {{"U1", U1}, {"P1", P1}, {"U2", U2}, {"P2", P2}});
    check_extremes(U1, U2);
    check_summand(U1, P1, p, "U1", "P1");
    check_summand(U2, P2, p, "U2", "P2");
    if (has_nan(U1) || has_nan(U2))
        pz::raise(PyExc_ValueError, "knot vectors must not contain NaN");
    // The dimensions must be those of the union, which is what the merge below produces.
    const int64_t m1 = U1.len - 1, m2 = U2.len - 1;
    const int64_t mu = union_highest_index(U1, U2, p);
    if (mk != mu || int64_t{nk} != mu - p - 1)
        pz::raise(PyExc_ValueError,
                  "'mk' and 'nk' must be the dimensions of the union knot vector (%lld, %lld), "
                  "not (%d, %d)",
                  static_cast<long long>(mu), static_cast<long long>(mu - p - 1), mk, nk);
    require_length(UK.len, int64_t{mk} + 1, "UK");
    require_length(PK.len, int64_t{nk} + 1, "PK");

    // Neither curve lacks a knot of the other (the union is U1 itself): add the control
    // points. Vectors that agree only within the tolerance have a larger union and are
    // refined like any other pair.
    if (m1 == mk && m2 == mk) {
        std::memcpy(UK.data, U1.data, static_cast<size_t>(m1 + 1) * sizeof(double));
        for (int64_t i = 0; i <= nk; ++i) PK.data[i] = P1.data[i] + P2.data[i];
        return;
    }

    // PK2: the second curve on the union; X1, X2: the knots each curve lacks.
    Scratch work(nk + 1 + (mk - m1) + (mk - m2));
    pz::require_allocated(work);
    double* PK2 = work.data();
    double* X1 = PK2 + nk + 1;
    double* X2 = X1 + (mk - m1);
    // The merge runs without the interpreter lock, so another thread may rewrite U1 or U2
    // meanwhile: it writes no more knots than X1 and X2 hold and counts the rest, and a count
    // other than the one found under the lock refuses the call.
    const int64_t want1 = mk - m1, want2 = mk - m2;
    int64_t k1 = 0, k2 = 0;
    {
        pz::ReleaseGil unlocked;
        walk_union(
            U1, U2, p, [&](double x) { if (k2 < want2) X2[k2] = x; ++k2; },
            [&](double x) { if (k1 < want1) X1[k1] = x; ++k1; });
    }
    if (k1 != want1 || k2 != want2)
        pz::raise(PyExc_ValueError, "'U1' and 'U2' changed while the sum was formed");
    // Each refinement writes the whole union knot vector into UK. Both are checked first, so
    // that a refusal of the second (a knot of U1 at an end of U2, say) writes nothing.
    int info;
    int n = static_cast<int>(P1.len - 1), r = static_cast<int>(mk - m1 - 1);
    if (m1 < mk) check_info(curvecore::refine_check(n, p, U1.data, X1, r).code);
    if (m2 < mk)
        check_info(curvecore::refine_check(static_cast<int>(P2.len - 1), p, U2.data, X2,
                                           static_cast<int>(mk - m2 - 1))
                       .code);
    if (m1 < mk) {
        RefineKnotVectCurve(&n, &p, U1.data, P1.data, X1, &r, UK.data, PK.data, &info);
        check_info(info);
    } else {
        std::memcpy(PK.data, P1.data, static_cast<size_t>(nk + 1) * sizeof(double));
    }
    n = static_cast<int>(P2.len - 1);
    r = static_cast<int>(mk - m2 - 1);
    if (m2 < mk) {
        RefineKnotVectCurve(&n, &p, U2.data, P2.data, X2, &r, UK.data, PK2, &info);
        check_info(info);
    } else {
        std::memcpy(PK2, P2.data, static_cast<size_t>(nk + 1) * sizeof(double));
    }
    for (int64_t i = 0; i <= nk; ++i) PK.data[i] += PK2[i];
}

constexpr pz::Entry<&distintknots> distintknots_desc{"distintknots"};
constexpr pz::Function<&knotuniondim> knotuniondim_desc{
    "knotuniondim", {"U1", "U2", "p"},
    "Dimensions (mk, nk) of the union of two knot vectors with the same ends: every knot\n"
    "value with the larger of its two multiplicities (exact comparison). mk is the\n"
    "highest knot index, nk = mk - p - 1 the highest control-point index."};
constexpr pz::Function<&splcsum> splcsum_desc{
    "splcsum", {"U1", "P1", "U2", "P2", "p", "mk", "UK", "nk", "PK"},
    "Sum of two curves of degree `p` on the same domain: the union knot vector goes into\n"
    "`UK` (mk + 1 values) and the control points of the sum into `PK` (nk + 1 values),\n"
    "with (mk, nk) as knotuniondim gives them."};

}  // namespace

PZ_DEFINE_FUNCTION(distintknots, pz::Face::none, "-");
PZ_DEFINE_FUNCTION(knotuniondim, pz::Face::table, "-");
PZ_DEFINE_FUNCTION(splcsum, pz::Face::table, "-");

}  // namespace curvekit

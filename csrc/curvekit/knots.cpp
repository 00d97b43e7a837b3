// Knot-vector test and generation: validknots, the generators, control-point abscissae and
// the knot vector of a curve raised by one degree.
#include "core/curvecore.hpp"
#include "core/tolerance.hpp"
#include "kit.hpp"

namespace curvekit {
namespace {

/// The checks every generator opens with; gives the highest index of xp. The generators
/// read xp[0] and the last parameter, so an empty xp is refused.
int generator_checks(const Array1& xp, int32_t p) {
    const int n = highest_index(xp.len, "xp");
    require_degree(p);
    require_length(xp.len, 1, "xp");
    return n;
}

int32_t validknots(int32_t p, ConstArray1 U) {
    // Fewer than p + 1 knots (or p < 0) make no knot vector of degree p: invalid, and the
    // test would read past U.
    if (p < 0 || U.len < int64_t{p} + 1) return 1;
    int n = highest_index(U.len - p - 1, "U");
    return ValidKnotVector(&n, &p, U.data);
}

/// validknots as Python sees it: True when U is not a valid knot vector for degree p.
pz::Ref validknots_py(int32_t p, ConstArray1 U) {
    return pz::check(PyBool_FromLong(validknots(p, U)));
}

void eqspaced(Array1 xp, int32_t p, Array1 U) {
    pz::refuse_overlap({{"U", U}}, {{"xp", xp}});
    int n = generator_checks(xp, p);
    require_length(U.len, int64_t{n} + p + 2, "U");
    EquallySpaced(&n, xp.data, &p, U.data);
}

void averaging(Array1 xp, int32_t p, Array1 U) {
    pz::refuse_overlap({{"U", U}}, {{"xp", xp}});
    int n = generator_checks(xp, p);
    require_length(U.len, int64_t{n} + p + 2, "U");
    AveragingAlg1(&n, xp.data, &p, U.data);
}

void averaging2(Array1 xp, int32_t p, Array1 U) {
    pz::refuse_overlap({{"U", U}}, {{"xp", xp}});
    int n = generator_checks(xp, p);
    require_length(U.len, int64_t{n} + p + 4, "U");
    AveragingAlg2(&n, xp.data, &p, U.data);
}

void averaging3(Array1 xp, int32_t p, int32_t k, int32_t l, Array1 U) {
    pz::refuse_overlap({{"U", U}}, {{"xp", xp}});
    int n = generator_checks(xp, p);
    // A window of p parameters cannot reach past more than p conditions at either end.
    if (k < 0 || k > p) pz::raise(PyExc_ValueError, "'k' must lie in [0, p]: %d", k);
    if (l < 0 || l > p) pz::raise(PyExc_ValueError, "'l' must lie in [0, p]: %d", l);
    require_length(U.len, int64_t{n} + k + l + p + 2, "U");
    AveragingAlg3(&n, xp.data, &p, &k, &l, U.data);
}

void kevalappr(Array1 xp, int32_t p, Array1 U) {
    pz::refuse_overlap({{"U", U}}, {{"xp", xp}});
    int m = generator_checks(xp, p);
    require_length(U.len, int64_t{p} + 1, "U");
    int n = highest_index(U.len - p - 1, "U");
    // Every interior knot interpolates between two parameters: m >= n - p.
    require_length(xp.len, int64_t{n} - p + 1, "xp");
    KnotsEvalL2Approx(&m, xp.data, &p, &n, U.data);
}

void averagcpts(ConstArray1 U, int32_t p, Array1 C) {
    pz::refuse_overlap({{"C", C}}, {{"U", U}});
    int n = highest_index(C.len, "C");
    require_knots(U, n, p);
    int info;
    AveragingCpts(&n, &p, U.data, C.data, &info);
    check_info(info);
}

void knotsdegelev(ConstArray1 U, int32_t p, Array1 Uh) {
    pz::refuse_overlap({{"Uh", Uh}}, {{"U", U}});
    int m = highest_index(U.len, "U");
    int mh = highest_index(Uh.len, "Uh");
    require_degree(p);
    require_length(U.len, int64_t{p} + 1, "U");
    // s: the runs of the interior knots U[p + 1 .. m - p - 1], as degree elevation forms them.
    const int64_t s = curvecore::interior_runs(U.data, U.len, int64_t{p} + 1, int64_t{m} - p - 1);
    const int64_t need = U.len + s + 2;
    if (Uh.len != need)
        pz::raise(PyExc_ValueError, "'Uh' must hold len(U) + s + 2 = %lld values, not %zd",
                  static_cast<long long>(need), Uh.len);
    IncreaseMultByOne(&m, &p, U.data, &mh, Uh.data);
}

// The Python function answers a bool, the native entry the core's int.
constexpr pz::Function<&validknots_py, &validknots> validknots_desc{
    "validknots", {"p", "U"},
    "True when `U` is NOT a valid clamped knot vector for degree `p` (first p + 1 and\n"
    "last p + 1 knots tolerantly equal, no knot below its predecessor, a domain of\n"
    "positive, finite length), False when it is. Fewer than p + 1 knots, or p < 0, are\n"
    "invalid."};
constexpr pz::Function<&eqspaced> eqspaced_desc{
    "eqspaced", {"xp", "p", "U"},
    "Writes a uniform clamped knot vector of len(xp) + p + 1 knots over [xp[0], xp[-1]]\n"
    "into `U`."};
constexpr pz::Function<&averaging> averaging_desc{
    "averaging", {"xp", "p", "U"},
    "Writes the len(xp) + p + 1 knots of global interpolation into `U`: each interior knot\n"
    "the mean of p consecutive parameters (for p = 0 the midpoint of two neighbours)."};
constexpr pz::Function<&averaging2> averaging2_desc{
    "averaging2", {"xp", "p", "U"},
    "Writes the len(xp) + p + 3 knots of interpolation with both end slopes into `U`."};
constexpr pz::Function<&averaging3> averaging3_desc{
    "averaging3", {"xp", "p", "k", "l", "U"},
    "Writes the len(xp) + k + l + p + 1 knots of interpolation with `k` derivatives at the\n"
    "start and `l` at the end (0 <= k, l <= p) into `U`."};
constexpr pz::Function<&kevalappr> kevalappr_desc{
    "kevalappr", {"xp", "p", "U"},
    "Fills `U` with the knot vector of least-squares approximation of the parameters `xp`\n"
    "by len(U) - p - 1 control points (at most len(xp) + p of them)."};
constexpr pz::Function<&averagcpts> averagcpts_desc{
    "averagcpts", {"U", "p", "C"},
    "Writes into `C` the abscissa of each control point: the mean of the p knots after it\n"
    "(for p = 0 the midpoint of its span). `U` must hold len(C) + p + 1 knots."};
constexpr pz::Function<&knotsdegelev> knotsdegelev_desc{
    "knotsdegelev", {"U", "p", "Uh"},
    "Writes into `Uh` the knot vector of the curve raised by one degree: every distinct\n"
    "knot once more. `Uh` must hold len(U) + s + 2 values, s the number of distinct\n"
    "interior knots."};

}  // namespace

PZ_DEFINE_FUNCTION(validknots, pz::Face::table, "ValidKnotVector");
PZ_DEFINE_FUNCTION(eqspaced, pz::Face::table, "EquallySpaced");
PZ_DEFINE_FUNCTION(averaging, pz::Face::table, "AveragingAlg1");
PZ_DEFINE_FUNCTION(averaging2, pz::Face::table, "AveragingAlg2");
PZ_DEFINE_FUNCTION(averaging3, pz::Face::table, "AveragingAlg3");
PZ_DEFINE_FUNCTION(kevalappr, pz::Face::table, "KnotsEvalL2Approx");
PZ_DEFINE_FUNCTION(averagcpts, pz::Face::table, "AveragingCpts");
PZ_DEFINE_FUNCTION(knotsdegelev, pz::Face::table, "IncreaseMultByOne");

}  // namespace curvekit

// Curve evaluation and derivative functions: values, derivatives, derivative and
// antiderivative control points.
#include "core/curvecore.hpp"
#include "kit.hpp"

namespace curvekit {
namespace {

double splpev(double u, ConstArray1 U, Array1 P, int32_t p) {
    int n = highest_index(P.len, "P");
    // U is checked against the n + 1 control points and the degree before the core reads it.
    require_knots(U, n, p);
    // value starts at 0.0 and is returned only when check_info lets info pass.
    double value = 0.0;
    int info;
    CurvePoint(&n, &p, U.data, P.data, &u, &value, &info);
    check_info(info);
    return value;
}

void splcev(Array1 C, ConstArray1 U, Array1 P, int32_t p) {
    // C is overwritten with the curve values, so it is kept apart from the U and P that the core
    // reads.
    pz::refuse_overlap({{"C", C}}, {{"U", U}, {"P", P}});
    int n = highest_index(P.len, "P");
    int np = highest_index(C.len, "C");
    require_knots(U, n, p);
    int info;
    CurveEval(&n, &p, U.data, P.data, C.data, &np, &info);
    check_info(info);
}

void dsplpev(double u, ConstArray1 U, Array1 P, int32_t p, int32_t d, Array1 CK) {
    pz::refuse_overlap({{"CK", CK}}, {{"U", U}, {"P", P}});
    int n = highest_index(P.len, "P");
    require_knots(U, n, p);
    // Only a non-negative d is checked here: d = 2 needs CK to hold three values, for orders 0, 1
    // and 2; a negative d goes to the core unchecked.
    if (d >= 0) require_length(CK.len, int64_t{d} + 1, "CK");
    int info;
    CurveDerivsAlg1(&n, &p, U.data, P.data, &u, &d, CK.data, &info);
    check_info(info);
}

void dsplcev(Array1 C, ConstArray1 U, Array1 P, int32_t p, int32_t r1, int32_t r2, Array2 CK) {
    pz::refuse_overlap({{"CK", CK}}, {{"C", C}, {"U", U}, {"P", P}});
    int n = highest_index(P.len, "P");
    int np = highest_index(C.len, "C");
    // cp is the highest row index of CK, matched against r2 - r1: r1 = 1 and r2 = 3 need cp = 2,
    // that is three rows.
    int cp = highest_index(CK.rows, "CK");
    require_knots(U, n, p);
    // Once the row count matches, the core writes every row at the width len(C).
    if (r1 >= 0 && r2 >= r1 && np >= 0 && int64_t{cp} == int64_t{r2} - r1 && CK.cols != C.len)
        pz::raise(PyExc_ValueError, "'CK' must have len(C) = %zd columns, not %zd", C.len,
                  CK.cols);
    int info;
    // Arguments that fail any guard of the width check go to the core with the width unchecked,
    // left to the core's own codes and check_info.
    CurveDerivsEval(&n, &p, U.data, P.data, &r1, &r2, &np, C.data, &cp, CK.data, &info);
    check_info(info);
}

void dsplcpts(ConstArray1 U, Array1 P, int32_t p, int32_t d, int32_t r1, int32_t r2, Array2 PK) {
    pz::refuse_overlap({{"PK", PK}}, {{"U", U}, {"P", P}});
    int n = highest_index(P.len, "P");
    require_knots(U, n, p);
    // The shape of PK is checked only when every argument is in range: p = 3, n = 5, d = 2, r1 =
    // 0, r2 = 5 need at least three rows of six columns; other arguments are left to the core.
    if (p >= 0 && n >= p && d >= 0 && d <= p && r1 >= 0 && r1 <= n && r2 <= n && r2 >= r1) {
        require_length(PK.rows, int64_t{d} + 1, "PK", "rows");
        if (PK.cols != P.len)
            pz::raise(PyExc_ValueError, "'PK' must have len(P) = %zd columns, not %zd", P.len,
                      PK.cols);
    }
    int info;
    CurveDerivCptsAlg1(&n, &p, U.data, P.data, &d, &r1, &r2, PK.data, &info);
    check_info(info);
}

int32_t dsplcpts2(ConstArray1 U, Array1 P, int32_t p, int32_t d, Array1 UK, Array1 PK) {
    pz::refuse_overlap({{"UK", UK}, {"PK", PK}}, {{"U", U}, {"P", P}});
    int n = highest_index(P.len, "P");
    require_knots(U, n, p);
    if (p >= 0 && n >= p && d >= 0 && d <= p) {
        // UK needs n + p - 2d + 2 knots, len(U) - 2d for a vector of n + p + 2: n = 4, p = 3, d =
        // 1 give 7, two fewer than the 9 of U.
        require_length(UK.len, int64_t{n} + p - 2 * int64_t{d} + 2, "UK");
        require_length(PK.len, int64_t{n} + 1, "PK");
    }
    // degree carries a copy of p to the core; nk starts at 0 and holds, after the call, the count
    // the function returns.
    int degree = p, nk = 0, info;
    CurveDerivCptsAlg2(&n, &degree, U.data, P.data, &d, &nk, UK.data, PK.data, &info);
    check_info(info);
    return nk;
}

void asplcpts(ConstArray1 U, Array1 P, int32_t p, int32_t d, Array1 UK, Array1 PK) {
    pz::refuse_overlap({{"UK", UK}, {"PK", PK}}, {{"U", U}, {"P", P}});
    int n = highest_index(P.len, "P");
    // nk is the highest index of PK, passed to the core as the room it has; UK is checked only
    // when that room reaches n + d.
    int nk = highest_index(PK.len, "PK");
    require_knots(U, n, p);
    // n = 4, p = 3, d = 2 need nk >= 6, and then 4 + 3 + 4 + 2 = 13 knots in UK, the 9 of U plus
    // 2d.
    if (p >= 0 && n >= p && d >= 0 && int64_t{nk} >= int64_t{n} + d)
        require_length(UK.len, int64_t{n} + p + 2 * int64_t{d} + 2, "UK");
    int degree = p, info;
    CurveAntiDerivCpts(&n, &degree, U.data, P.data, &d, &nk, UK.data, PK.data, &info);
    check_info(info);
}

// Each descriptor pairs the function with its Python parameter names, in argument order, and its
// description.
constexpr pz::Function<&splpev> splpev_desc{
    "splpev", {"u", "U", "P", "p"},
    "Value at the parameter `u` of the B-spline of degree `p` with knots `U` and control\n"
    "points `P`. Raises ValueError (code -5) when `u` lies outside [U[0], U[-1]]."};
constexpr pz::Function<&splcev> splcev_desc{
    "splcev", {"C", "U", "P", "p"},
    "Replaces each parameter of the ascending array `C` by the value of the curve there.\n"
    "Every parameter must lie in the domain (code -5); an empty `C` gives code -6.\n"
    "`C` is unchanged when an error is raised."};
constexpr pz::Function<&dsplpev> dsplpev_desc{
    "dsplpev", {"u", "U", "P", "p", "d", "CK"},
    "Writes the derivatives of orders 0 .. d at `u` into CK[0 .. d] (0.0 above the degree)."};
constexpr pz::Function<&dsplcev> dsplcev_desc{
    "dsplcev", {"C", "U", "P", "p", "r1", "r2", "CK"},
    "Writes the derivatives of orders r1 .. r2 at the ascending parameters `C` into the\n"
    "rows of the two-dimensional `CK` (r2 - r1 + 1 rows of len(C) values; 0.0 above the\n"
    "degree). `C` is only read."};
constexpr pz::Function<&dsplcpts> dsplcpts_desc{
    "dsplcpts", {"U", "P", "p", "d", "r1", "r2", "PK"},
    "Writes into row k of `PK` (d + 1 rows of len(P) values) the control points of the\n"
    "derivative curve of order k over the control points r1 .. r2; the rest of each row\n"
    "is left as it was. Raises ZeroDivisionError when two knots of a denominator are equal."};
constexpr pz::Function<&dsplcpts2> dsplcpts2_desc{
    "dsplcpts2", {"U", "P", "p", "d", "UK", "PK"},
    "Knot vector (into `UK`, len(U) - 2d values) and control points (into PK[0 .. nk]) of\n"
    "the derivative curve of order `d`, of degree p - d. Returns nk = len(P) - 1 - d."};
constexpr pz::Function<&asplcpts> asplcpts_desc{
    "asplcpts", {"U", "P", "p", "d", "UK", "PK"},
    "Knot vector (into `UK`, len(U) + 2d values) and control points (into PK[0 .. n + d])\n"
    "of the antiderivative curve of order `d`, of degree p + d, which vanishes with its\n"
    "derivatives of orders below `d` at U[0]. `PK` must hold at least len(P) + d values."};

}  // namespace

// Each definition registers a function with its face and the name of the core routine it calls.
PZ_DEFINE_FUNCTION(splpev, pz::Face::table, "CurvePoint");
PZ_DEFINE_FUNCTION(splcev, pz::Face::table, "CurveEval");
PZ_DEFINE_FUNCTION(dsplpev, pz::Face::table, "CurveDerivsAlg1");
PZ_DEFINE_FUNCTION(dsplcev, pz::Face::table, "CurveDerivsEval");
PZ_DEFINE_FUNCTION(dsplcpts, pz::Face::table, "CurveDerivCptsAlg1");
PZ_DEFINE_FUNCTION(dsplcpts2, pz::Face::table, "CurveDerivCptsAlg2");
PZ_DEFINE_FUNCTION(asplcpts, pz::Face::table, "CurveAntiDerivCpts");

}  // namespace curvekit

// Knot insertion, refinement, removal and degree-elevation functions.
#include "core/curvecore.hpp"
#include "kit.hpp"

namespace curvekit {
namespace {

// Tolerance that splkrem and splksrem use when their optional tol is absent or has a count of
// zero; splkrem_notol uses no tolerance at all.
constexpr double kDefaultRemovalTol = 1e-11;

/// The checks that precede the span search for u: -2, -1, -3, -5 (U long enough first); the
/// knots checked.
curvecore::CheckedKnots check_before_search(const ConstArray1& U, int n, int32_t p, double u,
                                            const char* uname) {
    // The length guard only runs once p >= 0 and n >= p, so spline_param_check must run after it
    // and never read past a U that is too short; for other p and n, U's length is left to the core
    // check.
    if (p >= 0 && n >= p) require_length(U.len, int64_t{n} + p + 2, uname);
    const curvecore::CheckedKnots knots = curvecore::spline_param_check(n, p, U.data, u);
    // check_info raises for every nonzero code from the core below 7, so callers go on to read the
    // knots only after the checks pass.
    check_info(knots.code);
    return knots;
}

void splkins(ConstArray1 UP, Array1 P, int32_t p, double u, int32_t r, Array1 UQ, Array1 Q) {
    // The outputs UQ and Q are written while UP and P are still being read, so they may not share
    // memory with them.
    pz::refuse_overlap({{"UQ", UQ}, {"Q", Q}}, {{"UP", UP}, {"P", P}});
    int np = highest_index(P.len, "P");
    // The knots read in order once, for the span search and the insertion's ratios.
    const curvecore::KnotsInOrder K = check_before_search(UP, np, p, u, "UP").read();
    pz::require_allocated(K);
    // u goes onto a knot within rounding of it, among its copies, else into the span that
    // holds it: r may add what keeps the curve, up to p copies.
    const curvecore::KnotPlace at = curvecore::knot_place(
        p, curvecore::find_span(np, p, u, K.data()), u, K.data(), np + p + 1);
    // The index check gets the knots as given in UP.data but the place, span and copies found on
    // K, so r is judged against the copies counted where the evaluation puts u.
    check_info(curvecore::knot_ins_index_check(np, p, UP.data, at.at, at.span, at.copies, r));
    // UQ gets len(P) + p + 1 + r knots and Q gets len(P) + r points; for example, np = 4, p = 3
    // and r = 2 give 11 knots and 7 points.
    require_length(UQ.len, int64_t{np} + p + r + 2, "UQ");
    require_length(Q.len, int64_t{np} + r + 1, "Q");
    check_info(curvecore::knot_insertion(np, p, UP.data, K.data(), P.data, at.at, at.span,
                                         at.copies, r, UQ.data, Q.data));
}

void splkref(ConstArray1 U, Array1 P, int32_t p, Array1 X, Array1 Ubar, Array1 Q) {
    pz::refuse_overlap({{"Ubar", Ubar}, {"Q", Q}}, {{"U", U}, {"P", P}, {"X", X}});
    int n = highest_index(P.len, "P");
    // r is the highest index of X, so len(X) = r + 1 knots are inserted; Ubar then needs n + p + r
    // + 3 values, which is len(P) + p + 1 + len(X).
    int r = highest_index(X.len, "X");
    require_knots(U, n, p);
    const curvecore::CheckedKnots knots = curvecore::refine_check(n, p, U.data, X.data, r);
    // The output lengths are tested only after refine_check passes, so bad knots or a bad X raise
    // the core's code instead of a length error.
    if (knots.code == 0) {
        require_length(Ubar.len, int64_t{n} + p + r + 3, "Ubar");
        require_length(Q.len, int64_t{n} + r + 2, "Q");
    }
    check_info(knots.code);
    // The refinement reads the ordered knots K, not U.data as given, so the inserted values fall
    // into the spans the evaluation uses.
    const curvecore::KnotsInOrder K = knots.read();
    pz::require_allocated(K);
    check_info(curvecore::knot_refinement(n, p, K.data(), P.data, X.data, r, Ubar.data, Q.data,
                                          curvecore::NewKnots::placed));
}

/// The removals' own refusal of a round that would make control points infinite from finite
/// ones, then the core's codes.
void check_removal_info(int info) {
    // This code gets its own OverflowError before check_info runs, because the removal routines
    // report it as a separate code.
    if (info == curvecore::kRemovalNotFinite)
        pz::raise(PyExc_OverflowError, "the removal's control points are not finite");
    check_info(info);
}

/// The knot that u names in U (its exact copies among the knots read in order K, and the
/// value the removal formulas take), after the checks that precede the search; -7 when u
/// names no interior knot, or one of more than p + 1 copies.
curvecore::KnotCopies removal_copies_of(int n, int32_t p, double u, const double* K) {
    const curvecore::KnotCopies run = curvecore::removal_copies(n, p, u, K);
    // The index check works on the run found in K (its value, last index and number of copies) and
    // raises -7 unless u names an interior knot with at most p + 1 copies.
    check_info(curvecore::removal_index_check(n, p, K, run.value, run.last, run.copies));
    return run;
}

/// Shared body of splkrem and splkrem_notol; a null tol removes without a tolerance test.
int32_t remove_knot(Array1 U, Array1 P, int32_t p, double u, int32_t num, const double* tol) {
    pz::refuse_overlap({{"U", U}, {"P", P}});
    int n = highest_index(P.len, "P");
    const curvecore::KnotsInOrder K = check_before_search(U, n, p, u, "U").read();
    pz::require_allocated(K);
    const curvecore::KnotCopies run = removal_copies_of(n, p, u, K.data());
    // num must lie in [1, copies]: a knot with 2 copies may be removed once or twice, and a num of
    // 0 or 3 gives code -8.
    if (num < 1 || num > run.copies) check_info(-8);
    // A null tol means HUGE_VAL, so no deviation exceeds the limit; a negative or NaN tol fails
    // the test on the next line and gives code -9.
    const double limit = tol ? *tol : HUGE_VAL;
    if (!(limit >= 0.0)) check_info(-9);
    int t = 0;
    // U and P are changed in place; t counts the removals done, which can be fewer than num when
    // the tolerance stops the removal early.
    check_removal_info(curvecore::knot_removal(n, p, U.data, K.data(), P.data, run.value,
                                               run.last, run.copies, num, limit, t));
    return t;
}

int32_t splkrem(Array1 U, Array1 P, int32_t p, double u, int32_t num, const pz::TolOpt* tol) {
    // Passing the address of a local value means remove_knot always gets a non-null tol here, so
    // the tolerance test always runs.
    const double value = tol && tol->count > 0 ? tol->tol : kDefaultRemovalTol;
    return remove_knot(U, P, p, u, num, &value);
}

int32_t splksrem(Array1 U, Array1 P, int32_t p, const pz::TolOpt* tol) {
    pz::refuse_overlap({{"U", U}, {"P", P}});
    const double value = tol && tol->count > 0 ? tol->tol : kDefaultRemovalTol;
    int n = highest_index(P.len, "P");
    require_knots(U, n, p);
    int removed = 0, info;
    // The core routine takes its arguments by pointer and reports through info; removed holds the
    // total number of knots taken out of U and P.
    RemoveCurveKnots(&n, &p, U.data, P.data, &value, &removed, &info);
    check_removal_info(info);
    return removed;
}

int32_t splkrem_notol(Array1 U, Array1 P, int32_t p, double u, int32_t num) {
    return remove_knot(U, P, p, u, num, nullptr);
}

double getbndrem(ConstArray1 U, Array1 P, int32_t p, double u) {
    int n = highest_index(P.len, "P");
    const curvecore::KnotsInOrder K = check_before_search(U, n, p, u, "U").read();
    pz::require_allocated(K);
    const curvecore::KnotCopies run = removal_copies_of(n, p, u, K.data());
    // The core's work array holds p - copies + 3 values; for example, p = 3 with a single copy
    // needs 5.
    Scratch temp(int64_t{p} - run.copies + 3);
    pz::require_allocated(temp);
    double bound = 0.0;
    // The bound is computed on the ordered knots K and does not write to U or P.
    GetRemovalBndCurve(&n, &p, K.data(), P.data, &run.value, &run.last, &run.copies, temp.data(),
                       &bound);
    return bound;
}

void degelevc(ConstArray1 U, Array1 P, int32_t p, int32_t t, Array1 Uh, Array1 Q) {
    pz::refuse_overlap({{"Uh", Uh}, {"Q", Q}}, {{"U", U}, {"P", P}});
    int n = highest_index(P.len, "P");
    require_knots(U, n, p);
    // The new sizes follow from the core's own runs of knots, checked before anything is
    // written; the size assertions afterwards are those of the function's contract.
    curvecore::ElevationPlan plan;
    // The plan takes its sizes from the core's own runs of knots, so Q and Uh are tested against
    // plan.nh and plan.mh before degree_elevation writes to them.
    int info = curvecore::elevation_plan(n, p, U.data, t, plan);
    if (info == 0) {
        require_length(Q.len, plan.nh + 1, "Q");
        require_length(Uh.len, plan.mh + 1, "Uh");
        info = curvecore::degree_elevation(n, p, U.data, P.data, t, plan, Uh.data, Q.data);
    }
    // When a step fails, nh is set to 0 so that the assertions below compare against a defined
    // value.
    const int64_t nh = info == 0 ? plan.nh : 0;
    // Code -4 gets its own message here rather than check_info's generic text.
    if (info == -4)
        pz::raise(PyExc_ValueError,
                  "the knots of 'U' leave no span to raise: the first span starts where the "
                  "last one ends, the end knots overlapping within the tolerance");
    if (info == curvecore::kElevationFault)
        pz::raise(PyExc_RuntimeError, "internal failure of the degree elevation");
    check_info(info);
    // These checks need exact lengths, len(Q) = nh + 1 and len(Uh) = nh + p + t + 2, and they
    // apply only when the interpreter's assertions are enabled.
    kit_assert(int64_t{nh} == Q.len - 1);
    kit_assert(Uh.len == int64_t{nh} + p + t + 2);
}

constexpr pz::Function<&splkins> splkins_desc{
    "splkins", {"UP", "P", "p", "u", "r", "UQ", "Q"},
    "Inserts the knot `u` `r` times: the new curve goes into `UQ` (len(P) + p + 1 + r\n"
    "knots) and `Q` (len(P) + r control points). The end knots cannot be inserted\n"
    "(code -7); `r` must lie in [1, p - s], s the number of knots equal to `u` (code -8).\n"
    "A knot within the knot tolerance of `u` is a knot of its own."};
constexpr pz::Function<&splkref> splkref_desc{
    "splkref", {"U", "P", "p", "X", "Ubar", "Q"},
    "Inserts every value of the ascending array `X` once: the new curve goes into `Ubar`\n"
    "(len(P) + p + 1 + len(X) knots) and `Q` (len(P) + len(X) control points). The values\n"
    "must ascend and lie strictly inside the domain (code -5 otherwise, NaN included); an\n"
    "empty `X` gives code -6."};
constexpr pz::Function<&splkrem> splkrem_desc{
    "splkrem", {"U", "P", "p", "u", "num", "tol=1e-11"},
    "Removes the interior knot `u` up to `num` times, in place, while the curve moves by\n"
    "at most `tol`; returns the number t of removals. The new curve is U[:len(U) - t],\n"
    "P[:len(P) - t]. `u` names the knot it equals, else the nearest within the knot\n"
    "tolerance; its copies are the knots identical to it. A `u` that is no interior knot\n"
    "gives code -7. A removal whose control points would not be finite raises\n"
    "OverflowError and changes nothing."};
constexpr pz::Function<&splksrem> splksrem_desc{
    "splksrem", {"U", "P", "p", "tol=1e-11"},
    "Removes, in place and in one pass from left to right, every interior knot as often\n"
    "as `tol` allows; returns the total number t of removals (the new curve is\n"
    "U[:len(U) - t], P[:len(P) - t]). Raises OverflowError, changing nothing, where a\n"
    "removal's control points would not be finite."};
constexpr pz::Function<&splkrem_notol> splkrem_notol_desc{
    "splkrem_notol", {"U", "P", "p", "u", "num"},
    "Removes the interior knot `u` `num` times, in place, whatever the deviation; returns\n"
    "the number of removals. Raises OverflowError, changing nothing, where the control\n"
    "points would not be finite."};
constexpr pz::Function<&getbndrem> getbndrem_desc{
    "getbndrem", {"U", "P", "p", "u"},
    "Deviation that removing the interior knot `u` once would cause (the quantity that\n"
    "splkrem compares with its tolerance). Nothing is changed."};
constexpr pz::Function<&degelevc> degelevc_desc{
    "degelevc", {"U", "P", "p", "t", "Uh", "Q"},
    "Raises the degree by `t`: the same curve of degree p + t goes into `Uh`\n"
    "(len(U) + t * (s + 2) knots) and `Q` (len(P) + t * (s + 1) control points), s the\n"
    "number of distinct interior knots. A knot repeated more than p + 1 times gives\n"
    "code -3."};

}  // namespace

// Each function joins the module table, with a note naming the core routine it wraps.
PZ_DEFINE_FUNCTION(splkins, pz::Face::table, "CurveKnotIns");
PZ_DEFINE_FUNCTION(splkref, pz::Face::table, "RefineKnotVectCurve");
PZ_DEFINE_FUNCTION(splkrem, pz::Face::table, "RemoveCurveKnot");
PZ_DEFINE_FUNCTION(splksrem, pz::Face::table, "RemoveCurveKnots");
PZ_DEFINE_FUNCTION(splkrem_notol, pz::Face::table, "RemoveCurveKnotWithoutTol");
PZ_DEFINE_FUNCTION(getbndrem, pz::Face::table, "GetRemovalBndCurve");
PZ_DEFINE_FUNCTION(degelevc, pz::Face::table, "DegreeElevateCurve");

}  // namespace curvekit

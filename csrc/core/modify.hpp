// Argument checks of knot insertion, refinement, degree elevation and knot removal, shared
// with the toolkit so that it can size and guard the caller's arrays before a core call.
// Each returns the code the routine would report (0 when every check passes).
#pragma once

#include <cstdint>
#include <optional>

#include "knot_reading.hpp"
#include "scratch.hpp"

namespace curvecore {

/// -2, -1, -3 for the spline triple, then -5 when u lies outside [U[0], U[n + p + 1]] (or is
/// NaN): the checks that must pass before a span search for u. The knots checked, with the
/// first failing code (0 when all pass).
CheckedKnots spline_param_check(int n, int p, const double* U, double u);

/// u lies strictly between the clamped ends of the knots U[0 .. n + p + 1]: above each of
/// the first p + 1 and below each of the last p + 1 (false for NaN). A u within an end's
/// knots is one of them, for an insertion and a cut alike.
bool between_clamped_ends(int64_t n, int64_t p, const double* U, double u);

/// The checks of CurveKnotIns that follow spline_param_check: -6 unless p <= k <= np; -7 for
/// s < 0, s > p, or u within a clamped end (an end knot has multiplicity p + 1); -8.
int knot_ins_index_check(int np, int p, const double* UP, double u, int k, int s, int r);

/// CurveKnotIns once its checks have passed, with the knots read in order V (KnotsInOrder of
/// UP): 0, 1 (scratch) or 2 (zero width), nothing written unless 0.
int knot_insertion(int np, int p, const double* UP, const double* V, const double* P, double u,
                   int k, int s, int r, double* UQ, double* Q);

/// All checks of RefineKnotVectCurve: X[0 .. r] ascending and strictly inside the end knots.
/// The knots checked, with the first failing code (0 when all pass).
CheckedKnots refine_check(int n, int p, const double* U, const double* X, int r);

/// Where a refinement puts its new knots: as given (the sum's union, a raise of the degree), or
/// each within rounding of an old interior knot onto it (knot_place), as an insertion does.
enum class NewKnots { as_given, placed };

/// RefineKnotVectCurve once its checks have passed, with the old knots read in order U
/// (KnotsInOrder): 0, or 1 when scratch could not be had (nothing written then).
int knot_refinement(int n, int p, const double* U, const double* P, const double* X, int r,
                    double* Ubar, double* Q, NewKnots placement = NewKnots::as_given);

/// The plan of a degree elevation, made by its checks: the sizes they announce and what the
/// raising works from, the knots as read and their run table, counted once (the count that
/// sizes the caller's arrays is the one every write walks). Owns its work space.
struct ElevationPlan {
    int64_t nh = 0, mh = 0;  // highest indices of the new control points and knots
    int64_t s = 0;           // interior runs (interior_runs)
    bool nan = false;        // a knot is NaN (the knots then read as given)
    const double* K = nullptr;  // the knots as read: U, or an in-order copy
    // Run 0 is the first span's start (knot p), runs 1 .. s the interior ones, run s + 1 the
    // last span's end (knot n + 1); the ends' multiplicities are p + 1, those of the curve
    // clamped at both ends that the raising works on, and are not held.
    const double* value = nullptr;  // value[0 .. s + 1]
    const int64_t* mul = nullptr;   // mul[1 .. s]
    std::optional<ScratchOf<double>> doubles;  // the in-order copy, then the values
    std::optional<ScratchOf<int64_t>> muls;
};

/// All checks of DegreeElevateCurve, which make its plan: -2, -1, -3 for the spline triple,
/// -5 for t < 1, -3 for an interior run of more than p + 1 knots, -4 where the knots as read
/// leave no span (the first span's start, knot p, not below the last span's end, knot n + 1:
/// end knots spread within the tolerance overlap), -5 for sizes beyond an int, 1 when the
/// plan's work space could not be had. On 0, `plan` holds the sizes and the run table.
int elevation_plan(int n, int p, const double* U, int t, ElevationPlan& plan);

/// The code of an internal fault of degree_elevation (a raise at once that met a window over
/// four runs, or a sweep that wrote other than the points announced): a fault of the routine,
/// never of its input; none is known.
inline constexpr int kElevationFault = 7;

/// DegreeElevateCurve once elevation_plan has passed: writes Uh[0 .. plan.mh] and
/// Q[0 .. plan.nh]; 0, 1 (scratch) or kElevationFault.
int degree_elevation(int n, int p, const double* U, const double* P, int t,
                     const ElevationPlan& plan, double* Uh, double* Q);

/// The runs of identical knots among U[lo .. hi] of U[0 .. count - 1] read as the elevation
/// reads them (for_each_run, as given or in order by read_as_given): the segment boundaries of
/// a degree elevation, one count for the sizes the toolkit announces and the knots it writes.
int64_t interior_runs(const double* U, int64_t count, int64_t lo, int64_t hi);

/// Writes the knots of U[0 .. m] raised by t degrees from p into Uh, at most `size` of them
/// (read as interior_runs reads them): U[0], p + t copies of knot p, each interior run of
/// U[p + 1 .. m - p - 1] with t copies more, p + t copies of knot m - p, U[m]. Returns how
/// many it wrote.
int64_t write_raised_knots(const double* U, int64_t m, int64_t p, int64_t t, double* Uh,
                           int64_t size);

/// The checks of the removal routines that follow the span search: -6 when r is no span
/// (r < p or r > n); -7 when s < 1, s > p + 1, the copies U[r - s + 1 .. r] reach into the
/// first p + 1 knots, or u is the first or the last knot (exactly).
int removal_index_check(int n, int p, const double* U, double u, int r, int s);

/// The knot a removal of u takes out: its exact copies K[last - copies + 1 .. last] among the
/// knots K[0 .. n + p + 1] read in order (KnotsInOrder), and its value. The knot is the one
/// equal to u, else the nearer of its neighbours that u equals within the knot tolerance (the
/// one above at a tie): the tolerance absorbs the rounding of u, it never joins distinct knots
/// into one run. {p, 0, u} when there is none, or when its copies reach into the first or the
/// last p + 1 knots (the clamped ends). Needs U[0] <= u <= U[n + p + 1] (spline_param_check).
struct KnotCopies {
    int last;
    int copies;
    double value;
};
KnotCopies removal_copies(int n, int p, double u, const double* K);

/// The code of a removal refused because it would turn finite control points into infinite
/// ones (only an infinite tolerance accepts such a round); nothing is written then.
inline constexpr int kRemovalNotFinite = 3;

/// RemoveCurveKnot once its checks have passed (removal_index_check, num, tol): the removal
/// formulas read the knots V (U read in order: U itself, or an in-order copy, which is then
/// written to U in its place when a removal is made); U and P are changed in place. Returns 0
/// with t the number of removals, 1 (scratch) or kRemovalNotFinite, nothing written unless 0.
int knot_removal(int n, int p, double* U, const double* V, double* P, double u, int r, int s,
                 int num, double tol, int& t);

}  // namespace curvecore

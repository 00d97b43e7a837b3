// Cubic interpolation with end slopes: knot vector from the data, end control points from the
// slopes, interior control points from the core's tridiagonal solve.
#include <climits>
#include <cmath>
#include <cstring>

#include "core/curvecore.hpp"
#include "core/tolerance.hpp"
#include "kit.hpp"

namespace curvekit {
namespace {

/// The core's codes for the knot vector that cdsplint builds from xp, found from xp alone so
/// that nothing is written when they fail: -3 when the vector would fail the knot-vector test
/// (a NaN or infinite parameter, a parameter below its predecessor by more than the knot
/// tolerance, first and last parameter equal within it), 2 when the parameters are not
/// strictly increasing: read in order, as the solve reads its knots, two of them are then one
/// knot, whose empty span gives a zero pivot. Distinct parameters give distinct knots, however
/// close.
int data_code(const double* xp, int n) {
    using curvecore::below;
    bool valid = below(xp[0], xp[n]) && std::isfinite(xp[0]);
    for (int i = 1; i <= n; ++i) valid &= !below(xp[i], xp[i - 1]) && std::isfinite(xp[i]);
    return !valid ? -3 : !curvecore::strictly_increasing(xp, int64_t{n} + 1) ? 2 : 0;
}

void cdsplint(Array1 xp, Array1 fp, Array1 U, Array1 P, const DyOpt* dyopt) {
    pz::refuse_overlap({{"U", U}, {"P", P}}, {{"xp", xp}, {"fp", fp}});
    const double dy0 = dyopt && dyopt->count >= 1 ? dyopt->dy[0] : 0.0;
    const double dy1 = dyopt && dyopt->count >= 1 ? dyopt->dy[1] : 0.0;
    int n = highest_index(xp.len, "xp");
    kit_assert(int64_t{fp.len} - 1 == n, "xp and fp must have same dimension");
    kit_assert(int64_t{P.len} - 3 == n, "P dimension must be: len(xp) + 2");
    if (n <= 2 || n > INT_MAX - 6) check_info(-1);
    check_info(data_code(xp.data, n));
    require_length(fp.len, int64_t{n} + 1, "fp");
    require_length(U.len, int64_t{n} + 7, "U");
    require_length(P.len, int64_t{n} + 3, "P");
    // The solve runs on knots of its own and writes the interior control points only once
    // it has accepted them; a system it refuses as singular in floating point (data points
    // far closer than their neighbours, with values apart) leaves `U` and `P` as they were.
    Scratch knots(int64_t{n} + 7);
    pz::require_allocated(knots);
    int info;
    {
        pz::ReleaseGil nogil;
        double* u = knots.data();
        double* c = P.data;
        const double* x = xp.data;
        const double first = x[0], last = x[n];
        for (int i = 0; i < 4; ++i) {
            u[i] = first;
            u[n + 3 + i] = last;
        }
        std::memmove(u + 4, x + 1, sizeof(double) * static_cast<size_t>(n));
        const double ends[4] = {c[0], c[1], c[n + 1], c[n + 2]};
        c[0] = fp.data[0];
        c[n + 2] = fp.data[n];
        c[1] = c[0] + ((u[4] - first) * dy0) / 3.0;
        c[n + 1] = c[n + 2] - ((last - u[n + 2]) * dy1) / 3.0;
        SolveTridiagonal(&n, fp.data, u, c, &info);
        if (info == 0) {
            std::memcpy(U.data, u, sizeof(double) * (static_cast<size_t>(n) + 7));
        } else {
            c[0] = ends[0], c[1] = ends[1], c[n + 1] = ends[2], c[n + 2] = ends[3];
        }
    }
    check_info(info);
}

constexpr pz::Function<&cdsplint> cdsplint_desc{
    "cdsplint", {"xp", "fp", "U", "P", "dy=(0.0, 0.0)"},
    "Cubic interpolation of (xp, fp) with the end slopes `dy`: writes the knot vector\n"
    "(xp[0] four times, xp[1 .. n - 1], xp[n] four times; len(U) >= len(xp) + 6) into `U`\n"
    "and the len(xp) + 2 control points into `P`. At least four strictly increasing\n"
    "parameters are needed (code -1 for fewer, -3 for a decreasing `xp`, NaN or inf,\n"
    "ZeroDivisionError for equal neighbours or ones out of order within the knot\n"
    "tolerance, and for a system singular in floating point: neighbours so close, against\n"
    "their data, that no curve through the data can be told apart from rounding); a\n"
    "refused call leaves `U` and `P` unchanged."};

}  // namespace

PZ_DEFINE_FUNCTION(cdsplint, pz::Face::table, "SolveTridiagonal");

}  // namespace curvekit

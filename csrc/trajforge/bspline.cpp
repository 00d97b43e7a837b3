// From knots and control points: bspltraj validates the knot vector against the degree and
// the control points and copies both arrays into the new trajectory.
#include <cstring>

#include "core/tolerance.hpp"
#include "forge.hpp"

namespace trajforge {
namespace {

pz::Ref bspltraj(Array1 knots, Array1 cpts, int32_t p, int32_t order) {
    if (p < 0) fail("'p' must be greater than or equal to zero");
    // The length first, so that the knot test never reads past `knots`; at least p + 1
    // control points, or nothing could evaluate the result; a NaN knot, which the knot test
    // lets pass, leaves no usable domain.
    const int64_t count = cpts.len;
    if (int64_t{knots.len} != count + p + 1 || count < int64_t{p} + 1 ||
        curvecore::has_nan(knots.data, knots.len) || call_entry(g_kit.validknots, p, knots) != 0)
        fail("inconsistent 'knots' vector");
    require_order(order);
    NewArrays r(p, count - 1);
    std::memcpy(r.cpts(), cpts.data, static_cast<size_t>(count) * sizeof(double));
    std::memcpy(r.knots(), knots.data, static_cast<size_t>(knots.len) * sizeof(double));
    return new_trajectory(std::move(r), order);
}

constexpr Function<&bspltraj> bspltraj_desc{
    "bspltraj", {"knots", "cpts", "p", "order"},
    "Returns a new Trajectory1d object from knot vector and control points.\n\n"
    "`knots` must hold len(cpts) + p + 1 values forming a valid clamped knot vector of\n"
    "degree `p`, and `cpts` at least p + 1 control points; both are copied."};

}  // namespace

PZ_DEFINE_FUNCTION(bspltraj);

}  // namespace trajforge

// Straight lines: one Bezier segment of degree p whose control points lie on the line at the
// Greville abscissae (lin1p through a point with a slope, lin2p through two points).
#include "forge.hpp"
#include "support/gil.hpp"

namespace trajforge {

pz::Ref lin1p(double start, double stop, int32_t p, int32_t order, Pair pt, double m,
              const char* what) {
    require_domain(start, stop);
    if (p < 1) pz::raise(PyExc_ValueError, "'p' must be at least 1: %d", p);
    require_order(order);
    NewArrays r(p, p);
    {
        pz::ReleaseGil nogil;
        double* U = r.knots();
        double* P = r.cpts();
        const double q = pt.y - pt.x * m;  // the line's value at 0
        const double b = stop - start;
        const double pd = static_cast<double>(p);
        const int64_t last = 2 * int64_t{p} + 1;
        for (int64_t i = 0; i <= p; ++i) {
            U[i] = start;
            U[last - i] = stop;
            P[i] = ((static_cast<double>(i) * b) / pd + start) * m + q;
        }
    }
    require_finite(r, what);
    return new_trajectory(std::move(r), order);
}

namespace {

pz::Ref lin2p(double start, double stop, int32_t p, int32_t order, Pair pt1, Pair pt2) {
    if (pt1.x == pt2.x) pz::raise(PyExc_ZeroDivisionError, "infinite slope is not allowed");
    const double m = (pt2.y - pt1.y) / (pt2.x - pt1.x);
    return lin1p(start, stop, p, order, pt1, m, "'pt1' and 'pt2'");
}

/// lin1p as called from Python and through its native entry: a refusal names 'pt' and 'm'.
pz::Ref lin1p_py(double start, double stop, int32_t p, int32_t order, Pair pt, double m) {
    return lin1p(start, stop, p, order, pt, m);
}

constexpr Function<&lin1p_py> lin1p_desc{
    "lin1p", {"start", "stop", "p", "order", "pt", "m"},
    "Returns a new Trajectory1d object on the straight line through the point\n"
    "pt = (x, y) with slope m, over [start, stop], of degree p >= 1."};
constexpr Function<&lin2p> lin2p_desc{
    "lin2p", {"start", "stop", "p", "order", "pt1", "pt2"},
    "Returns a new Trajectory1d object on the straight line through the points\n"
    "pt1 = (x1, y1) and pt2 = (x2, y2), over [start, stop], of degree p >= 1."};

}  // namespace

PZ_DEFINE_FUNCTION(lin1p);
PZ_DEFINE_FUNCTION(lin2p);

}  // namespace trajforge

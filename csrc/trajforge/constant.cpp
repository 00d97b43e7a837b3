// Constant trajectories: one Bezier segment of degree p whose control points all equal the
// value (constant, zeros, ones).
#include "forge.hpp"
#include "support/gil.hpp"

namespace trajforge {

// Validation comes before any allocation or GIL release, so a bad argument raises before any
// buffer is allocated.
pz::Ref constant(double start, double stop, int32_t p, int32_t order, double k) {
    require_domain(start, stop);
    if (p < 0)
        pz::raise(PyExc_ValueError, "'p' must be greater than or equal to zero: %d", p);
    require_order(order);
    NewArrays r(p, p);
    {
        // Only the fill runs without the GIL; every raise happens before this block, and the
        // hand-over after it.
        pz::ReleaseGil nogil;
        double* U = r.knots();
        double* P = r.cpts();
        // The index of the final knot, computed in 64 bits so that 2p + 1 cannot overflow int32.
        // For p = 2 the loop writes U = [start, start, start, stop, stop, stop] and P = [k, k, k].
        const int64_t last = 2 * int64_t{p} + 1;
        for (int64_t i = 0; i <= p; ++i) {
            U[i] = start;
            U[last - i] = stop;
            P[i] = k;
        }
    }
    return new_trajectory(std::move(r), order);
}

namespace {

// zeros and ones forward to constant with a fixed k, so they run the same checks.
pz::Ref zeros(double start, double stop, int32_t p, int32_t order) {
    return constant(start, stop, p, order, 0.0);
}

pz::Ref ones(double start, double stop, int32_t p, int32_t order) {
    return constant(start, stop, p, order, 1.0);
}

constexpr Function<&constant> constant_desc{
    "constant", {"start", "stop", "p", "order", "k"},
    "Returns a new Trajectory1d object of constant value k over [start, stop]: one\n"
    "segment of degree p with p + 1 control points equal to k."};
constexpr Function<&zeros> zeros_desc{
    "zeros", {"start", "stop", "p", "order"},
    "Returns a new Trajectory1d object of value 0.0 over [start, stop] (see constant)."};
constexpr Function<&ones> ones_desc{
    "ones", {"start", "stop", "p", "order"},
    "Returns a new Trajectory1d object of value 1.0 over [start, stop] (see constant)."};

}  // namespace

PZ_DEFINE_FUNCTION(constant);
PZ_DEFINE_FUNCTION(zeros);
PZ_DEFINE_FUNCTION(ones);

}  // namespace trajforge

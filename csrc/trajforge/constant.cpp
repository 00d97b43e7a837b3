// Constant trajectories: one Bezier segment of degree p whose control points all equal the
// value (constant, zeros, ones).
#include "forge.hpp"
#include "support/gil.hpp"

namespace trajforge {

pz::Ref constant(double start, double stop, int32_t p, int32_t order, double k) {
    require_domain(start, stop);
    if (p < 0)
        pz::raise(PyExc_ValueError, "'p' must be greater than or equal to zero: %d", p);
    require_order(order);
    Result r(p, p);
    {
        pz::ReleaseGil nogil;
        double* U = r.knots();
        double* P = r.cpts();
        const int64_t last = 2 * int64_t{p} + 1;
        for (int64_t i = 0; i <= p; ++i) {
            U[i] = start;
            U[last - i] = stop;
            P[i] = k;
        }
    }
    return r.hand_over(order);
}

namespace {

pz::Ref zeros(double start, double stop, int32_t p, int32_t order) {
    return constant(start, stop, p, order, 0.0);
}

pz::Ref ones(double start, double stop, int32_t p, int32_t order) {
    return constant(start, stop, p, order, 1.0);
}

constexpr pz::Names<5> constant_names{"constant", {"start", "stop", "p", "order", "k"}};
constexpr pz::Names<4> zeros_names{"zeros", {"start", "stop", "p", "order"}};
constexpr pz::Names<4> ones_names{"ones", {"start", "stop", "p", "order"}};

static_assert(std::is_same_v<decltype(pz::entry<&Flagged<&constant>::body>), const constant_fn>);
static_assert(std::is_same_v<decltype(pz::entry<&Flagged<&zeros>::body>), const zeros_fn>);
static_assert(std::is_same_v<decltype(pz::entry<&Flagged<&ones>::body>), const ones_fn>);

const Row kRows[] = {
    row<&constant, constant_names>(
        "constant(start, stop, p, order, k)\n--\n\n"
        "Returns a new Trajectory1d object of constant value k over [start, stop]: one\n"
        "segment of degree p with p + 1 control points equal to k."),
    row<&zeros, zeros_names>(
        "zeros(start, stop, p, order)\n--\n\n"
        "Returns a new Trajectory1d object of value 0.0 over [start, stop] (see constant)."),
    row<&ones, ones_names>(
        "ones(start, stop, p, order)\n--\n\n"
        "Returns a new Trajectory1d object of value 1.0 over [start, stop] (see constant)."),
};

}  // namespace

std::span<const Row> constant_rows() { return kRows; }

}  // namespace trajforge

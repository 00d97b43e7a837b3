// The common construction of every factory: sizes checked in 64 bits by the trajectory
// contract's rule, the two result buffers allocated, handed over to a new Trajectory1d or
// freed; and the checks the factories share.
#include <cmath>

#include "forge.hpp"

namespace trajforge {

Result::Result(int64_t p, int64_t n) : p_(p), n_(n) {
    trajmodel::require_fits(p, n);
    knots_ = pz::Block(n + p + 2);
    cpts_ = pz::Block(n + 1);
}

void Result::require_finite(const char* what) const {
    const Array1 U = knot_view(), P = cpts_view();
    if (first_nonfinite(U.data, U.len) < U.len || first_nonfinite(P.data, P.len) < P.len)
        pz::raise(PyExc_ValueError, "%s must give finite knots and control points", what);
}

pz::Ref Result::hand_over(int32_t order) {
    return trajmodel::hand_over(*g_traj_table, knots_, cpts_, p_, n_,
                                static_cast<uint32_t>(order));
}

void fail(const char* text) { pz::raise(PyExc_ValueError, "%s", text); }

void require_order(int32_t order) {
    if (order < 0)
        pz::raise(PyExc_ValueError, "'order' value must be greater than or equal to zero: %d", order);
}

void require_domain(double start, double stop) {
    if (!(start < stop)) fail("'stop' must be greater than 'start'");
    // An infinite end, or a length that overflows, leaves no domain to evaluate on.
    const double length = stop - start;
    if (!std::isfinite(length))
        pz::raise(PyExc_ValueError, "'stop' - 'start' must be finite: %S",
                  pz::check(PyFloat_FromDouble(length)).get());
}

Py_ssize_t first_nonfinite(const double* x, Py_ssize_t n) {
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i])) return i;
    return n;
}

void require_finite(const double* x, Py_ssize_t n, const char* name) {
    const Py_ssize_t i = first_nonfinite(x, n);
    if (i < n)
        pz::raise(PyExc_ValueError, "'%s' must be finite: %S", name,
                  pz::check(PyFloat_FromDouble(x[i])).get());
}

}  // namespace trajforge

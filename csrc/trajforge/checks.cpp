// The checks the factories share.
#include <cmath>

#include "forge.hpp"

namespace trajforge {

void require_finite(const NewArrays& r, const char* what) {
    const Array1 U = r.knot_view(), P = r.cpts_view();
    if (first_nonfinite(U.data, U.len) < U.len || first_nonfinite(P.data, P.len) < P.len)
        pz::raise(PyExc_ValueError, "%s must give finite knots and control points", what);
}

pz::Ref new_trajectory(NewArrays&& r, int32_t order) {
    return std::move(r).hand_over(*g_traj_table, static_cast<uint32_t>(order),
                                  trajmodel::KnotOrigin::made(g_kit.validknots));
}

void fail(const char* text) { pz::raise(PyExc_ValueError, "%s", text); }

void require_order(int32_t order) {
    if (order < 0)
        pz::raise(PyExc_ValueError, "'order' value must be greater than or equal to zero: %d", order);
}

void require_domain(double start, double stop) {
    // The knot test's own rule: a domain shorter than the knot tolerance (or with a NaN
    // end), or whose length is not finite (an infinite end, or a length that overflows),
    // would give a trajectory that nothing can evaluate.
    if (curvecore::domain_valid(start, stop)) return;
    if (!curvecore::below(start, stop)) fail("'stop' must be greater than 'start'");
    pz::raise(PyExc_ValueError, "'stop' - 'start' must be finite: %S",
              pz::check(PyFloat_FromDouble(stop - start)).get());
}

void require_finite(const double* x, Py_ssize_t n, const char* name) {
    const Py_ssize_t i = first_nonfinite(x, n);
    if (i < n)
        pz::raise(PyExc_ValueError, "'%s' must be finite: %S", name,
                  pz::check(PyFloat_FromDouble(x[i])).get());
}

}  // namespace trajforge

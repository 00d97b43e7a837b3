// Polynomials: one Bezier segment whose control points come from the coefficients of the
// polynomial's power form on the unit interval, raised to the requested degree.
#include <cmath>

#include "forge.hpp"
#include "support/gil.hpp"

namespace trajforge {
namespace {

/// Bezier control points of degree d in place of the power coefficients a[0 .. d] of the
/// same polynomial in t on [0, 1]: b[i] = sum over j <= i of C(i, j) / C(d, j) * a[j]. Unlike
/// a substitution through the alternating Bezier matrix, its terms do not cancel, and the
/// ratio of binomials is built one factor at a time, so no binomial is ever formed. Highest
/// index first, so that each b[i] reads only coefficients not yet replaced.
void power_to_bezier(double* a, int64_t d) {
    for (int64_t i = d; i >= 0; --i) {
        double sum = 0.0, ratio = 1.0;  // C(i, j) / C(d, j) at j = 0
        for (int64_t j = 0; j <= i; ++j) {
            sum += ratio * a[j];
            if (j < i) ratio *= static_cast<double>(i - j) / static_cast<double>(d - j);
        }
        a[i] = sum;
    }
}

pz::Ref polytraj(double start, double stop, int32_t p, int32_t order, Array1 c,
                 int32_t /*dispatch*/, const PolyOpt* opt) {
    const bool dimless = opt && opt->count >= 1 && opt->dimless;
    const int64_t N = c.len, d = N - 1;
    require_domain(start, stop);
    if (p < d)
        pz::raise(PyExc_ValueError,
                  "'p' must be greater than or equal to the degree of the polynomial: %d", p);
    require_order(order);
    if (N == 0) fail("'c' must hold at least one coefficient");
    if (N == 1) return constant(start, stop, p, order, c.data[0]);
    // The line in x itself; with `dimless`, in t = (x - start) / (stop - start), built below.
    if (N == 2 && !dimless)
        return lin1p(start, stop, p, order, Pair{0.0, c.data[1]}, c.data[0], "'c'");

    // Both the segment and its elevation to degree p must be possible before anything is
    // allocated.
    NewArrays::require_fits(p, p);
    NewArrays r(d, d);
    double* U = r.knots();
    double* P = r.cpts();
    // Power coefficients in t, highest power of x first in c; the caller's array is read
    // only here, with the interpreter lock held.
    const double b = stop - start;
    for (int64_t k = 0; k <= d; ++k)
        P[k] = dimless ? c.data[d - k] : c.data[d - k] * std::pow(b, static_cast<double>(k));
    {
        pz::ReleaseGil nogil;
        for (int64_t i = 0; i <= d; ++i) {
            U[i] = start;
            U[N + i] = stop;
        }
        power_to_bezier(P, d);
    }
    require_finite(r, "'c'");
    pz::Ref t = new_trajectory(std::move(r), order);
    if (d == p) return t;
    const trajmodel::NuOpt nu{1, static_cast<int32_t>(p - d)};
    pz::Ref raised = pz::check(g_traj_table->degelev(t.get(), 0, &nu));
    trajmodel::trajectory_result(raised.get(), g_traj_type);
    return raised;
}

pz::Ref polytraj_py(double start, double stop, int32_t p, int32_t order, Array1 c,
                    const Optional<Flag>* dimless) {
    const PolyOpt opt{1, dimless ? dimless->value.value : 0};
    return polytraj(start, stop, p, order, c, 0, &opt);
}

constexpr Function<&polytraj_py, &polytraj> polytraj_desc{
    "polytraj", {"start", "stop", "p", "order", "c", "dimless=False"},
    "Returns a new Trajectory1d object of the polynomial with coefficients `c`, highest\n"
    "power first, over [start, stop], of degree p (at least that of the polynomial).\n\n"
    "One coefficient gives a constant, two the line c[0] * x + c[1]; three or more the\n"
    "polynomial in the distance from start, c[-1] + c[-2] * (x - start) + ... With\n"
    "`dimless` the coefficients are those of the polynomial in\n"
    "t = (x - start) / (stop - start), for two coefficients the line c[0] * t + c[1]."};

}  // namespace

PZ_DEFINE_FUNCTION(polytraj);

}  // namespace trajforge

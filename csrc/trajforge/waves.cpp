// Sine and cosine arcs: the wave's values at the abscissae and its exact derivatives at both
// ends, interpolated by fromdatawaed.
#include <cmath>

#include "core/scratch.hpp"
#include "forge.hpp"

namespace trajforge {
namespace {

/// Degrees to radians: the product with pi first, then the division.
double deg_to_rad(double a) { return a * 3.141592653589793 / 180.0; }

/// The derivatives of orders 1 .. nu of amp * sin(deg_to_rad(k * x + ph)) at x into D.
void diffsin(double x, double amp, double ph, double k, int64_t nu, double* D) {
    const double theta = deg_to_rad(x * k + ph);
    const double kr = deg_to_rad(k);
    for (int64_t j = 1; j <= nu; ++j) {
        const double c = std::pow(kr, static_cast<double>(j)) * amp;
        switch (j % 4) {
            case 1: D[j - 1] = c * std::cos(theta); break;
            case 2: D[j - 1] = -std::sin(theta) * c; break;
            case 3: D[j - 1] = -std::cos(theta) * c; break;
            default: D[j - 1] = c * std::sin(theta); break;
        }
    }
}

pz::Ref sine_arc(Array1 xp, int32_t p, int32_t order, double amp, double ph, double k,
                 int32_t nu_given) {
    const int64_t n = xp.len;
    int64_t nu = nu_given;
    if (nu == -1) nu = int64_t{p} - 1;
    else if (nu < 0) fail("'nu' must be greater than zero");
    if (nu < 0) fail("negative dimensions are not allowed");
    if (!issorted(xp.data, n)) fail("'xp' must be increasing");
    if (p < 0) fail("'p' must be greater than or equal to zero");
    if (int64_t{p} + 1 > n) fail("degree inconsistent with the number of data points");
    require_order(order);
    // The interpolation's own refusals that depend on nu, before its arrays are made.
    if (p < 2) fail("inconsistent 'p' value");
    if (nu >= p) fail("the maximum constrained derivative must be less than 'p'");
    require_finite(xp.data, n, "xp");
    require_finite(&amp, 1, "amp");
    require_finite(&ph, 1, "ph");
    require_finite(&k, 1, "k");

    // fp, Ds and De in one block: n + 2 nu <= 3n values.
    const int64_t size = n + 2 * int64_t{nu};
    curvecore::Scratch work(size);
    pz::require_allocated(work);
    double* fp = work.data();
    double* Ds = fp + n;
    double* De = Ds + nu;
    for (int64_t i = 0; i < n; ++i) fp[i] = std::sin(deg_to_rad(k * xp.data[i] + ph)) * amp;
    diffsin(xp.data[0], amp, ph, k, nu, Ds);
    diffsin(xp.data[n - 1], amp, ph, k, nu, De);
    // Finite arguments can still overflow: k * x, or a high power of k times amp.
    if (first_nonfinite(work.data(), static_cast<Py_ssize_t>(size)) <
        static_cast<Py_ssize_t>(size))
        fail("'amp', 'ph' and 'k' must give finite values and derivatives of the wave");
    const auto view = [](double* data, int64_t len) {
        return Array1{data, static_cast<Py_ssize_t>(len), nullptr};
    };
    return fromdatawaed(xp, view(fp, n), p, order, view(Ds, nu), view(De, nu));
}

template <class Opt>
pz::Ref arc(Array1 xp, int32_t p, int32_t order, const Opt* opt, double phase_shift) {
    const int32_t count = opt ? opt->count : 0;
    const double amp = count >= 1 ? opt->amp : 1.0;
    const double ph = count >= 2 ? opt->ph : 0.0;
    const double k = count >= 3 ? opt->k : 1.0;
    const int32_t nu = count >= 4 ? opt->nu : -1;
    return sine_arc(xp, p, order, amp, phase_shift + ph, k, nu);
}

pz::Ref sintraj(Array1 xp, int32_t p, int32_t order, int32_t /*dispatch*/, const SinOpt* opt) {
    return arc(xp, p, order, opt, 0.0);
}

/// The cosine is the sine with its phase raised by 90 degrees.
pz::Ref costraj(Array1 xp, int32_t p, int32_t order, int32_t /*dispatch*/, const CosOpt* opt) {
    return arc(xp, p, order, opt, 90.0);
}

/// Python faces: the arguments left out take their defaults; the record is full and the
/// dispatch flag 0.
template <class Opt, pz::Ref (*F)(Array1, int32_t, int32_t, int32_t, const Opt*)>
pz::Ref arc_py(Array1 xp, int32_t p, int32_t order, const Optional<double>* amp,
               const Optional<double>* ph, const Optional<double>* k,
               const Optional<int32_t>* nu) {
    const Opt opt{4, amp ? amp->value : 1.0, ph ? ph->value : 0.0, k ? k->value : 1.0,
                  nu ? nu->value : -1};
    return F(xp, p, order, 0, &opt);
}

constexpr Function<&arc_py<SinOpt, &sintraj>, &sintraj> sintraj_desc{
    "sintraj", {"xp", "p", "order", "amp=1.0", "ph=0.0", "k=1.0", "nu=-1"},
    "Returns a new Trajectory1d object through the values amp * sin(k * x + ph) at the\n"
    "abscissae `xp` (angles in degrees), with the wave's exact derivatives of orders\n"
    "1 .. nu at both ends (nu = -1: p - 1)."};
constexpr Function<&arc_py<CosOpt, &costraj>, &costraj> costraj_desc{
    "costraj", {"xp", "p", "order", "amp=1.0", "ph=0.0", "k=1.0", "nu=-1"},
    "Returns a new Trajectory1d object through the values amp * cos(k * x + ph) at the\n"
    "abscissae `xp` (angles in degrees): sintraj with the phase raised by 90 degrees."};

}  // namespace

PZ_DEFINE_FUNCTION(sintraj);
PZ_DEFINE_FUNCTION(costraj);

}  // namespace trajforge

// Trajectories through data points: global interpolation (fromdata, optionally with end
// slopes), the cubic through a tridiagonal solve (fromdatatdma) and interpolation with end
// derivatives of any order (fromdatawaed). The toolkit fills the buffers.
#include <cstring>

#include "forge.hpp"

namespace trajforge {
namespace {

/// Default end slopes of fromdata and fromdatatdma.
constexpr Pair kDefaultSlopes{0.0, 0.0};

/// The first two checks of every data factory.
void require_data(const Array1& xp, const Array1& fp) {
    if (fp.len != xp.len) fail("'fp' must have the same length as 'xp'");
    if (!issorted(xp.data, xp.len)) fail("'xp' must be increasing");
}

/// The data themselves, after every other check: an infinity or a NaN would reach the
/// solve and come back as control points.
void require_finite_data(const Array1& xp, const Array1& fp) {
    require_finite(xp.data, xp.len, "xp");
    require_finite(fp.data, fp.len, "fp");
}

void require_finite_slopes(const Pair& dy) {
    const double both[2] = {dy.x, dy.y};
    require_finite(both, 2, "dy");
}

/// A solve can overflow on finite data (abscissae a few ulps apart, huge values).
constexpr const char* kData = "'xp' and 'fp'";

pz::Ref fromdata(Array1 xp, Array1 fp, int32_t p, int32_t order, int32_t /*dispatch*/,
                 const FromdataOpt* opt) {
    const bool clamp = opt && opt->count >= 1 && opt->clamp;
    const Pair dy = opt && opt->count >= 2 ? opt->dy : kDefaultSlopes;
    const int64_t m = xp.len;
    require_data(xp, fp);
    if (p < 1 || (clamp && p < 2)) fail("inconsistent 'p' value");
    if (clamp ? m - 1 < int64_t{p} + 2 : m - 1 < p)
        fail("degree inconsistent with the number of data points");
    require_order(order);
    require_finite_data(xp, fp);
    if (clamp) require_finite_slopes(dy);
    const int64_t N = clamp ? m + 2 : m;
    NewArrays r(p, N - 1);
    const Array1 U = r.knot_view(), P = r.cpts_view();
    if (clamp) {
        call_entry(g_kit.averaging2, xp, p, U);
        const pz::DyOpt slopes{1, {dy.x, dy.y}};
        call_entry(g_kit.gdsplint, xp, fp, p, U, P, &slopes);
    } else {
        call_entry(g_kit.averaging, xp, p, U);
        // Degree 1 interpolates with the data values themselves as control points.
        if (p == 1) std::memcpy(P.data, fp.data, static_cast<size_t>(m) * sizeof(double));
        else call_entry(g_kit.gcsplint, xp, fp, p, U, P);
    }
    require_finite(r, kData);
    return new_trajectory(std::move(r), order);
}

pz::Ref fromdatatdma(Array1 xp, Array1 fp, int32_t order, int32_t /*dispatch*/,
                     const TdmaOpt* opt) {
    const Pair dy = opt && opt->count >= 1 ? opt->dy : kDefaultSlopes;
    const int64_t m = xp.len;
    require_data(xp, fp);
    if (m - 1 <= 4) fail("too few data points");
    require_order(order);
    require_finite_data(xp, fp);
    require_finite_slopes(dy);
    NewArrays r(3, m + 1);
    const pz::DyOpt slopes{1, {dy.x, dy.y}};
    call_entry(g_kit.cdsplint, xp, fp, r.knot_view(), r.cpts_view(), &slopes);
    require_finite(r, kData);
    return new_trajectory(std::move(r), order);
}

}  // namespace

pz::Ref fromdatawaed(Array1 xp, Array1 fp, int32_t p, int32_t order, Array1 Ds, Array1 De) {
    const int64_t m = xp.len, k = Ds.len, l = De.len;
    require_data(xp, fp);
    if (p < 2) fail("inconsistent 'p' value");
    if (m < p || (m == p && k == 0 && l == 0))
        fail("degree inconsistent with the number of data points");
    if ((k > l ? k : l) >= p) fail("the maximum constrained derivative must be less than 'p'");
    require_order(order);
    require_finite_data(xp, fp);
    require_finite(Ds.data, Ds.len, "Ds");
    require_finite(De.data, De.len, "De");
    NewArrays r(p, m + k + l - 1);
    const Array1 U = r.knot_view();
    call_entry(g_kit.averaging3, xp, p, static_cast<int32_t>(k), static_cast<int32_t>(l), U);
    call_entry(g_kit.gadsplint, xp, fp, p, Ds, De, U, r.cpts_view());
    require_finite(r, kData);
    return new_trajectory(std::move(r), order);
}

namespace {

/// Python faces: every optional argument left out takes its default; the record is full and
/// the dispatch flag 0.
pz::Ref fromdata_py(Array1 xp, Array1 fp, int32_t p, int32_t order, const Optional<Flag>* clamp,
                    const Optional<Pair>* dy) {
    const FromdataOpt opt{2, clamp ? clamp->value.value : 0, dy ? dy->value : kDefaultSlopes};
    return fromdata(xp, fp, p, order, 0, &opt);
}

pz::Ref fromdatatdma_py(Array1 xp, Array1 fp, int32_t order, const Optional<Pair>* dy) {
    const TdmaOpt opt{1, dy ? dy->value : kDefaultSlopes};
    return fromdatatdma(xp, fp, order, 0, &opt);
}

constexpr Function<&fromdata_py, &fromdata> fromdata_desc{
    "fromdata", {"xp", "fp", "p", "order", "clamp=False", "dy=(0.0, 0.0)"},
    "Returns a new Trajectory1d object from the interpolating points.\n\n"
    "The degree-p trajectory through (xp[i], fp[i]) on the averaging knot vector; with\n"
    "`clamp` its first derivatives are dy[0] at xp[0] and dy[1] at xp[-1] (two more\n"
    "control points). Needs p >= 1 (p >= 2 with `clamp`) and p + 1 points (p + 3 with\n"
    "`clamp`)."};
constexpr Function<&fromdatatdma_py, &fromdatatdma> fromdatatdma_desc{
    "fromdatatdma", {"xp", "fp", "order", "dy=(0.0, 0.0)"},
    "Returns a new Trajectory1d object from the interpolating points and the\n"
    "first derivatives dy at both ends; the degree of the result is 3.\n\n"
    "The knots are the abscissae; the inner control points solve a tridiagonal system.\n"
    "Needs at least six points."};
constexpr Function<&fromdatawaed> fromdatawaed_desc{
    "fromdatawaed", {"xp", "fp", "p", "order", "Ds", "De"},
    "Returns a new Trajectory1d object from the interpolating points with\n"
    "Arbitrary End Derivatives.\n\n"
    "Ds[j - 1] is the derivative of order j at xp[0], De[j - 1] the one at xp[-1]; each\n"
    "array may be empty (or None) and must hold fewer than p values. Needs p >= 2."};

}  // namespace

PZ_DEFINE_FUNCTION(fromdata);
PZ_DEFINE_FUNCTION(fromdatatdma);
PZ_DEFINE_FUNCTION(fromdatawaed);

}  // namespace trajforge

// Curve join and slice: two curves end to start, and one curve cut in two at a parameter.
#include <algorithm>
#include <cstring>

#include "core/curvecore.hpp"
#include "core/scratch.hpp"
#include "core/tolerance.hpp"
#include "kit.hpp"

namespace curvekit {
namespace {

/// Copies `count` doubles (the ranges may overlap; nothing happens for count <= 0).
void move_values(double* dst, const double* src, int64_t count) {
    if (count > 0) std::memmove(dst, src, static_cast<size_t>(count) * sizeof(double));
}

/// AssertionError without a message, whatever the interpreter's assertion setting.
void require(bool ok) {
    if (!ok) {
        PyErr_SetNone(PyExc_AssertionError);
        throw pz::PyErrorSet{};
    }
}

/// The knots of a curve of degree p >= 0 as the evaluation reads them: in order where the
/// knot test accepts them out of exact order, else as given (the join validates nothing).
/// One branch-free pass of the knot test tells both in the common case.
curvecore::KnotsInOrder knots_as_read(const ConstArray1& U, int32_t p) {
    const int64_t n = int64_t{U.len} - p - 2, m = int64_t{U.len} - 1;
    bool nan = false, exact = false;
    bool as_given = n < p || n > INT32_MAX ||
                    !curvecore::knot_vector_valid(n, p, U.data, nan, &exact) || nan;
    if (!as_given && exact) {
        // U[p .. n + 1] ascend: the clamped runs decide.
        as_given = true;
        for (int64_t i = 1; i <= p; ++i)
            as_given &= U.data[i - 1] <= U.data[i] && U.data[m - i] <= U.data[m - i + 1];
    }
    return curvecore::KnotsInOrder(U.data, U.len, as_given);
}

void splcjoin(ConstArray1 Ul, Array1 Pl, ConstArray1 Ur, Array1 Pr, int32_t p, Array1 UK,
              Array1 PK) {
    pz::refuse_overlap({{"UK", UK}, {"PK", PK}}, {{"Ul", Ul}, {"Pl", Pl}, {"Ur", Ur}, {"Pr", Pr}});
    const int64_t nl = Pl.len - 1, ml = Ul.len - 1, nr = Pr.len - 1, mr = Ur.len - 1;
    const int64_t nk = PK.len - 1, mk = UK.len - 1;
    kit_assert(ml == nl + p + 1);
    kit_assert(mr == nr + p + 1);
    kit_assert(nk == nl + nr + 1);
    kit_assert(mk == nk + p + 1);
    require_degree(p);
    // What the copies below read and write, checked also when assertions are off.
    require_length(Ul.len, 1, "Ul");
    require_length(Ur.len, Pr.len + p + 1, "Ur");
    require_length(UK.len, Ul.len + Pr.len, "UK");
    require_length(PK.len, Pl.len + Pr.len, "PK");
    // Each curve's knots as the evaluation reads them (in order, where the knot test accepts
    // them out of exact order), so that the joined curve takes both curves' values.
    const curvecore::KnotsInOrder left = knots_as_read(Ul, p);
    const curvecore::KnotsInOrder right = knots_as_read(Ur, p);
    pz::require_allocated(left, right);
    const double end = Ul.data[ml], start = Ur.data[0];
    const double delta = end == start ? 0.0 : end - start;
    move_values(UK.data, left.data(), ml + 1);
    {
        pz::ReleaseGil unlocked;
        const double* tail = right.data() + p + 1;
        double* out = UK.data + ml + 1;
        for (int64_t i = 0; i <= nr; ++i) out[i] = tail[i] + delta;
    }
    move_values(PK.data, Pl.data, nl + 1);
    move_values(PK.data + nl + 1, Pr.data, nr + 1);
}

/// The control points of the curve cut at x that the p insertions of x into span i (read as
/// a span without copies of x) make: left[t - 1] the t-th of the left side (the left piece's
/// P[i - p + t]) and right[t - 1] the t-th of the right side (the right piece's P[p - t]), t =
/// 1 .. p, by de Boor's triangle on D = P[i - p .. i] (p + 1 doubles, overwritten). For x in
/// the span these are convex combinations of D; for x a little outside they continue the
/// span's polynomial (false when one of them then leaves [lo, hi], the range of the curve's
/// control points: nothing is promised of the results).
bool cut_sides(int p, int i, double x, const double* V, double lo, double hi, double* D,
               double* left, double* right) {
    bool inside = true;
    for (int t = 1; t <= p; ++t) {
        for (int l = p; l >= t; --l) {
            const double a = V[i - p + l], b = V[i + 1 + l - t];
            const double alpha = b == a ? 0.0 : (x - a) / (b - a);
            D[l] = (1.0 - alpha) * D[l - 1] + alpha * D[l];
        }
        left[t - 1] = D[t];
        right[t - 1] = D[p];
        inside &= D[t] >= lo && D[t] <= hi && D[p] >= lo && D[p] <= hi;
    }
    return inside;
}

/// cut_sides, continuing the polynomial of span i to x where that stays in [lo, hi], the
/// range of the control points P (which keeps each piece the curve's own away from the knots
/// within the tolerance of x), else with x taken into the span (convex combinations).
void cut_side(int p, int i, double x, const double* V, const double* P, double lo, double hi,
              double* D, double* left, double* right) {
    std::memcpy(D, P + (i - p), (static_cast<size_t>(p) + 1) * sizeof(double));
    if (cut_sides(p, i, x, V, lo, hi, D, left, right)) return;
    std::memcpy(D, P + (i - p), (static_cast<size_t>(p) + 1) * sizeof(double));
    cut_sides(p, i, curvecore::into_interval(x, V[i], V[i + 1]), V, lo, hi, D, left, right);
}

pz::Ref splcsli(ConstArray1 U, Array1 P, int32_t p, double u, Array1 UK, Array1 PK) {
    pz::refuse_overlap({{"UK", UK}, {"PK", PK}}, {{"U", U}, {"P", P}});
    int n = highest_index(P.len, "P");
    require(U.len == int64_t{n} + p + 2);
    // The knot vector is validated before the span search, which relies on it.
    if (p < 0) check_info(-2);
    if (n < p) check_info(-1);
    if (ValidKnotVector(&n, &p, U.data)) check_info(-3);
    // u strictly inside the domain and not within the tolerance of an end (either piece
    // would have no control point).
    const double lo = U.data[0], hi = U.data[U.len - 1];
    require(lo < u && u < hi && !curvecore::equal(u, lo) && !curvecore::equal(u, hi));
    int k, s;
    find_span_mult(n, p, u, U.data, k, s);
    require(s <= p + 1);
    if (s == p + 1) {  // the curve is already broken at u: the pieces are U and P as they are
        require_length(UK.len, int64_t{n} + p + 2, "UK");
        require_length(PK.len, int64_t{n} + 1, "PK");
        move_values(UK.data, U.data, U.len);
        move_values(PK.data, P.data, P.len);
        return pz::check(Py_BuildValue("(ii)", k - s, n + p - k));
    }
    // The knots within the tolerance of u become the joint, exact copies of u, so that both
    // pieces hold their knots in order and meet at u; copies among the first p + 1 knots stay
    // knots of the left piece, which keeps p + 1 control points.
    const int absorbed = std::min(s, k - p);
    const int r = p - absorbed;
    require_length(UK.len, int64_t{n} + r + p + 3, "UK");
    require_length(PK.len, int64_t{n} + r + 2, "PK");
    const int64_t m = int64_t{n} + p + 1;
    const int nl = k - absorbed, nr = n + p - k;
    const curvecore::KnotsInOrder V(U.data, m + 1);
    Scratch work(3 * (int64_t{p} + 1) + 2 * (int64_t{p} + 1));
    pz::require_allocated(V, work);
    double* D = work.data();
    double* sides = D + (p + 1);  // the left piece's last p and the right piece's first p
    double* spare = sides + 2 * (p + 1);
    // The left piece is the curve on [U[0], u] over the span below the joint's knots, the
    // right piece the curve on [u, U[m]] over the span above them; each continues its span's
    // polynomial across the joint's knots to u. They meet at the curve's value at u.
    const auto [low, high] = std::minmax_element(P.data, P.data + P.len);
    cut_side(p, nl, u, V.data(), P.data, *low, *high, D, sides, spare);
    cut_side(p, k, u, V.data(), P.data, *low, *high, D, spare, sides + (p + 1));
    double joint = 0.0;
    int info = 0;
    CurvePoint(&n, &p, U.data, P.data, &u, &joint, &info);
    check_info(info);
    // Everything is read; the pieces are written (UK and PK share no memory with U and P).
    for (int i = 0; i <= nl; ++i) UK.data[i] = U.data[i];
    for (int i = nl + 1; i <= nl + p + 1; ++i) UK.data[i] = u;
    for (int64_t i = k + 1; i <= m; ++i) UK.data[i - k + nl + p + 1] = U.data[i];
    for (int i = 0; i <= nl - p; ++i) PK.data[i] = P.data[i];
    for (int t = 1; t < p; ++t) PK.data[nl - p + t] = sides[t - 1];
    PK.data[nl] = joint;
    PK.data[nl + 1] = joint;
    for (int t = 1; t < p; ++t) PK.data[nl + 1 + p - t] = sides[p + 1 + t - 1];
    for (int i = k; i <= n; ++i) PK.data[nl + 1 + p + (i - k)] = P.data[i];
    return pz::check(Py_BuildValue("(ii)", nl, nr));
}

constexpr pz::Function<&splcjoin> splcjoin_desc{
    "splcjoin", {"Ul", "Pl", "Ur", "Pr", "p", "UK", "PK"},
    "Joins the right curve (Ur, Pr) behind the left curve (Ul, Pl), both of degree `p`:\n"
    "the right curve is shifted to start where the left one ends and the joint becomes a\n"
    "knot of multiplicity p + 1. `UK` takes len(Pl) + len(Pr) + p + 1 knots and `PK`\n"
    "len(Pl) + len(Pr) control points."};
constexpr pz::Function<&splcsli> splcsli_desc{
    "splcsli", {"U", "P", "p", "u", "UK", "PK"},
    "Cuts the curve at the interior parameter `u` and returns (nl, nr): the left piece is\n"
    "UK[:nl + p + 2], PK[:nl + 1], the right piece UK[nl + 1:nl + nr + p + 3],\n"
    "PK[nl + 1:nl + nr + 2]. `UK` and `PK` need len(U) + p + 1 and len(P) + p + 1 values."};

}  // namespace

PZ_DEFINE_FUNCTION(splcjoin, pz::Face::table, "-");
PZ_DEFINE_FUNCTION(splcsli, pz::Face::table, "-");

}  // namespace curvekit

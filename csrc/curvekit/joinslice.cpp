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

/// The knots U of degree p as the evaluation reads them (check_knots), for knots nothing
/// has validated: those the knot test refuses are read as given.
curvecore::KnotsInOrder unchecked_knots_as_read(const ConstArray1& U, int32_t p) {
    const int64_t n = int64_t{U.len} - p - 2;
    if (n > INT32_MAX) return curvecore::KnotsInOrder(U.data, U.len, true);
    const curvecore::CheckedKnots knots = curvecore::check_knots(static_cast<int>(n), p, U.data);
    return knots.code ? curvecore::KnotsInOrder(U.data, U.len, true) : knots.read();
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
    const curvecore::KnotsInOrder left = unchecked_knots_as_read(Ul, p);
    const curvecore::KnotsInOrder right = unchecked_knots_as_read(Ur, p);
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

pz::Ref splcsli(ConstArray1 U, Array1 P, int32_t p, double u, Array1 UK, Array1 PK) {
    pz::refuse_overlap({{"UK", UK}, {"PK", PK}}, {{"U", U}, {"P", P}});
    int n = highest_index(P.len, "P");
    require(U.len == int64_t{n} + p + 2);
    // The knot vector is validated before the span search, which relies on it; the same pass
    // tells whether the knots are read as given.
    const curvecore::CheckedKnots knots = curvecore::check_knots(n, p, U.data);
    check_info(knots.code);
    // u strictly inside the domain and not within the tolerance of an end (a piece would be
    // shorter than the tolerance, which the knot test refuses).
    const double lo = U.data[0], hi = U.data[U.len - 1];
    require(lo < u && u < hi && !curvecore::equal(u, lo) && !curvecore::equal(u, hi));
    const int64_t m = int64_t{n} + p + 1;
    const curvecore::KnotsInOrder V = knots.read();
    pz::require_allocated(V);
    const double* K = V.data();
    // The cut is made at x, where knot_place puts u: in the span that holds it, among its
    // exact copies, so that both pieces are the curve and meet at its value; a u within
    // rounding of a knot is that knot (where the curve jumps there, the pieces are its two
    // sides), which the pieces end and start at u itself, as asked: no piece keeps a span
    // narrower than rounding. Knots beyond rounding of the cut stay knots of the pieces.
    const auto [k, s, x] = curvecore::knot_place(p, curvecore::find_span(n, p, u, K), u, K,
                                                 static_cast<int>(m));
    // Each piece keeps p + 1 control points and a domain the knot test accepts.
    require(s <= p + 1 && !curvecore::equal(x, hi) &&
            curvecore::between_clamped_ends(n, p, U.data, x));
    // The pieces' knots: the curve's up to the joint, p + 1 copies of u (in place of the copies
    // of x, also where the knots as given hold them out of order), the curve's after it.
    const int nl = k - s, nr = n + p - k;
    const auto write_knots = [&] {
        move_values(UK.data, U.data, nl + 1);
        std::fill_n(UK.data + nl + 1, p + 1, u);
        move_values(UK.data + nl + p + 2, U.data + k + 1, m - k);
    };
    if (s == p + 1) {  // the curve is already broken at x: the pieces are its two sides
        require_length(UK.len, m + 1, "UK");
        require_length(PK.len, int64_t{n} + 1, "PK");
        write_knots();
        move_values(PK.data, P.data, P.len);
        return pz::check(Py_BuildValue("(ii)", nl, nr));
    }
    // x inserted p - s times into span k: the left piece ends with the triangle's left edge,
    // the right piece starts with its right edge, and both share its apex, the point at x.
    const int r = p - s;
    require_length(UK.len, int64_t{n} + r + p + 3, "UK");
    require_length(PK.len, int64_t{n} + r + 2, "PK");
    Scratch work(int64_t{p} + 1);
    pz::require_allocated(work);
    double* R = work.data();
    std::memcpy(R, P.data + (k - p), (static_cast<size_t>(p) - s + 1) * sizeof(double));
    // UK and PK share no memory with U and P: the pieces are written as they are made.
    double* right = PK.data + nl + 1;  // the right piece's points
    curvecore::insert_into_span(p, k, s, r, x, K, R, [&](int64_t j, double first, double last) {
        PK.data[k - p + j] = first;
        right[r - j] = last;
    });
    write_knots();
    move_values(PK.data, P.data, k - p + 1);
    // With r = 0 (x has p copies) the joint is P[nl], the point the curve passes through.
    move_values(right + r, P.data + nl, n - nl + 1);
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
    "PK[nl + 1:nl + nr + 2]. `UK` and `PK` need len(U) + p + 1 and len(P) + p + 1 values.\n"
    "A `u` within rounding of a knot cuts at that knot (where the curve jumps there, the\n"
    "pieces are its two sides); other knots stay knots of the pieces."};

}  // namespace

PZ_DEFINE_FUNCTION(splcjoin, pz::Face::table, "-");
PZ_DEFINE_FUNCTION(splcsli, pz::Face::table, "-");

}  // namespace curvekit

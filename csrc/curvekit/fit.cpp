// Building curves from data: global interpolation (plain, with end slopes, with end
// derivatives of any order) through one banded LAPACK solve, and least-squares approximation
// through the normal equations.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/conditioning.hpp"
#include "core/curvecore.hpp"
#include "core/tolerance.hpp"
#include "kit.hpp"

namespace curvekit {
namespace {

// ---- work arrays ----

/// Product of two non-negative sizes; one too large for memory raises MemoryError.
int64_t product(int64_t a, int64_t b) {
    if (b != 0 && a > INT64_MAX / b) pz::raise_no_memory();
    return a * b;
}

/// A negative work-array size: refused as the array library refuses it.
void require_sizes(bool nonnegative) {
    if (!nonnegative) pz::raise(PyExc_ValueError, "negative dimensions are not allowed");
}

/// Highest index as the 32-bit int of the core and LAPACK.
int to_int(int64_t v, const char* name) {
    if (v > INT32_MAX) pz::raise(PyExc_ValueError, "'%s' is too long", name);
    return static_cast<int>(v);
}

[[noreturn]] void lapack_failed(const char* routine, int info) {
    pz::raise(PyExc_Exception, "'%s' LAPACK function failed with 'info' value: %d", routine, info);
}

// ---- the banded collocation system ----

/// Square system of order n + 1 in LAPACK band storage with kl = ku = p - 1 and
/// ldab = 3p - 2 rows, column-major: A[r][c] lives at AB[kl + ku + r - c][c]; the first kl
/// rows are the factorisation's workspace.
struct Band {
    int n, p, kl, ldab;
    double* AB;

    void set(int64_t r, int64_t c, double v) const { AB[c * ldab + 2 * int64_t{kl} + r - c] = v; }
};

/// Where an interior parameter cannot give its collocation row.
struct Misfit {
    int64_t index = -1;  // into xp; -1 when every row was filled
    bool outside_domain = false;
};

/// Span of u for parameters met in ascending order: counts the knots among the next four
/// after the previous span that u has passed (exact comparisons, no branches), then keeps that
/// span where it holds u beyond rounding below its upper knot (inside_span), or anywhere with
/// `exact` (no basis function jumps at an interior knot). Anything else goes to the full
/// search. Either is the span evaluation_span takes to the row's.
inline int next_span(int n, int p, double u, const double* U, int hint, bool exact) {
    int k = hint;
    if (int64_t{hint} + 4 <= n) {
        const double* V = U + hint;
        k += (V[1] <= u) + (V[2] <= u) + (V[3] <= u) + (V[4] <= u);
    } else {
        while (k < n && U[k + 1] <= u) ++k;
    }
    if (exact ? U[k] <= u && u < U[k + 1] : curvecore::inside_span(u, U, k)) return k;
    return curvecore::find_span_fast(n, p, u, U);
}

/// Rows i + offset, i = 1 .. last, with the p + 1 basis functions that do not vanish at
/// xp[i]. A parameter outside [U[p], U[n + 1]], or whose span s puts the row r outside the
/// band (r + 1 <= s <= r + p - 1), stops the fill and is reported.
Misfit fill_interior(const Band& b, const double* xp, int64_t last, int64_t offset,
                     const double* U, double* left, double* right, double* M) {
    const int n = b.n, p = b.p;
    const double lo = U[p], hi = U[n + 1];
    int span = p;
    // Where no basis function jumps at an interior knot, the span that holds u is the row's.
    const bool exact = curvecore::jumps_nowhere(n, p, U, p, nullptr);
    for (int64_t i = 1; i <= last; ++i) {
        const double u = xp[i];
        if (!(u >= lo && u <= hi)) return Misfit{i, true};
        span = curvecore::evaluation_span(p, next_span(n, p, u, U, span, exact), u, 0, U);
        const int64_t r = i + offset;
        if (span < r + 1 || span > r + p - 1) return Misfit{i, false};
        curvecore::basis_funs(span, u, p, U, left, right, M);
        for (int j = 0; j <= p; ++j) b.set(r, span - p + j, M[j]);
    }
    return Misfit{};
}

void raise_misfit(const Misfit& f) {
    if (f.outside_domain)
        pz::raise(PyExc_ValueError, "'xp[%lld]' lies outside the domain [U[p], U[n + 1]]",
                  static_cast<long long>(f.index));
    pz::raise(PyExc_ValueError,
              "'xp[%lld]' puts its row outside the band of the system: 'U' does not suit 'xp'",
              static_cast<long long>(f.index));
}

/// Checks shared by the three interpolations once their assertions have run: a degree of
/// at least 2, at least `least` data points, fp and P long enough, and n + p + 2 knots.
void require_interpolation(Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P, int64_t least,
                           int64_t N) {
    if (p < 2) pz::raise(PyExc_ValueError, "'p' must be greater than 1");
    if (xp.len < least)
        pz::raise(PyExc_ValueError, "'xp' must hold at least %lld points, not %zd",
                  static_cast<long long>(least), xp.len);
    require_length(fp.len, xp.len, "fp");
    require_length(P.len, N, "P");
    require_length(U.len, N + p + 1, "U");
}

/// The first span [U[p], U[p + 1]] and the last span [U[n], U[n + 1]] of the knots as the fits
/// read them (in order) have positive length: no end run holds more than p + 1 knots. Exact
/// comparisons: a span of any positive length holds its data.
bool end_spans_open(const double* u, int n, int32_t p) {
    const auto knot = [&](int64_t i) {
        return curvecore::knot_as_read(u, int64_t{n} + p + 2, false, i);
    };
    return knot(p) < knot(p + 1) && knot(n) < knot(n + 1);
}

/// U must be a valid knot vector of degree p for n + 1 control points, clamped at the data's
/// ends: its first and last knots equal to xp[0] and the last parameter (within the knot
/// tolerance), and no more than p + 1 knots at either end. The end rows and fixed end points
/// assume it; a longer end run leaves an end span of zero length (0/0 in the end derivatives,
/// a curve that does not start at P[0]). Refused with ValueError before anything is written.
void require_fit_knots(const Array1& U, int n, int32_t p, double first, double last) {
    using curvecore::equal;
    const double* u = U.data;
    const int64_t m = int64_t{n} + p + 1;
    // A NaN knot passes the knot test; here it would make every control point NaN.
    bool nan = false;
    if (!curvecore::knot_vector_valid(n, p, u, nan) || nan)
        pz::raise(PyExc_ValueError, "'U' is not a valid knot vector of degree %d", p);
    if (!equal(u[0], first) || !equal(u[m], last) || !end_spans_open(u, n, p))
        pz::raise(PyExc_ValueError,
                  "'U' must be clamped at xp[0] and xp[-1]: p + 1 knots equal to each (within "
                  "the knot tolerance)");
}

/// Rows 3p - 2 of the band storage as LAPACK's int (the storage itself could not be had).
int band_rows(int32_t p) {
    if (3 * int64_t{p} - 2 > INT32_MAX) pz::raise_no_memory();
    return 3 * p - 2;
}

/// The knots read in order, basis-function scratch and the band system of one interpolation
/// call.
struct Collocation {
    curvecore::KnotsInOrder knots;
    Scratch left, right, M, AB, rows;
    ScratchOf<int> ipiv, perm;
    Band band;

    Collocation(int n, int p, const double* U)
        : knots(U, int64_t{n} + p + 2),
          left(int64_t{p} + 1),
          right(int64_t{p} + 1),
          M(int64_t{p} + 1),
          AB(product(3 * int64_t{p} - 2, int64_t{n} + 1), true),
          rows(int64_t{n} + 1, true),
          ipiv(int64_t{n} + 1),
          perm(int64_t{n} + 1),
          band{n, p, p - 1, band_rows(p), AB.data()} {
        pz::require_allocated(knots, left, right, M, AB, rows, ipiv, perm);
    }

    /// Factorises and solves in place: `rhs` writes b into P[0 .. n], which holds the solution
    /// on return, or b again with a positive code when the system is singular in floating
    /// point: LAPACK's exact zero pivot, a pivot that vanishes within rounding against its
    /// row's largest entry (the code names it), or a solution that its data cannot bound,
    /// whose own rounding would make the curve miss them (the code names the smallest pivot
    /// against its row). Both tests read what the solve leaves and change no result they pass.
    template <class Rhs>
    int solve(double* P, Rhs rhs) {
        int N = band.n + 1, kl = band.kl, ku = band.kl, nrhs = 1, ldab = band.ldab, ldb = N;
        const int64_t diag = 2 * int64_t{kl};
        // The largest entry of each row, and the data's scale: the largest datum over it.
        double* row = rows.data();
        for (int64_t c = 0; c < N; ++c) {
            const double* col = band.AB + c * ldab + diag - c;
            const int64_t lo = c - ku > 0 ? c - ku : 0, hi = c + kl < N - 1 ? c + kl : N - 1;
            for (int64_t r = lo; r <= hi; ++r) row[r] = std::fmax(row[r], std::fabs(col[r]));
        }
        rhs();
        double scale = 0.0;
        bool finite = true;
        for (int64_t r = 0; r < N; ++r) {
            finite &= std::isfinite(P[r]);
            if (row[r] > 0.0) scale = std::fmax(scale, std::fabs(P[r]) / row[r]);
        }
        int info = 0;
        g_dgbsv(&N, &kl, &ku, &nrhs, band.AB, &ldab, ipiv.data(), P, &ldb, &info);
        if (info != 0) return info;
        // Row perm[k] of A became row k of the factor U.
        int* from = perm.data();
        for (int k = 0; k < N; ++k) from[k] = k;
        int weakest = 0;
        double least = INFINITY;
        for (int k = 0; k < N; ++k) {
            const int swap = ipiv[k] - 1;
            const int r = from[swap];
            from[swap] = from[k];
            from[k] = r;
            const double pivot = band.AB[int64_t{k} * ldab + diag];
            if (curvecore::negligible_pivot(pivot, row[r], band.p + 1)) {
                info = k + 1;
                break;
            }
            const double rel = std::fabs(pivot) / row[r];
            if (rel < least) least = rel, weakest = k;
        }
        if (info == 0) {
            double largest = 0.0;
            for (int64_t r = 0; r < N; ++r)
                largest = std::fmax(largest, std::isnan(P[r]) ? INFINITY : std::fabs(P[r]));
            if (curvecore::amplifies_rounding(largest, finite ? scale : INFINITY))
                info = weakest + 1;
        }
        if (info != 0) rhs();
        return info;
    }
};

void copy(double* to, const double* from, int64_t count) {
    if (count > 0) std::memmove(to, from, static_cast<size_t>(count) * sizeof(double));
}

// ---- interpolation ----

void gcsplint(Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P) {
    pz::refuse_overlap({{"P", P}}, {{"xp", xp}, {"fp", fp}, {"U", U}});
    require_sizes(int64_t{p} + 1 >= 0 && 3 * int64_t{p} - 2 >= 0);
    kit_assert(fp.len == xp.len, "xp and fp must have same dimension");
    kit_assert(P.len == fp.len, "P dimension must be: len(xp)");
    kit_assert(p > 1, "p must be greater than 1");
    require_interpolation(xp, fp, p, U, P, int64_t{p} + 1, xp.len);
    const int n = to_int(xp.len, "xp") - 1;
    require_fit_knots(U, n, p, xp.data[0], xp.data[n]);

    Collocation sys(n, p, U.data);
    Misfit misfit;
    int info = 0;
    {
        pz::ReleaseGilForLibrary nogil;
        sys.band.set(0, 0, 1.0);
        sys.band.set(n, n, 1.0);
        misfit = fill_interior(sys.band, xp.data, n - 1, 0, sys.knots.data(), sys.left.data(),
                               sys.right.data(), sys.M.data());
        if (misfit.index < 0)
            info = sys.solve(P.data, [&] { copy(P.data, fp.data, int64_t{n} + 1); });
    }
    if (misfit.index >= 0) raise_misfit(misfit);
    if (info != 0) lapack_failed("dgbsv", info);
}

void gdsplint(Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P, const DyOpt* dy) {
    pz::refuse_overlap({{"P", P}}, {{"xp", xp}, {"fp", fp}, {"U", U}});
    const double dy0 = dy && dy->count > 0 ? dy->dy[0] : 0.0;
    const double dy1 = dy && dy->count > 0 ? dy->dy[1] : 0.0;
    require_sizes(int64_t{p} + 1 >= 0 && 3 * int64_t{p} - 2 >= 0);
    kit_assert(fp.len == xp.len, "xp and fp must have same dimension");
    kit_assert(P.len == xp.len + 2, "P dimension must be: len(xp) + 2");
    kit_assert(p > 1, "p must be greater than 1");
    // At least two points, and at least p + 1 control points.
    const int64_t least = int64_t{p} - 1 > 2 ? int64_t{p} - 1 : 2;
    require_interpolation(xp, fp, p, U, P, least, xp.len + 2);
    const int n = to_int(xp.len + 2, "xp") - 1;
    const int m = n - 1;
    require_fit_knots(U, n, p, xp.data[0], xp.data[m - 1]);

    Collocation sys(n, p, U.data);
    Misfit misfit;
    int info = 0;
    {
        pz::ReleaseGilForLibrary nogil;
        const Band& b = sys.band;
        b.set(0, 0, 1.0);
        b.set(1, 0, -1.0);
        b.set(1, 1, 1.0);
        b.set(m, m, -1.0);
        b.set(m, m + 1, 1.0);
        b.set(m + 1, m + 1, 1.0);
        misfit = fill_interior(b, xp.data, m - 2, 1, sys.knots.data(), sys.left.data(),
                               sys.right.data(), sys.M.data());
        if (misfit.index < 0) {
            // The end-slope rows: P[1] - P[0] and P[n] - P[n - 1] of a clamped curve with
            // the given slopes (U[n] is the knot where the last span's support begins).
            const double x0 = xp.data[0], xl = xp.data[m - 1];
            const double f0 = fp.data[0], fl = fp.data[m - 1];
            info = sys.solve(P.data, [&] {
                copy(P.data + 2, fp.data + 1, int64_t{m} - 2);
                P.data[0] = f0;
                P.data[1] = (sys.knots.data()[p + 1] - x0) * dy0 / static_cast<double>(p);
                P.data[m] = (xl - sys.knots.data()[n]) * dy1 / static_cast<double>(p);
                P.data[m + 1] = fl;
            });
        }
    }
    if (misfit.index >= 0) raise_misfit(misfit);
    if (info != 0) lapack_failed("dgbsv", info);
}

void gadsplint(Array1 xp, Array1 fp, int32_t p, Array1 Ds, Array1 De, Array1 U, Array1 P) {
    pz::refuse_overlap({{"P", P}}, {{"xp", xp}, {"fp", fp}, {"Ds", Ds}, {"De", De}, {"U", U}});
    const int64_t m = xp.len, k = Ds.len, l = De.len, d = k > l ? k : l;
    const int64_t N = m + k + l;
    require_sizes(int64_t{p} + 1 >= 0 && 3 * int64_t{p} - 2 >= 0);
    kit_assert(fp.len == xp.len, "xp and fp must have same dimension");
    kit_assert(P.len == N, "P dimension must be: len(xp) + len(Ds) + len(De)");
    kit_assert(p > 1, "p must be greater than 1");
    kit_assert(d < p, "the maximum constrained derivative must be less than 'p'");
    // The basis-function derivatives are made for orders below p.
    if (p >= 2 && d >= p)
        pz::raise(PyExc_ValueError, "'%s' must hold fewer than p = %d derivatives",
                  k >= l ? "Ds" : "De", p);
    // At least two points, and at least p + 1 control points.
    const int64_t least = int64_t{p} + 1 - k - l > 2 ? int64_t{p} + 1 - k - l : 2;
    require_interpolation(xp, fp, p, U, P, least, N);
    const int n = to_int(N, "P") - 1;
    const int w = p + 1;
    require_fit_knots(U, n, p, xp.data[0], xp.data[m - 1]);

    Collocation sys(n, p, U.data);
    Scratch ndu(product(w, w)), a(2 * int64_t{w}), nders(product(d + 1, w));
    pz::require_allocated(ndu, a, nders);
    Misfit misfit;
    int info = 0;
    {
        pz::ReleaseGilForLibrary nogil;
        const Band& b = sys.band;
        double* left = sys.left.data();
        double* right = sys.right.data();
        b.set(0, 0, 1.0);
        b.set(n, n, 1.0);
        // Derivatives of orders 1 .. k at the start: only basis functions 0 .. r have a
        // nonzero derivative of order r at a clamped start.
        if (k > 0) {
            curvecore::ders_basis_funs(p, xp.data[0], p, static_cast<int>(k), sys.knots.data(),
                                       ndu.data(), a.data(), left, right, nders.data());
            for (int64_t r = 1; r <= k; ++r)
                for (int64_t j = 0; j <= r; ++j) b.set(r, j, nders[r * w + j]);
        }
        misfit = fill_interior(b, xp.data, m - 2, k, sys.knots.data(), left, right, sys.M.data());
        if (misfit.index < 0) {
            // Derivatives of orders 1 .. l at the end, rows n - 1 (order 1) down to n - l.
            if (l > 0) {
                curvecore::ders_basis_funs(n, xp.data[m - 1], p, static_cast<int>(l),
                                           sys.knots.data(), ndu.data(), a.data(), left, right,
                                           nders.data());
                for (int64_t r = 1; r <= l; ++r)
                    for (int64_t c = 0; c <= r; ++c) b.set(n - r, n - c, nders[r * w + p - c]);
            }
            // Right-hand side: values, then Ds after the first and De reversed before the last.
            info = sys.solve(P.data, [&] {
                P.data[0] = fp.data[0];
                copy(P.data + 1, Ds.data, k);
                copy(P.data + k + 1, fp.data + 1, m - 2);
                for (int64_t q = 0; q < l; ++q) P.data[k + m - 1 + q] = De.data[l - 1 - q];
                P.data[n] = fp.data[m - 1];
            });
        }
    }
    if (misfit.index >= 0) raise_misfit(misfit);
    if (info != 0) lapack_failed("dgbsv", info);
}

// ---- least-squares approximation ----

/// Nonzero values N_i(u) of the unknown control points' basis functions at one data point,
/// as column c = i - first of the normal system.
struct SparseRow {
    int* col;
    double* val;
    int count = 0;
};

/// P[0] = fp[0] and P[n] = fp[m] are fixed, and with end slopes also P[1] and P[n - 1]; the
/// other control points solve (A^T A) X = A^T R, A the values at the interior data points of
/// the basis functions of the unknown points and R the data less the fixed points' share.
/// A row of A holds at most p + 1 nonzero values, so A^T A and A^T R are summed row by row
/// from those alone (each entry of A^T R over the data points in ascending order) instead
/// of from the whole K x N matrix.
void approximate(Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P, const DyOpt* dy,
                 bool slopes) {
    pz::refuse_overlap({{"P", P}}, {{"xp", xp}, {"fp", fp}, {"U", U}});
    const int64_t m = xp.len - 1, n = P.len - 1, K = m - 1;
    const int64_t first = slopes ? 2 : 1;   // index of the first unknown control point
    const int64_t N = slopes ? n - 3 : n - 1;
    require_sizes(int64_t{p} + 1 >= 0 && K >= 0 && N >= 0);
    kit_assert(fp.len == xp.len, "xp and fp must have same dimension");
    kit_assert(p >= 1, "p must be greater than or equal to 1");
    kit_assert(n >= p, "n must be greater than or equal to p");
    kit_assert(n < m,
               "the number of points to be approximated must be greater than the number of "
               "control points");
    if (p < 1) pz::raise(PyExc_ValueError, "'p' must be greater than or equal to 1");
    require_length(fp.len, xp.len, "fp");
    require_length(U.len, n + p + 2, "U");
    to_int(m, "xp");
    const int nn = to_int(n, "P");
    const int mU = to_int(U.len - 1, "U");
    require_fit_knots(U, nn, p, xp.data[0], xp.data[m]);
    const double dy0 = dy && dy->count > 0 ? dy->dy[0] : 0.0;
    const double dy1 = dy && dy->count > 0 ? dy->dy[1] : 0.0;

    Scratch scratch(int64_t{p} + 1), right(int64_t{p} + 1), M(int64_t{p} + 1);
    Scratch rhs(N, true), ATA(product(N, N), true), vals(N);
    ScratchOf<int> ipiv(N), cols(N);
    // The knots read in order once, as the evaluation reads them.
    const curvecore::KnotsInOrder knots(U.data, int64_t{mU} + 1);
    pz::require_allocated(knots, scratch, right, M, rhs, ATA, vals, ipiv, cols);
    int info = 0;
    {
        pz::ReleaseGilForLibrary nogil;
        const double* x = xp.data;
        const double* f = fp.data;
        double* Nj = scratch.data();
        const double* Uo = knots.data();
        auto basis = [&](int64_t i, double u) {
            return curvecore::one_basis_fun(p, mU, Uo, static_cast<int>(i), u, Nj);
        };
        const double f0 = f[0], fm = f[m];
        const double pd = static_cast<double>(p);
        // The fixed points next to the ends give the end slopes of a clamped curve; the
        // residuals subtract their share, so that data a spline with those slopes fits
        // are reproduced.
        const double P1 = slopes ? (Uo[p + 1] - x[0]) * dy0 / pd + f0 : 0.0;
        const double Pn1 = slopes ? fm - (x[m] - Uo[n]) * dy1 / pd : 0.0;

        // Inside the domain the nonzero values are the p + 1 basis functions of the
        // parameter's span (the knots, valid and free of NaN, read in order ascend); anywhere
        // else each unknown's value is computed alone.
        const double lo = Uo[p], hi = Uo[n + 1];
        curvecore::SpanLocator spans(nn, p, Uo, K);
        spans.hold_exactly_where_nothing_jumps(p, nullptr);
        SparseRow row{cols.data(), vals.data()};
        auto nonzeros = [&](double u) {
            row.count = 0;
            auto add = [&](int64_t i, double v) {
                if (v != 0.0 && i >= first && i < first + N) {
                    row.col[row.count] = static_cast<int>(i - first);
                    row.val[row.count++] = v;
                }
            };
            if (u >= lo && !curvecore::reached(u, hi)) {
                const int s = curvecore::evaluation_span(p, spans.find(u), u, 0, Uo);
                if (Uo[s] < Uo[s + 1]) {
                    curvecore::basis_funs(s, u, p, Uo, Nj, right.data(), M.data());
                    for (int j = 0; j <= p; ++j) add(s - p + j, M[j]);
                    return;
                }
            }
            for (int64_t i = first; i < first + N; ++i) add(i, basis(i, u));
        };

        double* G = ATA.data();
        double* b = rhs.data();
        for (int64_t j = 1; N > 0 && j < m; ++j) {
            const double u = x[j];
            double r = f[j] - f0 * basis(0, u);
            if (slopes) {
                r -= P1 * basis(1, u);
                r -= Pn1 * basis(n - 1, u);
            }
            r -= fm * basis(n, u);
            nonzeros(u);
            for (int a = 0; a < row.count; ++a) {
                const int64_t ca = row.col[a];
                const double va = row.val[a];
                b[ca] += r * va;
                double* column = G + ca * N;
                for (int c = 0; c < row.count; ++c) column[row.col[c]] += va * row.val[c];
            }
        }
        // The solution is written only now that every input has been read.
        P.data[0] = f0;
        P.data[n] = fm;
        if (slopes) {
            P.data[1] = P1;
            P.data[n - 1] = Pn1;
        }
        copy(P.data + first, b, N);
        // With no unknown control point the fixed ones are the whole result.
        if (N > 0) {
            int Ni = static_cast<int>(N), nrhs = 1;
            g_dgesv(&Ni, &nrhs, G, &Ni, ipiv.data(), P.data + first, &Ni, &info);
        }
    }
    if (info != 0) lapack_failed("dgesv", info);
}

void gcsplapp(Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P) {
    approximate(xp, fp, p, U, P, nullptr, false);
}

void gdsplapp(Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P, const DyOpt* dy) {
    approximate(xp, fp, p, U, P, dy, true);
}

constexpr pz::Function<&gcsplint> gcsplint_desc{
    "gcsplint", {"xp", "fp", "p", "U", "P"},
    "Global interpolation: writes into `P` (len(xp) values) the control points of the\n"
    "degree-p spline on the knots `U` (len(xp) + p + 1 values, clamped at xp[0] and\n"
    "xp[-1]) that takes fp[i] at xp[i]. Needs p >= 2 and len(xp) > p; every interior\n"
    "parameter must lie in the domain and within the band of the system (as with the\n"
    "averaging knot vector), else ValueError. A system singular in floating point (a\n"
    "pivot lost in rounding, or a solution so large against its data that its rounding\n"
    "misses them) raises Exception and leaves the right-hand side fp in `P`."};
constexpr pz::Function<&gdsplint> gdsplint_desc{
    "gdsplint", {"xp", "fp", "p", "U", "P", "dy=(0.0, 0.0)"},
    "Interpolation with the first derivatives dy[0] at xp[0] and dy[1] at xp[-1]: writes\n"
    "len(xp) + 2 control points into `P` on the len(xp) + p + 3 knots `U` (clamped at\n"
    "xp[0] and xp[-1]). Needs p >= 2 and at least two points; a system singular in\n"
    "floating point raises Exception and leaves the right-hand side in `P`."};
constexpr pz::Function<&gadsplint> gadsplint_desc{
    "gadsplint", {"xp", "fp", "p", "Ds", "De", "U", "P"},
    "Interpolation with the derivatives of orders 1 .. len(Ds) at xp[0] (Ds[r - 1] of\n"
    "order r) and 1 .. len(De) at xp[-1]: writes len(xp) + len(Ds) + len(De) control\n"
    "points into `P` on len(P) + p + 1 knots `U` (clamped at xp[0] and xp[-1]).\n"
    "Derivative orders must stay below p. A system singular in floating point raises\n"
    "Exception and leaves the right-hand side in `P`."};
constexpr pz::Function<&gcsplapp> gcsplapp_desc{
    "gcsplapp", {"xp", "fp", "p", "U", "P"},
    "Least-squares approximation of the data by len(P) control points on the knots `U`\n"
    "(len(P) + p + 1 values, clamped at xp[0] and xp[-1]): P[0] = fp[0] and\n"
    "P[-1] = fp[-1]; the others minimise the squared deviations at the interior data\n"
    "points. A singular normal matrix raises Exception."};
constexpr pz::Function<&gdsplapp> gdsplapp_desc{
    "gdsplapp", {"xp", "fp", "p", "U", "P", "dy=(0.0, 0.0)"},
    "As gcsplapp, with P[1] and P[-2] also fixed so that the curve has the slopes dy[0]\n"
    "at xp[0] and dy[1] at xp[-1]."};

}  // namespace

PZ_DEFINE_FUNCTION(gcsplint, pz::Face::table, "-");
PZ_DEFINE_FUNCTION(gdsplint, pz::Face::table, "-");
PZ_DEFINE_FUNCTION(gadsplint, pz::Face::table, "-");
PZ_DEFINE_FUNCTION(gcsplapp, pz::Face::table, "-");
PZ_DEFINE_FUNCTION(gdsplapp, pz::Face::table, "-");

}  // namespace curvekit

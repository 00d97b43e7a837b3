// Curve points and derivatives, derivative and antiderivative control points.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "curvecore.hpp"
#include "basis.hpp"
#include "pack.hpp"
#include "scratch.hpp"

using namespace curvecore;

namespace {

template <int K>
using Degree = std::integral_constant<int, K>;

/// Calls f with the degree as a compile-time constant for the common low degrees, so the
/// kernels unroll, and as a plain int otherwise.
template <class F>
void with_degree(int p, F&& f) {
    switch (p) {
        case 0: f(Degree<0>{}); break;
        case 1: f(Degree<1>{}); break;
        case 2: f(Degree<2>{}); break;
        case 3: f(Degree<3>{}); break;
        case 4: f(Degree<4>{}); break;
        case 5: f(Degree<5>{}); break;
        default: f(p); break;
    }
}

/// Calls f(N, left, right) with three rows of p + 1 doubles: arrays of its own for a degree
/// known at compile time, which the compiler keeps in registers, otherwise the block `work`
/// of 3 (p + 1) doubles.
template <class Deg, class F>
void with_rows(Deg p, double* work, F&& f) {
    if constexpr (std::is_integral_v<Deg>) {
        f(work, work + p + 1, work + 2 * (p + 1));
    } else {
        double N[Deg::value + 1], left[Deg::value + 1], right[Deg::value + 1];
        f(N, left, right);
    }
}

/// Asks the cache for the knots and control points of the span where the search will look
/// for the parameter u, still to come: on a long curve the parameters far apart would
/// otherwise wait for memory one after the other.
inline void prefetch(const SpanLocator& spans, double u, const double* U, const double* P,
                     int p) {
    const int k = spans.ahead(u);
    __builtin_prefetch(U + k);
    __builtin_prefetch(P + (k - p));
}

/// Value at u of the degree-p curve on the span whose knots are knot(1 - p) .. knot(p) and
/// control points cpt(0) .. cpt(p), with N, left, right of p + 1 numbers each, by the plain
/// scheme. T is a double or a Pack.
template <class T, class Deg, class Knot, class Cpt>
inline T curve_value(Deg p, T u, Knot&& knot, Cpt&& cpt, T* N, T* left, T* right) {
    basis_row(p, u, knot, left, right, N);
    T c(0.0);
    for (int j = 0; j <= p; ++j) c = c + cpt(j) * N[j];
    return c;
}

/// Value at u of the curve on span `span` whose p + 1 control points are Ps[0 .. p], with N,
/// left, right of p + 1 doubles each, under the rule of the basis functions (under_span_rule):
/// a convex combination of Ps.
template <class Deg>
inline double span_value(int span, double u, Deg p, const double* U, const double* Ps, double* N,
                         double* left, double* right) {
    double c = 0.0;
    under_span_rule(u, p, SpanKnots{U + span}, [&](auto widths, double x, auto&& knot) {
        basis_row<decltype(widths)::value>(p, x, knot, left, right, N);
        for (int j = 0; j <= p; ++j) c = c + Ps[j] * N[j];
    });
    return c;
}

/// Value at u of the curve, placed by the span search in span `span`, with N, left, right of
/// p + 1 doubles each: in the span that evaluation_span gives for the value.
template <class Deg>
inline double value_at(int span, double u, Deg p, const double* U, const double* P, double* N,
                       double* left, double* right) {
    span = evaluation_span(static_cast<int>(p), span, u, 0, U, CurveKnots{static_cast<int>(p), P});
    return span_value(span, u, p, U, P + (span - static_cast<int>(p)), N, left, right);
}

/// Control points of one span that a pack of parameters' differences may hold (degrees up to
/// 7).
constexpr int kPackWidth = 8;

/// Hands each parameter's evaluation to one(j, span).
template <class One>
struct OneByOne {
    One& one;
    void operator()(int64_t j, int span) { one(j, span); }
    void single(int64_t j, int span) { one(j, span); }
    void finish() {}
    void drop() {}
};

/// How an evaluation takes its parameters: kLanes at a time in packs (on knots in exact order),
/// or one at a time.
enum class Packs { packs, none };

/// Hands the parameters' evaluations kLanes at a time to many(deg, js, spans), where deg is
/// the degree, known at compile time, and those left over, or of a pack that many refuses
/// (false: a span too narrow for the plain scheme), to one(j, span).
template <class Deg, class One, class Many>
struct InPacks {
    One& one;
    Many& many;
    int64_t js[kLanes] = {};
    int spans[kLanes] = {};
    int held = 0;
    void operator()(int64_t j, int span) {
        js[held] = j;
        spans[held] = span;
        if (++held == kLanes) {
            if (!many(Deg{}, js, spans)) [[unlikely]] finish();
            held = 0;
        }
    }
    void single(int64_t j, int span) { one(j, span); }
    void finish() {
        for (int i = 0; i < held; ++i) one(js[i], spans[i]);
        held = 0;
    }
    /// Forgets the parameters held, to be evaluated anew.
    void drop() { held = 0; }
};

/// Calls run(evaluator) with an evaluator that takes the parameters kLanes at a time, in
/// `packs`, when the degree is known at compile time, else one at a time.
template <class Deg, class One, class Many, class Run>
inline void with_evaluator(Deg, Packs packs, One& one, Many& many, Run&& run) {
    if constexpr (!std::is_integral_v<Deg>) {
        if (packs == Packs::packs) return run(InPacks<Deg, One, Many>{one, many});
    }
    (void)packs;
    (void)many;
    run(OneByOne<One>{one});
}

/// The values at the parameters C[js[i]] of the degree-K curves on the spans ss[i] (i <
/// kLanes), whose control points are cpt(0) .. cpt(K) (a Pack each), into out[js[i]], by the
/// plain scheme, on knots in exact order. A pack that under_span_rule would not take through
/// the plain scheme as it stands (a parameter outside its span, a span narrower than
/// kNarrowSpan, a clamped end) is refused (false), nothing written, for the caller to evaluate
/// its parameters one at a time; a parameter inside its span keeps it under evaluation_span.
/// The test leaves the parameters as they are, off the chain of divisions that bounds the
/// evaluation's speed.
template <int K, class Cpt>
inline bool pack_values(Degree<K> d, const double* U, const double* C, const int64_t* js,
                        const int* ss, Cpt&& cpt, double* out) {
    Pack N[K + 1], left[K + 1], right[K + 1];
    const double* Us[kLanes];
    for (int i = 0; i < kLanes; ++i) Us[i] = U + ss[i];
    const auto knot = [&](int o) { return Pack::gather([&](int i) { return Us[i][o]; }); };
    const Pack u = Pack::gather([&](int i) { return C[js[i]]; });
    if (!all_inside_wide(u, knot(0), knot(1))) [[unlikely]] return false;
    // Only a lane at an end of its span can be at a clamped end.
    if (any_at_an_end(u, knot(0), knot(1))) [[unlikely]] {
        bool clamped = false;
        for (int i = 0; i < kLanes; ++i)
            clamped |= at_clamped_end(C[js[i]], Us[i][0], Us[i][1], Us[i][1 - K], Us[i][K]);
        if (clamped) return false;
    }
    const Pack c = curve_value(d, u, knot, cpt, N, left, right);
    c.scatter([&](int i, double x) { out[js[i]] = x; });
    return true;
}

/// Smallest and largest of C[0 .. np] into lo_out, hi_out; false unless all_in_domain.
bool domain_range(const double* C, int64_t np, double lo, double hi, double& lo_out,
                  double& hi_out) {
    bool ok = true;
    double a = C[0], b = C[0];
    for (int64_t j = 0; j <= np; ++j) {
        const double u = C[j];
        ok &= in_domain(u, lo, hi);
        a = u < a ? u : a;
        b = u > b ? u : b;
    }
    lo_out = a;
    hi_out = b;
    return ok;
}

/// A SpanLocator may build its table of cells only when given at least one lookup per this
/// many cells: building it costs per cell about what a binary search costs per lookup (a third
/// to a half on knot vectors the cache holds, less on longer ones), so with far fewer lookups
/// than cells it cannot pay for itself.
constexpr int64_t kCellsPerLookup = 4;

/// The number of lookups to announce to a SpanLocator: all of them, or 0 (no table) when they
/// are too few for the table of n - p + 1 cells.
int64_t locator_count(int64_t lookups, int n, int p) {
    return lookups * kCellsPerLookup >= int64_t{n} - p + 1 ? lookups : 0;
}

/// The derivative's differences, the one kernel of every derivative: order k of the curve is
/// the degree p - k curve on U[k .. m - k] whose control points are the k-th differences of
/// P. Turns from[0 .. count], differences of order `order` - 1 of consecutive control points
/// (knot(o) the knot at offset o from the first one's), into those of order `order`:
///     to[i] = (p - order + 1) (from[i + 1] - from[i]) / (knot(i + p + 1) - knot(i + order)),
/// under zero_where_narrow.
/// `to` may be `from` (in place: each difference reads only the points at and after its own).
/// T is a double, or a Pack whose lanes are rows of their own. Doubles go kLanes at a time in
/// a Pack, lane by lane the arithmetic of one double: the divisions overlap.
template <class T, class Knot>
inline void difference_row(const T* from, T* to, int64_t count, int p, int order, Knot&& knot) {
    const double f = static_cast<double>(p - order + 1);
    const auto difference = [f](auto d0, auto d1, auto hi, auto lo) {
        const auto den = hi - lo;
        return zero_where_narrow(den, decltype(den)(f) * (d1 - d0) / den);
    };
    int64_t i = 0;
    if constexpr (std::is_same_v<T, double>) {
        for (; i + kLanes <= count; i += kLanes) {
            const auto lanes = [&](auto&& at) {
                return Pack::gather([&](int l) { return at(i + l); });
            };
            const Pack d = difference(lanes([&](int64_t j) { return from[j]; }),
                                      lanes([&](int64_t j) { return from[j + 1]; }),
                                      lanes([&](int64_t j) { return knot(j + p + 1); }),
                                      lanes([&](int64_t j) { return knot(j + order); }));
            d.scatter([&](int l, double x) { to[i + l] = x; });
        }
    }
    for (; i < count; ++i)
        to[i] = difference(from[i], from[i + 1], knot(i + p + 1), knot(i + order));
}

/// difference_row in place over the knots of U from U[first] on.
inline void difference_pass(double* D, int64_t first, int64_t count, int p, int order,
                            const double* U) {
    difference_row(D, D, count, p, order, [&](int64_t o) { return U[first + o]; });
}

/// The knots of a curve (CurveKnots for the value) whose whole control points are `curve`:
/// a derivative order takes one value on both sides of a knot where its limits from below and
/// from above differ by no more than the rounding of the order's control points there, as they
/// do where a curve cut in two is joined again or a knot is inserted: there it does not jump.
struct CurveSides : CurveKnots {
    const double* curve;

    /// Order r's limits at the knot U[a] (copies U[a .. e]) from the span a - 1 below and the
    /// span e above agree. False where the work space could not be had (it jumps, as before).
    bool agree(const double* U, int a, int e, int r) const {
        const int64_t w = int64_t{p} + 1;
        Scratch work(4 * w);
        if (!work.ok()) return false;
        double* D = work.data();
        const auto limit = [&](int s, double& size) {
            std::copy_n(curve + (s - p), w, D);
            for (int order = 1; order <= r; ++order)
                difference_pass(D, s - p, w - order, p, order, U);
            size = 0.0;
            for (int q = 0; q <= p - r; ++q) size = std::max(size, std::fabs(D[q]));
            return span_value(s - r, U[a], p - r, U + r, D, D + w, D + 2 * w, D + 3 * w);
        };
        double below_size = 0.0, above_size = 0.0;
        const double below = limit(a - 1, below_size), above = limit(e, above_size);
        return std::fabs(below - above) <= kRelTol * std::max(below_size, above_size);
    }
};

/// Knot vectors from this many knots on (a quarter of a megabyte) are tested alongside the
/// evaluation of sparse parameters: read once for the test, they would have left the fastest
/// caches by the time the search looks at them again.
constexpr int64_t kAlongsideKnots = int64_t{1} << 15;

/// From this many knots on (two megabytes, beyond the second cache level with the control
/// points), every evaluation is woven into the test: the knots then come from memory, and the
/// test's pass over them carries the span search and overlaps the arithmetic.
constexpr int64_t kAlongsideAlways = int64_t{1} << 18;

/// Parameters this many spans apart on average (two cache lines of knots) count as sparse:
/// closer ones share lines of knots, which the walk between them reads in order at less cost
/// than the work row that the evaluation alongside the test needs.
constexpr int64_t kSparseSpans = 16;

/// Knots tested at a time, a stretch the first cache level holds.
constexpr int64_t kTestStretch = 4096;

/// Knots in a cache line, and the most lines of knots asked of the cache per evaluation
/// (beyond, the test's own reading ahead does better).
constexpr int64_t kLineKnots = 8;
constexpr int64_t kLinesPerEval = 8;

/// The knots are tested alongside the evaluation of `count` parameters on a knot vector of
/// n + p + 2 knots when it is very long, or long and the parameters are sparse: on a shorter
/// vector denser ones find the knots in cache anyway, where the test up front costs less than
/// carrying the values through a work row.
inline bool test_alongside(int64_t n, int64_t p, int64_t count) {
    const int64_t knots = n + p + 2;
    return knots >= kAlongsideAlways ||
           (knots >= kAlongsideKnots && count * kSparseSpans <= n);
}

/// The order test of the knot vector U[p .. n + 1] (the rest of the knot-vector test is the
/// caller's), a stretch at a time, with the evaluation of the parameters C[0 .. count - 1]
/// woven in: the test locates parameters (knots_in_order_locating); their spans, confirmed by
/// `spans`, are kept in out[j] (exact as a double). Then those located in the stretch before
/// are evaluated (eval(j, span) writes out[j]), their control points arrived by now, and
/// meanwhile the cache is asked for the control points of those just located and for the next
/// stretch's knots, which would otherwise come only when the test reads them. The parameters
/// the test leaves (out of order) are found by `spans` at the end. False when some knot lies
/// below its predecessor: the caller then discards out. Knots out of exact order, or a NaN
/// (which sets `nan`), clear `exact` and stop the test and the evaluation there.
template <class Eval>
bool test_knots_alongside(int n, int p, const double* U, const double* P, const double* C,
                          int64_t count, SpanLocator& spans, double* out, Eval&& eval,
                          bool& nan, bool& exact) {
    int64_t seen = 0, done = 0;
    const int64_t end = int64_t{n} + 1;
    for (int64_t from = p; from < end;) {
        const int64_t to = std::min(from + kTestStretch, end);
        const int64_t ready = seen;
        bool ordered = false;
        seen = knots_in_order_locating(U, from, to, C, seen, count, out, ordered, nan, &exact);
        if (!exact) return ordered;
        for (int64_t j = ready; j < seen; ++j)
            out[j] = spans.confirm(C[j], static_cast<int>(out[j]));
        // While the stretch before is evaluated, the cache is asked for what comes next: the
        // control points of the parameters just located and the knots of the next stretch,
        // a share at each evaluation, so that memory works alongside the arithmetic (asked all
        // at once, they would hold the processor up until most of them had come).
        const int64_t evals = ready - done;
        int64_t asked = ready, line = to + kLineKnots;
        const int64_t line_end = std::min(to + kTestStretch, end);
        const int64_t params_per_eval = evals ? (seen - ready + evals - 1) / evals : 0;
        const int64_t lines_per_eval =
            evals ? std::min(((line_end - line) / kLineKnots + evals) / evals, kLinesPerEval) : 0;
        const auto ask_points = [&](int64_t upto) {
            for (; asked < upto; ++asked) {
                const int k = static_cast<int>(out[asked]);
                __builtin_prefetch(P + (k - p));
                __builtin_prefetch(P + k);
            }
        };
        for (; done < ready; ++done) {
            eval(done, static_cast<int>(out[done]));
            ask_points(std::min(asked + params_per_eval, seen));
            for (int64_t q = 0; q < lines_per_eval && line < line_end; ++q, line += kLineKnots)
                __builtin_prefetch(U + line);
        }
        ask_points(seen);
        from = to;
    }
    for (; done < seen; ++done) eval(done, static_cast<int>(out[done]));
    for (; done < count; ++done) eval(done, spans.find(C[done]));
    eval.finish();
    return true;
}

/// Parameters taken at a time by each_span; a chunk of them is located by one pass over the
/// knots it reaches when it reaches at most kMergeKnots knots per parameter (beyond, a search
/// per parameter reads less) and at least one knot per kMergeParams parameters (below, most
/// parameters share the span of the one before, which the search tries first).
constexpr int64_t kChunk = 512;
constexpr int64_t kMergeKnots = 16;
constexpr int64_t kMergeParams = 4;

/// x[0 .. count - 1] in ascending order (NaN compares as out of order).
inline bool ascending(const double* x, int64_t count) {
    bool ordered = true;
    for (int64_t i = 1; i < count; ++i) ordered &= x[i - 1] <= x[i];
    return ordered;
}

/// Calls f(j, span) for the parameters C[0 .. count - 1] in turn, on a knot vector already
/// tested. A chunk of ascending parameters close together is located by one pass over the
/// knots it reaches (as alongside the test); the others one by one by `spans`, those of an
/// ascending chunk far apart with the next parameter's knots and control points asked of the
/// cache.
template <class F>
void each_span(int n, int p, const double* U, const double* P, const double* C, int64_t count,
               SpanLocator& spans, F&& f) {
    double where[kChunk];
    for (int64_t j0 = 0; j0 < count; j0 += kChunk) {
        const int64_t size = std::min(kChunk, count - j0);
        const double* Cj = C + j0;
        int64_t taken = 0;
        bool far = false;
        if (Cj[0] <= Cj[size - 1]) {
            const int from = spans.find(Cj[0]);
            const int64_t to = std::min<int64_t>(spans.find(Cj[size - 1]) + int64_t{1}, n + 1);
            const int64_t reach = to - from;
            far = reach > kMergeKnots * size;
            if (!far && reach * kMergeParams >= size && ascending(Cj, size)) {
                bool ordered = false, nan = false;
                taken = knots_in_order_locating(U, from, to, Cj, 0, size, where, ordered, nan);
            }
        }
        for (int64_t j = 0; j < taken; ++j)
            f(j0 + j, spans.confirm(Cj[j], static_cast<int>(where[j])));
        if (far) {
            for (int64_t j = taken; j < size; ++j) {
                if (j0 + j + 1 < count) prefetch(spans, Cj[j + 1], U, P, p);
                f(j0 + j, spans.find(Cj[j]));
            }
        } else {
            for (int64_t j = taken; j < size; ++j) f(j0 + j, spans.find(Cj[j]));
        }
    }
}

/// What an evaluation found of knots it tested alongside.
enum class Outcome {
    done,       // every value written
    invalid,    // the knots fail the test
    unordered,  // the knots pass but ascend out of exact order: to be read in order
    no_memory,  // the work space could not be had
};

/// Evaluates the parameters C[0 .. count - 1] through eval(j, span) (and eval.finish()):
/// woven into the order test of the knots when `alongside`, else in turn. With a NaN among the
/// knots (`nan`, or found by the test) each parameter takes the span of the one-point search:
/// the searches for many parameters, which the NaN may stop elsewhere, would not give each the
/// result it gets alone.
template <class Eval>
Outcome evaluate_each(bool alongside, bool nan, int n, int p, const double* U, const double* P,
                      const double* C, int64_t count, SpanLocator& spans, double* out,
                      Eval&& eval) {
    if (alongside) {
        bool exact = true;
        if (!test_knots_alongside(n, p, U, P, C, count, spans, out, eval, nan, exact))
            return Outcome::invalid;
        if (exact)
            return read_as_given(n, p, U, false, true) ? Outcome::done : Outcome::unordered;
        // Stopped at knots out of exact order or at a NaN: the knots are tested whole.
        eval.drop();
        if (!knots_in_order(U + p, n + 2 - p, nan)) return Outcome::invalid;
        if (!nan) return Outcome::unordered;
        // A NaN: every parameter is evaluated anew one at a time on the knots as they stand.
        for (int64_t j = 0; j < count; ++j) eval.single(j, find_span_fast(n, p, C[j], U));
        return Outcome::done;
    }
    if (nan) {
        for (int64_t j = 0; j < count; ++j) eval(j, find_span_fast(n, p, C[j], U));
    } else {
        each_span(n, p, U, P, C, count, spans, eval);
    }
    eval.finish();
    return Outcome::done;
}


/// SpanLocator::hold_exactly_where_nothing_jumps for the orders up to `top`, the highest
/// evaluated; the control points P count where the curve's own values (order 0) are.
inline void hold_exactly(SpanLocator& spans, int p, const double* P, int top) {
    spans.hold_exactly_where_nothing_jumps(p - top, top == 0 ? P : nullptr);
}

/// Order k at the parameters C[0 .. count - 1] into out[0 .. count - 1], each parameter's
/// differences formed afresh from its own p + 1 control points (in D, or in registers for a
/// pack; order 0 reads the control points where they are); N holds the rows of with_rows. What
/// the test alongside found (evaluate_each).
template <class Deg>
Outcome point_order(Deg deg, int k, int n, int p, const double* U, const double* P, const double* C,
                 int64_t count, bool alongside, bool nan, Packs packs, SpanLocator& spans,
                 double* D, double* N, double* out) {
    const int64_t w = int64_t{p} + 1;
    Outcome outcome = Outcome::done;
    with_rows(deg, N, [&](double* Nk, double* lk, double* rk) {
        const auto one = [&](int64_t j, int s) {
            const double u = C[j];
            s = evaluation_span(p, s, u, k, U, CurveSides{{p, P}, P});
            const double* Ps = P + (s - p);
            if (k > 0) {
                std::copy_n(Ps, w, D);
                for (int order = 1; order <= k; ++order)
                    difference_pass(D, s - p, w - order, p, order, U);
                Ps = D;
            }
            out[j] = span_value(s - k, u, deg, U + k, Ps, Nk, lk, rk);
        };
        const auto many = [&](auto d, const int64_t* js, const int* ss) {
            Pack D2[kPackWidth];
            for (int q = 0; q < w; ++q)
                D2[q] = Pack::gather([&](int i) { return P[ss[i] - p + q]; });
            for (int order = 1; order <= k; ++order)
                difference_row(D2, D2, w - order, p, order, [&](int64_t o) {
                    return Pack::gather([&](int i) { return U[ss[i] - p + o]; });
                });
            return pack_values(d, U, C, js, ss, [&](int q) { return D2[q]; }, out);
        };
        with_evaluator(deg, w <= kPackWidth ? packs : Packs::none, one, many, [&](auto&& eval) {
            outcome = evaluate_each(alongside, nan, n, p, U, P, C, count, spans, out, eval);
        });
    });
    return outcome;
}

/// Per-point path: for parameters too sparse to repay shared differences, or with a NaN knot.
/// The orders r1 .. r1 + live - 1 at C[0 .. count - 1] into the rows of out (count apart), row
/// by row, each point's differences formed afresh (the same arithmetic as carrying them from one
/// row to the next). With `alongside` (one row) the knots are tested as the evaluation goes
/// (the outcome of evaluate_each).
Outcome derivs_per_point(int n, int p, const double* U, const double* P, const double* C,
                         int64_t count, int r1, int64_t live, bool alongside, bool nan,
                         Packs packs, double* D, double* N, double* out) {
    SpanLocator spans(n, p, U, locator_count(count, n, p));
    hold_exactly(spans, p, P, r1 + static_cast<int>(live) - 1);
    for (int64_t row = 0; row < live; ++row) {
        const int k = r1 + static_cast<int>(row);
        Outcome outcome = Outcome::done;
        with_degree(p - k, [&](auto deg) {
            outcome = point_order(deg, k, n, p, U, P, C, count, alongside, nan, packs, spans, D,
                                  N, out + row * count);
        });
        if (outcome != Outcome::done) return outcome;
    }
    return Outcome::done;
}

/// Order k at the parameters C[0 .. count - 1] into out[0 .. count - 1], from D, the control
/// points first - p .. last of the order k curve; N holds the rows of with_rows. With `partial`
/// (D covers part of the curve) each span is clamped to [first, last]: the clamp never acts,
/// but keeps every read inside D.
template <bool partial, class Deg>
void stretch_order(Deg deg, int k, int n, int p, const double* U, const double* P,
                   const double* C, int64_t count, int first, int last, Packs packs,
                   SpanLocator& spans, const double* D, double* N, double* out) {
    // The order k curve's span s - k has the control points s - p .. s - k, at D + (s - first).
    const double* Uk = U + k;
    with_rows(deg, N, [&](double* Nk, double* lk, double* rk) {
        const auto one = [&](int64_t j, int s) {
            s = evaluation_span(p, s, C[j], k, U, CurveSides{{p, D, first - p, last}, P});
            if constexpr (partial) s = std::clamp(s, first, last);
            out[j] = span_value(s - k, C[j], deg, Uk, D + (s - first), Nk, lk, rk);
        };
        const auto many = [&](auto d, const int64_t* js, const int* ss) {
            const double* Ds[kLanes];
            for (int i = 0; i < kLanes; ++i) Ds[i] = D + (ss[i] - first);
            const auto cpt = [&](int q) { return Pack::gather([&](int i) { return Ds[i][q]; }); };
            return pack_values(d, U, C, js, ss, cpt, out);
        };
        with_evaluator(deg, packs, one, many, [&](auto&& eval) {
            each_span(n, p, U, P, C, count, spans, [&](int64_t j, int s) {
                if constexpr (partial) s = std::clamp(s, first, last);
                eval(j, s);
            });
            eval.finish();
        });
    });
}

/// Stretch path: for parameters dense enough over their spans to share differences formed once.
/// The orders r1 .. r1 + live - 1 at C[0 .. count - 1] into the rows of CK (count apart), from
/// the differences of the control points first - p .. last of the spans [first, last] that the
/// parameters reach, formed in D order after order.
void derivs_over_stretch(int n, int p, const double* U, const double* P, const double* C,
                         int64_t count, int r1, int64_t live, int first, int last, Packs packs,
                         double* D, double* N, double* CK) {
    SpanLocator spans(n, p, U, locator_count(count, n, p));
    hold_exactly(spans, p, P, r1 + static_cast<int>(live) - 1);
    const int64_t base = int64_t{first} - p;
    const int64_t stretch = int64_t{last} - first + p + 1;
    const bool partial = first > p || last < n;
    std::copy_n(P + base, stretch, D);
    int order = 0;
    for (int64_t row = 0; row < live; ++row) {
        for (const int target = r1 + static_cast<int>(row); order < target;) {
            ++order;
            difference_pass(D, base, stretch - order, p, order, U);
        }
        double* out = CK + row * count;
        with_degree(p - order, [&](auto deg) {
            if (partial)
                stretch_order<true>(deg, order, n, p, U, P, C, count, first, last, packs, spans,
                                    D, N, out);
            else
                stretch_order<false>(deg, order, n, p, U, P, C, count, first, last, packs, spans,
                                     D, N, out);
        });
    }
}

/// How an evaluation over an array of parameters takes the knot test: up front (check_knots),
/// or, for a long knot vector (test_alongside), once the arguments pass every other check,
/// alongside the evaluation.
struct KnotTest {
    const int* n;
    const int* p;
    const double* U;
    bool alongside;
    CheckedKnots knots;  // what the test up front found

    KnotTest(const int* n_, const int* p_, const double* U_, int64_t count)
        : n(n_), p(p_), U(U_),
          alongside(*p_ >= 0 && *n_ >= *p_ && test_alongside(*n_, *p_, count)) {}
    /// The checks of the spline now, their code.
    int now() {
        knots = check_knots(*n, *p, U);
        return knots.code;
    }
    /// The checks of the spline unless the knots go alongside, their code.
    int up_front() { return alongside ? 0 : now(); }
    /// The code to report for a failed check of the call's own arguments: -3 first when the
    /// knots, not tested yet, are invalid.
    int failed(int code) const { return alongside && ValidKnotVector(n, p, U) ? -3 : code; }
};

/// Evaluates through evaluate(K, along, packs), which gives an Outcome, on the knots as the
/// evaluation reads them: U itself when tested alongside (`along`) or read as given, in packs
/// unless the knots hold a NaN; else, or when the test alongside finds them out of exact order,
/// an in-order copy, in packs. The code: 0, -3 when the test alongside fails, 1 without memory.
template <class Evaluate>
int on_knots_as_read(int n, int p, const double* U, bool along, const CheckedKnots& knots,
                     Evaluate&& evaluate) {
    Outcome outcome = Outcome::unordered;
    if (along || knots.as_given)
        outcome = evaluate(U, along, knots.nan ? Packs::none : Packs::packs);
    if (outcome == Outcome::unordered) {
        const KnotsInOrder K(U, int64_t{n} + p + 2, false);
        outcome = K.ok() ? evaluate(K.data(), false, Packs::packs) : Outcome::no_memory;
    }
    return outcome == Outcome::invalid ? -3 : outcome == Outcome::no_memory ? 1 : 0;
}
}  // namespace

void CurvePoint(const int* n, const int* p, const double* U, const double* P, const double* u,
                double* C, int* info) {
    const CheckedKnots knots = check_knots(*n, *p, U);
    if ((*info = knots.code)) return;
    const int64_t m = int64_t{*n} + *p + 1;
    if (!in_domain(*u, U[0], U[m])) { *info = -5; return; }
    Scratch work(3 * (int64_t{*p} + 1));
    const KnotsInOrder K = knots.read();
    if (!work.ok() || !K.ok()) { *info = 1; return; }
    double* N = work.data();
    double* left = N + *p + 1;
    double* right = left + *p + 1;
    const int span = find_span_fast(*n, *p, *u, K.data());
    with_degree(*p, [&](auto deg) { *C = value_at(span, *u, deg, K.data(), P, N, left, right); });
}

void CurveEval(const int* n, const int* p, const double* U, const double* P, double* C,
               const int* np, int* info) {
    const int nn = *n, pp = *p;
    const int64_t m = int64_t{nn} + pp + 1, count = int64_t{*np} + 1, w = int64_t{pp} + 1;
    KnotTest test(n, p, U, count);
    if ((*info = test.up_front())) return;
    int code = 0;
    if (*np < 0) code = -6;
    else if (!all_in_domain(C, *np, U[0], U[m])) code = -5;
    // The values go to C at once, or, when the knots are tested alongside, first to a row of
    // the work space, so that C stays as it was if the test fails.
    Scratch work(code ? 0 : 4 * w + (test.alongside ? count : 0));
    if (!code && !work.ok()) code = 1;
    if (code) { *info = test.failed(code); return; }
    if (test.alongside && !knot_ends_valid(nn, pp, U)) { *info = -3; return; }
    double* out = test.alongside ? work.data() + 4 * w : C;
    *info = on_knots_as_read(nn, pp, U, test.alongside, test.knots,
                             [&](const double* K, bool along, Packs packs) {
                                 return derivs_per_point(nn, pp, K, P, C, count, 0, 1, along,
                                                         test.knots.nan, packs, work.data(),
                                                         work.data() + w, out);
                             });
    if (!*info && test.alongside) std::copy_n(out, count, C);
}
void CurveDerivsAlg1(const int* n, const int* p, const double* U, const double* P,
                     const double* u, const int* d, double* CK, int* info) {
    const CheckedKnots knots = check_knots(*n, *p, U);
    if ((*info = knots.code)) return;
    const int pp = *p;
    const int64_t m = int64_t{*n} + pp + 1;
    if (!in_domain(*u, U[0], U[m])) { *info = -5; return; }
    if (*d < 0) { *info = -6; return; }
    const int du = std::min(*d, pp);
    const int64_t w = int64_t{pp} + 1;
    // Rows above min(d, p) would be zeros: size the derivative rows from du, not d.
    Scratch work((du + 1) * w + 2 * w + w * w + 2 * w);
    const KnotsInOrder K = knots.read();
    if (!work.ok() || !K.ok()) { *info = 1; return; }
    double* nders = work.data();
    double* left = nders + (du + 1) * w;
    double* right = left + w;
    double* ndu = right + w;
    double* a = ndu + w * w;
    for (int64_t k = int64_t{pp} + 1; k <= *d; ++k) CK[k] = 0.0;
    const int span = find_span_fast(*n, pp, *u, K.data());
    const auto orders = [&](int s, int from, int to) {
        ders_basis_funs(s, *u, pp, to, K.data(), ndu, a, left, right, nders);
        const double* Ps = P + (s - pp);
        for (int k = from; k <= to; ++k) {
            double c = 0.0;
            for (int j = 0; j <= pp; ++j) c += nders[k * w + j] * Ps[j];
            CK[k] = c;
        }
    };
    // Each order in the span that evaluation_span gives it; orders that share a span share
    // one row of basis functions. A span that holds u is every order's.
    if (holding_span(pp, span, *u, K.data()) == span) [[likely]] return orders(span, 0, du);
    const auto place = [&](int r) {
        return evaluation_span(pp, span, *u, r, K.data(), CurveSides{{pp, P}, P});
    };
    for (int from = 0, s = place(0), r = 1; r <= du + 1; ++r) {
        const int next = r <= du ? place(r) : -1;
        if (next == s) continue;
        orders(s, from, r - 1);
        from = r;
        s = next;
    }
}

void CurveDerivsEval(const int* n, const int* p, const double* U, const double* P, const int* r1,
                     const int* r2, const int* np, const double* C, const int* cp, double* CK,
                     int* info) {
    const int nn = *n, pp = *p;
    const int64_t m = int64_t{nn} + pp + 1;
    const int64_t width = int64_t{*np} + 1, w = int64_t{pp} + 1;
    KnotTest test(n, p, U, width);
    if ((*info = test.up_front())) return;
    const auto fail = [&](int code) { *info = test.failed(code); };
    if (*r1 < 0) return fail(-5);
    if (*r2 < *r1) return fail(-6);
    if (*np < 0) return fail(-7);
    // Only the control points first - p .. last of the spans [first, last] that the parameters
    // reach enter the result: every parameter is evaluated between the span that holds the
    // smallest and the span the search gives the largest. When the parameters, p + 1 control
    // points each, reach as many as the curve has, the stretch is the whole curve, which
    // spares the search for the smallest and the largest.
    const bool whole = width * w > nn;
    double cmin = 0.0, cmax = 0.0;
    int first = pp, last = nn;
    const auto reach = [&](const double* K) {
        if (whole) return;
        first = holding_span(pp, find_span_fast(nn, pp, cmin, K), cmin, K);
        last = find_span_fast(nn, pp, cmax, K);
    };
    if (whole) {
        if (!all_in_domain(C, *np, U[0], U[m])) return fail(-8);
    } else {
        if (!domain_range(C, *np, U[0], U[m], cmin, cmax)) return fail(-8);
        reach(U);
    }
    if (*cp != *r2 - *r1) return fail(-9);
    const int64_t rows = int64_t{*r2} - *r1 + 1;
    const int64_t live = std::clamp<int64_t>(int64_t{pp} - *r1 + 1, 0, rows);
    // The parameters take each their own differences when their control points number fewer
    // than the stretch's, or when a NaN among the knots breaks the monotone placement; else
    // they share the stretch's. Both do the same arithmetic on the same numbers, so the
    // results are identical.
    const auto sparse = [&] { return width * w < int64_t{last} - first + pp + 1; };
    // One row of orders, point by point, is evaluated alongside the test of a long knot
    // vector, into a row of the work space, so that CK stays as it was if the test fails.
    // Otherwise the long knot vector is tested now: a NaN it finds gives each parameter its
    // own differences, which sizes the work space.
    const bool fused = test.alongside && live == 1 && sparse();
    if (test.alongside && !fused && test.now()) { *info = -3; return; }
    if (fused && !knot_ends_valid(nn, pp, U)) { *info = -3; return; }
    // The work space, once the knots as read tell the stretch: D (the differences of a
    // parameter or of the stretch), then N, left, right and the row evaluated alongside.
    std::optional<Scratch> work;
    double* out = CK;
    const auto evaluate = [&](const double* K, bool along, Packs packs) {
        if (!fused && K != U) reach(K);  // the spans on the knots read in order
        const int64_t stretch = int64_t{last} - first + pp + 1;
        const bool per_point = fused || test.knots.nan || sparse();
        const int64_t dw = per_point ? w : stretch;
        if (!work) work.emplace(live == 0 ? 0 : dw + 3 * w + (fused ? width : 0));
        if (!work->ok()) return Outcome::no_memory;
        if (live == 0) return Outcome::done;
        double* D = work->data();
        double* N = D + dw;
        if (fused) out = N + 3 * w;
        if (!per_point) {
            derivs_over_stretch(nn, pp, K, P, C, width, *r1, live, first, last, packs, D, N, out);
            return Outcome::done;
        }
        return derivs_per_point(nn, pp, K, P, C, width, *r1, live, along, test.knots.nan, packs, D,
                                N, out);
    };
    const int code = on_knots_as_read(nn, pp, U, fused, test.knots, evaluate);
    if (code == 1) return fail(1);  // (-3 first when the knots, tested alongside, are invalid)
    if ((*info = code)) return;
    if (fused) std::copy_n(out, width, CK);
    // The orders above p are zeros.
    for (int64_t k = live; k < rows; ++k) std::fill_n(CK + k * width, width, 0.0);
}
namespace {

/// True when some difference of order k = 1 .. d over the control points first .. first + r
/// divides by a zero-width knot interval, U[first + i + k] == U[first + i + p + 1]: the callers
/// then report code 2 before writing anything. Without branches, two pairs at a time where
/// SSE2 is there.
bool zero_difference_denominator(const double* U, int64_t first, int64_t r, int64_t p,
                                 int64_t d) {
    bool zero = false;
    for (int64_t k = 1; k <= d; ++k) {
        const double* hi = U + first + p + 1;
        const double* lo = U + first + k;
        const int64_t count = r - k + 1;
        int64_t i = 0;
#if defined(__SSE2__)
        __m128d same = _mm_setzero_pd();
        for (; i + 2 <= count; i += 2)
            same = _mm_or_pd(same, _mm_cmpeq_pd(_mm_loadu_pd(hi + i), _mm_loadu_pd(lo + i)));
        zero |= _mm_movemask_pd(same) != 0;
#endif
        for (; i < count; ++i) zero |= hi[i] == lo[i];
    }
    return zero;
}

}  // namespace

void CurveDerivCptsAlg1(const int* n, const int* p, const double* U, const double* P,
                        const int* d, const int* r1, const int* r2, double* PK, int* info) {
    const CheckedKnots knots = check_knots(*n, *p, U);
    if ((*info = knots.code)) return;
    if (*d < 0 || *d > *p) { *info = -5; return; }
    if (*r1 < 0 || *r1 > *n) { *info = -6; return; }
    if (*r2 > *n || *r2 < *r1) { *info = -7; return; }
    const KnotsInOrder ordered = knots.read();
    if (!ordered.ok()) { *info = 1; return; }
    const double* K = ordered.data();
    const int64_t r = int64_t{*r2} - *r1, w = int64_t{*n} + 1, pp = *p, first = *r1;
    if (zero_difference_denominator(U, first, r, pp, *d)) { *info = 2; return; }
    for (int64_t i = 0; i <= r; ++i) PK[i] = P[first + i];
    for (int64_t k = 1; k <= *d; ++k)
        difference_row(PK + (k - 1) * w, PK + k * w, r - k + 1, static_cast<int>(pp),
                       static_cast<int>(k),
                       [&](int64_t o) { return K[first + o]; });
}

void CurveDerivCptsAlg2(const int* n, int* p, const double* U, const double* P, const int* d,
                        int* nk, double* UK, double* PK, int* info) {
    const CheckedKnots knots = check_knots(*n, *p, U);
    if ((*info = knots.code)) return;
    if (*d < 0 || *d > *p) { *info = -5; return; }
    const KnotsInOrder ordered = knots.read();
    if (!ordered.ok()) { *info = 1; return; }
    const double* K = ordered.data();
    const int64_t nn = *n, pp = *p, dd = *d, m = nn + pp + 1;
    if (zero_difference_denominator(U, 0, nn, pp, dd)) { *info = 2; return; }
    std::copy_n(P, nn + 1, PK);
    for (int64_t k = 1; k <= dd; ++k)
        difference_row(PK, PK, nn - k + 1, static_cast<int>(pp), static_cast<int>(k),
                       [&](int64_t o) { return K[o]; });
    // The knots without the first d and the last d, on the curve's domain (the ends as
    // given). Read in order they are the d-th derivative's, K[d .. m - d], as each inner knot
    // is kept between K[d], the largest of the first d + 1 read in order (or the first knot),
    // and the last knot: inner knots as given keep the test of code 2 of a further derivative
    // where it was, and none lies a chain of tolerances outside the domain, which the knot
    // test would refuse.
    // Of degree 0 (d = p) the first and last knot bound the end spans themselves: an inner
    // knot equal to the first or last read in order (a span of zero width at an end, whose
    // difference is 0) goes with it to the end as given, so that no such span widens.
    const double lowest = K[dd] > U[0] ? K[dd] : U[0], highest = U[m];
    const int64_t last = m - 2 * dd;
    UK[0] = U[0];
    for (int64_t j = 1; j < last; ++j) {
        const double k = U[dd + j];
        UK[j] = k < lowest ? lowest : (k > highest ? highest : k);
    }
    UK[last] = U[m];
    if (pp == dd) {
        for (int64_t j = 1; j < last && K[dd + j] == K[dd]; ++j) UK[j] = U[0];
        for (int64_t j = last - 1; j > 0 && K[dd + j] == K[m - dd]; --j) UK[j] = U[m];
    }
    *p = static_cast<int>(pp - dd);
    *nk = static_cast<int>(nn - dd);
}

void CurveAntiDerivCpts(const int* n, int* p, const double* U, const double* P, const int* d,
                        int* nk, double* UK, double* PK, int* info) {
    const CheckedKnots knots = check_knots(*n, *p, U);
    if ((*info = knots.code)) return;
    if (*d < 0) { *info = -5; return; }
    const int64_t nn = *n, pp = *p, dd = *d;
    if (*nk < nn + dd) { *info = -6; return; }
    const KnotsInOrder ordered = knots.read();
    if (!ordered.ok()) { *info = 1; return; }
    const double* K = ordered.data();
    *nk = static_cast<int>(nn + dd);
    // The knots with d more copies of the first knot and of the last, read in order: the
    // integral of the curve the evaluation gives, whose clamped ends may be one value only
    // within the knot tolerance.
    const int64_t m = nn + pp + 1;
    for (int64_t i = 0; i < dd; ++i) {
        PK[i] = 0.0;
        UK[i] = U[0];
        UK[m + dd + 1 + i] = U[m];
    }
    std::copy_n(P, nn + 1, PK + dd);
    std::copy_n(K, m + 1, UK + dd);
    for (int64_t c = 0; c < dd; ++c) {
        const int64_t b = dd - c, q = pp + 1 + c;
        for (int64_t k = b; k <= nn + dd; ++k) PK[k] *= UK[k + q] - UK[k];
        for (int64_t k = b + 1; k <= nn + dd; ++k) PK[k] += PK[k - 1];
        for (int64_t k = b; k <= nn + dd; ++k) PK[k] /= static_cast<double>(q);
    }
    // The knots as given: read in order they are those the integration used.
    if (K != U) std::copy_n(U, m + 1, UK + dd);
    *p = static_cast<int>(pp + dd);
}


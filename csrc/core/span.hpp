// The span module: where a parameter or a new knot lies among knots read in order. The span
// searches (one parameter, many), the measure of rounding at a knot, the side of a knot an
// order that jumps takes, the span that holds a parameter and the place of a new knot.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scratch.hpp"
#include "tolerance.hpp"

namespace curvecore {

/// The last span k <= n of positive length (U[k] < U[k + 1]) whose start u has reached, or p
/// (the span at the end of the domain for u there: knots out of order within the tolerance may
/// put the last span of positive length beyond u).
inline int last_span_reached(int n, int p, double u, const double* U) {
    int k = n;
    while (k > p && (!(U[k] < U[k + 1]) || below(u, U[k]))) --k;
    return k;
}

/// The first span k >= p of positive length whose end u has not reached, or n (as
/// last_span_reached, at the start of the domain).
inline int first_span_reached(int n, int p, double u, const double* U) {
    int k = p;
    while (k < n && (!(U[k] < U[k + 1]) || reached(u, U[k + 1]))) ++k;
    return k;
}

/// Span of u: p <= span <= n. Ends for every input: NaN gives p; below the domain, the first
/// span of positive length (span p unless knots repeat the start; near 0 the rounding of
/// U[p] - tol can put the first knot below U[p]); at the last knot and above it, the last span
/// of positive length (span n unless knots repeat the end); either one u lies in or within the
/// tolerance of, where knots out of order put it elsewhere.
inline int find_span(int n, int p, double u, const double* U) {
    if (n < p || std::isnan(u)) return p;
    if (equal(u, U[n + 1])) return last_span_reached(n, p, u, U);
    if (below(u, U[p])) return first_span_reached(n, p, u, U);
    // Reached but not equal: above the domain, or at the tie with U[n + 1], where the
    // rounding of U[n + 1] - tol can make u reach the knot it does not equal.
    if (reached(u, U[n + 1])) return last_span_reached(n, p, u, U);
    int low = p, high = n + 1;
    // Invariant: u has not fallen below U[low] and has not reached U[high]; every pass
    // either returns or narrows [low, high], so low is the span once high = low + 1. The
    // bound on the loop also ends it when the knots break the invariant (values changed by
    // another thread while the interpreter lock is released): the span is then some
    // p <= low <= n.
    while (high - low > 1) {
        const int mid = low + (high - low) / 2;
        if (below(u, U[mid])) high = mid;
        else if (reached(u, U[mid + 1])) low = mid;
        else return mid;
    }
    return low;
}

/// Knots compared at once by a scan.
constexpr int kBlock = 8;
constexpr unsigned kBlockBits = (1u << kBlock) - 1;

/// Bit i set when x[i] <= u, for i < kBlock.
inline unsigned at_or_below(const double* x, double u) {
#if defined(__SSE2__)
    const __m128d v = _mm_set1_pd(u);
    return static_cast<unsigned>(_mm_movemask_pd(_mm_cmple_pd(_mm_loadu_pd(x), v))) |
           static_cast<unsigned>(_mm_movemask_pd(_mm_cmple_pd(_mm_loadu_pd(x + 2), v))) << 2 |
           static_cast<unsigned>(_mm_movemask_pd(_mm_cmple_pd(_mm_loadu_pd(x + 4), v))) << 4 |
           static_cast<unsigned>(_mm_movemask_pd(_mm_cmple_pd(_mm_loadu_pd(x + 6), v))) << 6;
#else
    unsigned bits = 0;
    for (int i = 0; i < kBlock; ++i) bits |= static_cast<unsigned>(x[i] <= u) << i;
    return bits;
#endif
}

/// knots_in_order(U + from, to - from + 1), with the parameters C[j], C[j + 1], ... (j <
/// count) that lie below U[to] located on the way, while the knots are read: out[j] gets the
/// candidate span of each, the last knot of U[from .. to - 1] at or below it by exact
/// comparison, or -1 where this pass cannot tell. For ascending parameters and knots in exact
/// order the candidates are the spans; the caller confirms each under the tolerant placement.
/// Sets `ordered` and `nan` to the results of the test, and *exact (if asked for) to whether
/// the stretch ascends in exact order free of NaN, and returns the index of the first
/// parameter not taken. Parameters out of order (or NaN) may be left untaken; every candidate
/// lies in [from, to - 1].
int64_t knots_in_order_locating(const double* U, int64_t from, int64_t to, const double* C,
                                int64_t j, int64_t count, double* out, bool& ordered,
                                bool& nan, bool* exact = nullptr);

/// The last index k in [lo, hi - 1] with U[k] <= u, or lo, for knots in order (hi > lo): the
/// exact search of the span module, halving without branches. Stays in [lo, hi - 1] whatever
/// the knots hold.
inline int64_t last_at_or_below(const double* U, int64_t lo, int64_t hi, double u) {
    const double* base = U + lo;
    for (int64_t len = hi - lo; len > 1;) {
        const int64_t half = len / 2;
        base = base[half] <= u ? base + half : base;
        len -= half;
    }
    return base - U;
}

/// Rounding at a knot: how far from the knot x a parameter or a new knot may lie and still be
/// taken for x, rounded. Where the spans beside x are far wider than the knot tolerance, the
/// tolerance; where they are not (time stamps sampled faster than it), it would swallow data,
/// so the band shrinks with the narrower span beside x, w (kRoundingShare of it), down to a few
/// units of x's own rounding (kRoundingUnits): the same data at another offset then gives the
/// same placement, up to the rounding of the offset. NaN for a NaN knot (nothing is within it).
constexpr double kRoundingShare = 1e-6;
constexpr double kRoundingUnits = 4.0;
inline double rounding_at(double x, double w) {
    const double own = kRoundingUnits * DBL_EPSILON * std::fabs(x);
    const double share = kRoundingShare * w;
    const double band = own > share ? own : share;
    const double t = tol(x, x);
    return band < t ? band : t;
}

/// Rounding at the knot whose copies are U[a .. e] of U[0 .. m]: rounding_at with the narrower
/// of the spans beside the run (the one there is at an end of the vector).
inline double rounding_of_run(const double* U, int a, int e, int m) {
    const double below = a > 0 ? U[a] - U[a - 1] : HUGE_VAL;
    const double above = e < m ? U[e + 1] - U[e] : HUGE_VAL;
    return rounding_at(U[a], below < above ? below : above);
}

/// A bound of rounding_at for the knot x whose span below starts at lo (which bounds the
/// narrower one beside x): the sum of the share and the knot's own rounding, cheaper than
/// their larger, capped by the tolerance, on the path of every parameter.
inline double rounding_above(double lo, double x) {
    return kRoundingShare * (x - lo) + kRoundingUnits * DBL_EPSILON * std::fabs(x);
}

/// U[k] <= u and u falls short of U[k + 1] by more than rounding there: then k is the span
/// that holds u and nothing at U[k + 1] can take it (evaluation_span gives k). Never for NaN.
[[gnu::always_inline]] inline bool inside_span(double u, const double* U, int k) {
    return U[k] <= u && u < U[k + 1] - rounding_above(U[k], U[k + 1]);
}

/// A span of u for evaluation_span: the exact one (last_at_or_below) where inside_span
/// confirms it, else find_span's.
inline int find_span_fast(int n, int p, double u, const double* U) {
    if (n >= p && u >= U[p] && u < U[n + 1]) {
        const int k = static_cast<int>(last_at_or_below(U, p, int64_t{n} + 1, u));
        if (inside_span(u, U, k)) return k;
    }
    return find_span(n, p, u, U);
}

/// No order above `continuous` jumps at an interior knot of U[p + 1 .. n]: no run of them has
/// more copies, but, with the control points P (nullptr for bare knots), runs of p + 1 copies
/// whose sides meet (CurveKnots). Then the span that holds a parameter by exact comparisons is
/// the one evaluation_span takes, whatever knots lie within the tolerance above it.
inline bool jumps_nowhere(int n, int p, const double* U, int continuous, const double* P) {
    for (int k = p + 1, run = 0; k <= n; ++k) {
        run = k > p + 1 && U[k] == U[k - 1] ? run + 1 : 1;
        if (run > continuous && !(P && run == p + 1 && P[k - p - 1] == P[k - p])) return false;
    }
    return true;
}

/// Span search for many parameters. Parameters that come in ascending order (the common
/// case) are found by walking on from the previous span: from a little short of where the
/// pace of the last steps (spans per unit of parameter) puts the parameter, knots are compared
/// kBlock at a time; a step the pace did not foresee brackets the span with strides that
/// double, then halves the bracket. A pass over m parameters so costs O(m log(n / m)), reads
/// memory in order and builds nothing. Once the parameters show no order (a quarter of the
/// walks go back), the search jumps instead: for long passes (`count` lookups announced)
/// through a table of the span at the start of each of n - p + 1 equal cells of the domain, so
/// that a parameter costs a cell lookup and a few exact steps, otherwise by a binary search.
/// Each candidate comes from exact comparisons and is confirmed as find_span_fast confirms
/// its own: for knots in exact order, its result (until hold_exactly_where_nothing_jumps).
///
/// Every index stays in [p, n + 1] and every loop ends whatever the knots hold (NaN, or
/// values another thread changes meanwhile).
class SpanLocator {
public:
    SpanLocator(int n, int p, const double* U, int64_t count)
        : n_(n), p_(p), U_(U), hint_(p), count_(count), anchor_k_(p) {}
    SpanLocator(const SpanLocator&) = delete;
    SpanLocator& operator=(const SpanLocator&) = delete;

    /// The previous span is tried first, then the search.
    int find(double u) {
        if (!(u >= low_ && u < high_)) away(u);
        return hint_;
    }

    /// k is the span find gives u, where it holds u (k from exact comparisons).
    [[gnu::always_inline]] bool holds(double u, int k) const {
        return exact_ == Exactness::on ? U_[k] <= u && u < U_[k + 1] : inside_span(u, U_, k);
    }

    /// The span of u from a candidate k by exact comparisons (below p where there is none):
    /// k where it holds u, else find's.
    int confirm(double u, int k) { return k >= p_ && holds(u, k) ? k : find(u); }

    /// Lets find keep the span that holds u by exact comparisons, once kExactAfter parameters
    /// have needed the tolerant search, if no order the caller evaluates jumps at an interior
    /// knot (jumps_nowhere): knots far closer than the tolerance are then neither searched
    /// past nor stepped back over.
    void hold_exactly_where_nothing_jumps(int continuous, const double* P) {
        exact_ = Exactness::pending;
        continuous_ = continuous;
        P_ = P;
    }

    /// Where the walk would look first for a parameter still to come (p <= result <= n), for
    /// the caller to prefetch the knots and control points there while it works on this one.
    int ahead(double u) const {
        const double steps = (u - anchor_u_) * pace_;
        return steps > 0.0 && steps < n_ - anchor_k_ ? anchor_k_ + static_cast<int>(steps)
                                                      : hint_;
    }

private:
    /// The search, for u outside the previous span: once jumping, the next span or a jump;
    /// otherwise the walk, whose candidate the tolerant search replaces when it fails.
    [[gnu::noinline]] void away(double u);

    /// Makes k the previous span, with the bounds of the quick test of find: low <= u < high
    /// is holds(u, k).
    void settle(int k) {
        hint_ = k;
        low_ = U_[k];
        high_ = U_[k + 1] - (exact_ == Exactness::on ? 0.0 : rounding_above(U_[k], U_[k + 1]));
    }

    bool nothing_jumps() const { return jumps_nowhere(n_, p_, U_, continuous_, P_); }

    /// The candidate span of u by exact comparisons (for an ordered knot vector, the last
    /// knot at or below u), p <= result <= n.
    int walk(double u);

    /// The last knot at or below u (U[p] <= u < U[n + 1]), from start (p <= start <= n): a
    /// scan of kBlock knots at a time in the direction of u, then, beyond kScan blocks,
    /// strides that double and a branch-free halving of the bracket.
    int scan(double u, int start) const;

    /// Counts a walk that went back; switches to jumping once kMinDescents have and they are
    /// one walk in kWalksPerDescent or more.
    void note_descent();

    /// From now on jump; through the table of cells when the lookups announced and the cells
    /// are enough for it to pay and the domain has a finite positive length, else by binary
    /// searches.
    void start_jumping();

    /// The span of u from the first span of its cell and a few exact steps, confirmed under the
    /// tolerant placement; otherwise (no table, u outside it, too many steps, near a knot)
    /// find_span_fast.
    int jump(double u) const;

    /// Blocks scanned before the strides (128 knots): read in order, they cost less than the
    /// strides' scattered reads, and the pace puts most parameters within a few blocks.
    static constexpr int kScan = 16;
    /// The walk starts short of the pace's estimate by this many standard deviations of a count
    /// of knots (about the square root of the count), so that it seldom overshoots.
    static constexpr double kLeadDeviations = 2.0;
    /// A pace from this on (a step too short to measure; also inf and NaN) is dropped, taken as
    /// 0: the walk it would guide starts from the previous span.
    static constexpr double kPaceLimit = 1e300;
    /// Jumping needs this many descents first, so that a few parameters out of order (a pass
    /// that starts over) leave the walk in place ...
    static constexpr int64_t kMinDescents = 16;
    /// ... and one descent per this many walks: going back costs the walk a scan and strides
    /// over knots already passed, more than a jump.
    static constexpr int64_t kWalksPerDescent = 4;
    /// With fewer lookups announced the table is left out: too few to repay building it.
    static constexpr int64_t kTableLookups = 32;
    /// Nor on fewer cells, where a binary search takes four steps or fewer.
    static constexpr int64_t kTableCells = 16;
    /// Exact steps from the first span of a cell before the binary search takes over: with as
    /// many cells as spans a cell holds one knot on average, more only where knots cluster.
    static constexpr int kJumpSteps = 8;
    /// Parameters that need the tolerant search before the knots are read once for jumps: a
    /// few near knots cost less than that reading of a long vector.
    static constexpr int64_t kExactAfter = 32;
    enum class Exactness { off, pending, on };

    int n_, p_;
    const double* U_;
    int hint_;
    double low_ = HUGE_VAL, high_ = -HUGE_VAL;  // the quick test fails until a span is settled
    int64_t count_;
    // The parameter and candidate span of the last walk.
    double anchor_u_ = -HUGE_VAL;
    // Spans per unit of parameter over the step before the last one and over the last one,
    // when they went forward.
    double pace_ = 0.0, next_pace_ = 0.0;
    int anchor_k_;
    bool jumping_ = false;
    int64_t walks_ = 0, descents_ = 0;
    std::optional<ScratchOf<int>> table_;
    int* start_ = nullptr;  // the table's cells, once it is built
    int64_t cells_ = 0;
    double lo_ = 0.0, scale_ = 0.0;
    Exactness exact_ = Exactness::off;
    int continuous_ = 0;
    const double* P_ = nullptr;
    int64_t misses_ = 0;
};

/// The span that holds u, for u placed by the span search in span i of the knots U read in
/// order: a step back over the knots above u. A parameter below U[p] is at the start: the
/// knots U[0 .. p] clamp it, however they are spread within the tolerance, so it is held where
/// U[p] is. At and above U[i] (and for NaN) this is i.
inline int holding_span(int p, int i, double u, const double* U) {
    if (!(u < U[i])) [[likely]] return i;
    const double x = u < U[p] ? U[p] : u;
    if (!(x < U[i])) return i;
    // The last j in [p, i - 1] with U[j] <= x (p if none): strides that double from i - 1,
    // then halving, so that many knots within the tolerance above x cost a few steps.
    int hi = i, j = i - 1;  // U[hi] > x
    for (int stride = 1; j > p && !(U[j] <= x); stride *= 2) {
        hi = j;
        j = hi - stride > p ? hi - stride : p;
    }
    // U[j] <= x (or j = p), U[hi] > x: bisect between them.
    while (hi - j > 1) {
        const int mid = j + (hi - j) / 2;
        if (U[mid] <= x) j = mid;
        else hi = mid;
    }
    return j;
}

/// Every break of the bare knots is a jump: basis functions have no control points to meet.
struct BareKnots {
    bool operator()(int, int) const { return true; }
    /// Basis functions have no sides to compare.
    bool agree(const double*, int, int, int) const { return false; }
};

/// The knots of a curve whose control points first .. last are P[0 .. last - first]: the value
/// jumps at a break (a run of p + 1 copies ending at knot k) only where the piece before it
/// ends at another point than the piece after it starts, as it does not where a curve cut in
/// two is joined again. A break beyond the points held counts as a jump.
struct CurveKnots {
    int p;
    const double* P;
    int64_t first = 0, last = INT64_MAX;
    bool operator()(int k, int run) const {
        const int64_t before = int64_t{k} - p - 1, after = before + 1;
        return run > p + 1 || before < first || after > last ||
               !(P[before - first] == P[after - first]);
    }
    /// The sides of a derivative order are not compared here (the evaluation does, where it
    /// holds the whole curve): an order that may jump does.
    bool agree(const double*, int, int, int) const { return false; }
};

/// The last copy of the knot U[a] among U[a .. limit]: U[a .. result] are its run.
inline int run_end(int a, int limit, const double* U) {
    int e = a;
    while (e < limit && U[e + 1] == U[a]) ++e;
    return e;
}

/// The span in which the derivative of order r (0 for the value) is evaluated at u, placed by
/// the span search in span i of the knots U read in order: the span that holds u, unless
/// order r jumps at the nearest knot above u (a run of more than p - r copies; for the value,
/// where `jumps(k, run)` says so of the run ending at knot k; for a derivative, unless
/// `jumps.agree(U, a, k, r)` finds its two sides equal) and u lies within rounding below it;
/// then the span after that knot, where u, taken to its start, gives the value just after it.
/// Knots farther above u, or where nothing jumps, change nothing.
template <class Jumps = BareKnots>
inline int evaluation_span(int p, int i, double u, int r, const double* U, Jumps jumps = {}) {
    const int j = holding_span(p, i, u, U);
    if (j == i) [[likely]] return i;
    // The run of the nearest knot above u ends at or before span i, which the search places
    // at or after every knot within the tolerance above u.
    const int e = run_end(j + 1, i, U);
    const int run = e - j;
    if (run <= p - r || !(r > 0 || jumps(e, run))) return j;
    const double x = u < U[j] ? U[j] : u;
    // (U[e + 1] exists: e <= i <= n.)
    if (!(U[j + 1] - x <= rounding_of_run(U, j + 1, e, e + 1))) return j;
    return r > 0 && jumps.agree(U, j + 1, e, r) ? j : e;
}

/// u taken into [lo, hi]: the nearer end where it lies outside (a NaN stays NaN).
inline double into_interval(double u, double lo, double hi) {
    const double x = lo > u ? lo : u;
    return hi < x ? hi : x;
}

/// u lies in [lo, hi] or within the tolerance outside it, where the span search could have
/// placed it in the span [lo, hi] (true for NaN, which the arithmetic then carries through).
inline bool near_interval(double u, double lo, double hi) { return !below(u, lo) && !below(hi, u); }

/// Where a new knot u (of an insertion, a cut) goes among the knots V[0 .. m] read in order.
struct KnotPlace {
    int span;    // the span that holds `at`
    int copies;  // the knots V[span], V[span - 1], ... equal to `at`
    double at;   // the knot's value: u, or the knot within rounding of it
};

/// The place of u, placed by the span search in span i of the knots V[0 .. m] of degree p read
/// in order: onto the nearer of the knots beside it where u lies within rounding of it (it is
/// that knot, rounded: it joins its copies and takes its value), else at u in the span that
/// holds it. So no insertion or cut leaves a span narrower than rounding that the knots did
/// not have, and knots beyond rounding stay knots of their own, which a count within the
/// tolerance would merge with u, moving the curve.
inline KnotPlace knot_place(int p, int i, double u, const double* V, int m) {
    int span = holding_span(p, i, u, V);
    double at = u;
    if (V[span] < u && u < V[span + 1]) {
        int first = span;
        while (first > 0 && V[first - 1] == V[span]) --first;
        const int last = run_end(span + 1, m, V);
        const double down = u - V[span], up = V[span + 1] - u;
        if (down <= up && down <= rounding_of_run(V, first, span, m)) {
            at = V[span];
        } else if (up < down && up <= rounding_of_run(V, span + 1, last, m)) {
            // Its last copy starts the span that holds it; at the end of the domain, the last
            // span (the callers refuse a knot there).
            at = V[span + 1];
            span = last < m - p - 1 ? last : m - p - 1;
        }
    }
    int copies = 0;
    while (copies <= span && V[span - copies] == at) ++copies;
    return {span, copies, at};
}

}  // namespace curvecore

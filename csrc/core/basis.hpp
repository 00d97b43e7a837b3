// Inline span search and basis-function kernels shared by the core's routines.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scratch.hpp"
#include "tolerance.hpp"

namespace curvecore {

/// No value of x[0 .. count - 1] below its predecessor within the knot tolerance. With
/// knot_ends_valid, the knot-vector test; stretches that overlap by one knot may be tested
/// one after the other. A NaN compares below nothing, so the test lets it pass: `nan` tells
/// whether one of x[0 .. count - 1] is NaN.
bool knots_in_order(const double* x, int64_t count, bool& nan);

/// Knots are read as given when they ascend in exact order or hold a NaN (which leaves no
/// order to read them in); otherwise (knots out of order within the tolerance, which the knot
/// test accepts) each is read as the largest of those up to it, which it equals within the
/// tolerance (in_order).
/// (One pass without branches, four neighbours at a time where SSE2 is there: the mirror and
/// the knot readers ask it of whole vectors.)
inline bool read_as_given(const double* x, int64_t count) {
    int64_t i = 1;
    bool ordered = true;
#if defined(__SSE2__)
    if (count >= 2) {
        // Lanes x[i - 1] <= x[i] and x[i] <= x[i + 1], then the next two, from x[i - 1 .. i + 4]
        // (a NaN fails them, as below).
        __m128d a = _mm_setzero_pd(), b = _mm_setzero_pd(), prev = _mm_loadu_pd(x);
        for (; i + 6 <= count; i += 4) {
            const __m128d mid = _mm_loadu_pd(x + i + 1), next = _mm_loadu_pd(x + i + 3);
            a = _mm_or_pd(a, _mm_cmpnle_pd(prev, _mm_shuffle_pd(prev, mid, 1)));
            b = _mm_or_pd(b, _mm_cmpnle_pd(mid, _mm_shuffle_pd(mid, next, 1)));
            prev = next;
        }
        ordered = _mm_movemask_pd(_mm_or_pd(a, b)) == 0;
    }
#endif
    for (; i < count; ++i) ordered &= x[i - 1] <= x[i];
    return ordered || has_nan(x, count);
}

/// read_as_given for the knots U[0 .. n + p + 1] of degree p, from what the knot test found of
/// them (knot_vector_valid, check_spline): `nan`, a NaN among them, and `exact`, U[p .. n + 1]
/// ascending in exact order; only the clamped runs are read.
inline bool read_as_given(int64_t n, int64_t p, const double* U, bool nan, bool exact) {
    if (nan) return true;
    if (!exact) return false;
    const int64_t m = n + p + 1;
    for (int64_t i = 1; i <= p; ++i)
        if (!(U[i - 1] <= U[i]) || !(U[m - i] <= U[m - i + 1])) return false;
    return true;
}

/// out[i] = the largest of x[0 .. i], but at most `last`. With the last knot of a knot
/// vector as `last` the knots are read in order between the first and the last as given, so
/// that the vector keeps the ends of its domain (a knot within the tolerance beyond the last is
/// read as the last).
inline void in_order(const double* x, int64_t count, double* out, double last) {
    double run = x[0];
    for (int64_t i = 0; i < count; ++i) {
        run = x[i] > run ? x[i] : run;
        out[i] = run < last ? run : last;
    }
}

/// The knots U[0 .. count - 1] as the evaluation reads them: U itself, or an in-order copy in
/// work space of the call. `as_given` spares the test where the caller knows the answer.
class KnotsInOrder {
public:
    KnotsInOrder(const double* U, int64_t count, bool as_given)
        : copy_(as_given ? 0 : count), data_(U) {
        if (!as_given && copy_.ok()) {
            in_order(U, count, copy_.data(), U[count - 1]);
            data_ = copy_.data();
        }
    }
    KnotsInOrder(const double* U, int64_t count)
        : KnotsInOrder(U, count, read_as_given(U, count)) {}
    /// False when the copy could not be had.
    bool ok() const { return copy_.ok(); }
    const double* data() const { return data_; }

private:
    Scratch copy_;
    const double* data_;
};

/// The knots U[0 .. n + p + 1] of a spline that passed the knot test (with its findings `nan`
/// and `exact`), as the evaluation reads them: U itself when they ascend in exact order or
/// hold a NaN, else an in-order copy. The derivative and antiderivative control points are so
/// the evaluation's curve's: equal knots that the knots as given do not hold are an interval
/// of zero width there, whose difference is 0.
inline KnotsInOrder knots_as_read(int64_t n, int64_t p, const double* U, bool nan, bool exact) {
    return KnotsInOrder(U, n + p + 2, read_as_given(n, p, U, nan, exact));
}

/// Last span k <= n with U[k] < U[k + 1] (the span that holds the end of the domain).
inline int last_span(int n, int p, const double* U) {
    int k = n;
    while (k > p && !(U[k] < U[k + 1])) --k;
    return k;
}

/// First span k >= p with U[k] < U[k + 1], or n (the span that holds the start of the domain).
inline int first_span(int n, int p, const double* U) {
    int k = p;
    while (k < n && !(U[k] < U[k + 1])) ++k;
    return k;
}

/// The last span of positive length whose start u has reached, or p (the span at the end of the
/// domain for u there: knots out of order within the tolerance may put the last span of
/// positive length beyond u).
inline int last_span_reached(int n, int p, double u, const double* U) {
    int k = last_span(n, p, U);
    while (k > p && (below(u, U[k]) || !(U[k] < U[k + 1]))) --k;
    return k;
}

/// The first span of positive length whose end u has not reached, or n (as last_span_reached,
/// at the start of the domain).
inline int first_span_reached(int n, int p, double u, const double* U) {
    int k = first_span(n, p, U);
    while (k < n && (reached(u, U[k + 1]) || !(U[k] < U[k + 1]))) ++k;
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

/// The span that holds u through a branch-free exact search over U[p .. n + 1] where u lies
/// beyond rounding below the next knot (inside_span); near a knot the tolerant search decides.
/// Either is a span evaluation_span takes to the span of the evaluation.
inline int find_span_fast(int n, int p, double u, const double* U) {
    if (n >= p && u >= U[p] && u < U[n + 1]) {
        const double* base = U + p;
        int64_t len = int64_t{n} - p + 1;
        while (len > 1) {
            const int64_t half = len / 2;
            base = (base[half] <= u) ? base + half : base;
            len -= half;
        }
        const int k = static_cast<int>(base - U);
        if (inside_span(u, U, k)) return k;
    }
    return find_span(n, p, u, U);
}

/// No order above `continuous` jumps at an interior knot of U[p + 1 .. n]: no run of them has
/// more copies, but, with the control points P (nullptr for bare knots), runs of p + 1 copies
/// whose sides meet. Then the span that holds a parameter by exact comparisons is the one its
/// evaluation takes (evaluation_span), whatever knots lie within the tolerance above it.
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
/// Each candidate comes from exact comparisons and is confirmed under the tolerant placement
/// (inside_span); near a knot (where the two can differ) the tolerant search decides. Same
/// result as find_span for knots in exact order.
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

    /// Lets find keep the span that holds u by exact comparisons, once kExactAfter parameters
    /// have needed the tolerant search, if no order the caller evaluates jumps at an interior
    /// knot: no run of more than `continuous` copies, but, with the control points P, runs of
    /// p + 1 copies whose sides meet. The evaluation steps back from the tolerant span to that
    /// span anyway (evaluation_span): knots far closer than the tolerance are then neither
    /// searched past nor stepped back over.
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
    [[gnu::noinline]] void away(double u) {
        const int k = hint_;
        if (jumping_) {
            settle(k < n_ && holds(u, k + 1) ? k + 1 : jump(u));
            return;
        }
        settle(walk(u));
        if (u >= low_ && u < high_) return;
        if (exact_ == Exactness::pending && ++misses_ >= kExactAfter) {
            exact_ = nothing_jumps() ? Exactness::on : Exactness::off;
            settle(hint_);
            if (u >= low_ && u < high_) return;
        }
        settle(find_span(n_, p_, u, U_));
    }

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
    int walk(double u) {
        const int n = n_, p = p_;
        const double* U = U_;
        if (!(u >= U[p] && u < U[n + 1])) return find_span(n, p, u, U);
        ++walks_;
        const double step = u - anchor_u_;
        if (step < 0.0) note_descent();
        // Start a little short of where the pace of the steps before puts u, so that the
        // scan mostly goes forward. The pace lags one step behind, which keeps its division
        // off the path from one walk to the next.
        int start = hint_;
        const double ahead = step * pace_;
        if (ahead > kBlock) {
            const double lead = ahead - kLeadDeviations * std::sqrt(ahead) - kBlock;
            if (lead > 0.0) start = lead < n - start ? start + static_cast<int>(lead) : n;
        }
        const int k = scan(u, start);
        pace_ = next_pace_;
        const double pace = (k - anchor_k_) / step;
        next_pace_ = step > 0.0 && pace < kPaceLimit ? pace : 0.0;
        anchor_u_ = u;
        return anchor_k_ = k;
    }

    /// The last knot at or below u (U[p] <= u < U[n + 1]), from start (p <= start <= n): a
    /// scan of kBlock knots at a time in the direction of u, then, beyond kScan blocks,
    /// strides that double and a branch-free halving of the bracket.
    int scan(double u, int start) const {
        const int n = n_, p = p_;
        const double* U = U_;
        int lo = p, hi = n + 1, k = start;
        if (U[k] <= u) {
            for (int b = 0; b < kScan && k + kBlock <= n; ++b, k += kBlock) {
                const unsigned above = ~at_or_below(U + k + 1, u) & kBlockBits;
                if (above) return k + __builtin_ctz(above);
            }
            lo = k;
            for (int64_t step = 1; step <= n - lo; step *= 2) {
                if (U[lo + step] > u) {
                    hi = static_cast<int>(lo + step);
                    break;
                }
                lo = static_cast<int>(lo + step);
            }
        } else {
            for (int b = 0; b < kScan && k - kBlock >= p; ++b, k -= kBlock) {
                const unsigned below = at_or_below(U + k - kBlock, u);
                if (below) return k - kBlock + (31 - __builtin_clz(below));
            }
            hi = k;
            for (int64_t step = 1; step <= hi - p; step *= 2) {
                if (U[hi - step] <= u) {
                    lo = static_cast<int>(hi - step);
                    break;
                }
                hi = static_cast<int>(hi - step);
            }
        }
        // The last knot at or below u in U[lo .. hi - 1], without branches.
        const double* base = U + lo;
        for (int len = hi - lo; len > 1;) {
            const int half = len / 2;
            base = base[half] <= u ? base + half : base;
            len -= half;
        }
        return static_cast<int>(base - U);
    }

    /// Counts a walk that went back; switches to jumping once kMinDescents have and they are
    /// one walk in kWalksPerDescent or more.
    void note_descent() {
        ++descents_;
        if (descents_ >= kMinDescents && descents_ * kWalksPerDescent >= walks_) start_jumping();
    }

    /// From now on jump; through the table of cells when the lookups announced and the cells
    /// are enough for it to pay and the domain has a finite positive length, else by binary
    /// searches.
    void start_jumping() {
        jumping_ = true;
        const int64_t cells = int64_t{n_} - p_ + 1;
        const double lo = U_[p_], hi = U_[n_ + 1];
        if (count_ < kTableLookups || cells < kTableCells || !(hi > lo) || !std::isfinite(hi - lo))
            return;
        // Work space of the call, had only once the order is lost.
        table_.emplace(cells);
        if (!table_->ok()) return;  // the binary search still works
        start_ = table_->data();
        cells_ = cells;
        lo_ = lo;
        scale_ = static_cast<double>(cells) / (hi - lo);
        int k = p_;
        for (int64_t c = 0; c < cells; ++c) {
            const double x = lo + static_cast<double>(c) / scale_;
            while (k < n_ && U_[k + 1] <= x) ++k;
            start_[c] = k;
        }
    }

    /// The span of u from the first span of its cell and a few exact steps, confirmed under the
    /// tolerant placement; otherwise (no table, u outside it, too many steps, near a knot)
    /// find_span_fast.
    int jump(double u) const {
        if (start_) {
            const double pos = (u - lo_) * scale_;
            if (pos >= 0.0 && pos < static_cast<double>(cells_)) {
                int k = start_[static_cast<int64_t>(pos)];
                for (int steps = 0; steps < kJumpSteps && k < n_ && U_[k + 1] <= u; ++steps) ++k;
                if (holds(u, k)) return k;
            }
        }
        return find_span_fast(n_, p_, u, U_);
    }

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
/// order. The search places a parameter within the tolerance below a knot in the span after
/// it, so that the tolerance picks the side of a knot where the curve jumps; the curve's own
/// value there is that of the piece that holds u, a step back over the knots above u. A
/// parameter below U[p] is at the start: the knots U[0 .. p] clamp it, however they are
/// spread within the tolerance, so it is held where U[p] is. At and above U[i] (and for NaN)
/// this is i.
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
/// where `jumps(k, run)` says so of the run ending at knot k) and u lies within rounding below
/// it; then the span after that knot, where u, taken to its start, gives the value just after
/// it. Knots farther above u, or where nothing jumps, change nothing.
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
    const double below = U[j + 1] - U[j], above = U[e + 1] - U[e];
    return U[j + 1] - x <= rounding_at(U[j + 1], below < above ? below : above) ? e : j;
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
        const double mid = V[span + 1] - V[span];
        const double before = first > 0 ? V[first] - V[first - 1] : mid;
        const double after = last < m ? V[last + 1] - V[last] : mid;
        const double down = u - V[span], up = V[span + 1] - u;
        if (down <= up && down <= rounding_at(V[span], before < mid ? before : mid)) {
            at = V[span];
        } else if (up < down && up <= rounding_at(V[span + 1], after < mid ? after : mid)) {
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

/// Spans at least this wide are evaluated by the plain triangular scheme: with the parameter in
/// the span and the knots in order, each quotient N / width there is at most 1e300. Narrower
/// spans occur only among knots of subnormal spacing near 0, or as spans of zero length.
constexpr double kNarrowSpan = 1e-300;

/// A knot interval as a divisor of a derivative of a basis function: one narrower than
/// kNarrowSpan becomes infinite, so that the quotient is 0, as a difference of control points
/// over such an interval is (the interval holds no support), not 0/0 or an overflow.
inline double wide_or_infinite(double w) { return std::fabs(w) < kNarrowSpan ? HUGE_VAL : w; }

/// How basis_row divides by the knot intervals across the span. `plain` is the textbook scheme.
/// `ratio` divides each distance to a knot by its interval first (ratios of at most 1 for a
/// parameter inside the span, however narrow), and takes an interval of zero width as holding
/// the parameter at its start (ratios 1 and 0), so that the functions stay non-negative and sum
/// to one on a span of zero length: for spans narrower than kNarrowSpan.
enum class Widths { plain, ratio };

/// The ratios right / width and left / width of one interval of the ratio form.
inline void interval_ratios(double left, double right, double& to_right, double& to_left) {
    const double width = right + left;
    to_right = width == 0.0 ? 1.0 : right / width;
    to_left = width == 0.0 ? 0.0 : left / width;
}

/// Non-vanishing basis functions N[0 .. p] at u of the span whose knots are knot(1 - p) ..
/// knot(p) (triangular scheme). T is a double, or a pack of them that holds several
/// parameters, each with its own span, and does the same arithmetic on each (plain form only).
/// The knot(o) are read before left[j], right[j] are written for j = 1 - o and j = o, so
/// knot() may read the window from left and right themselves.
template <Widths widths = Widths::plain, class T, class Deg, class Knot>
inline void basis_row(Deg p, T u, Knot&& knot, T* left, T* right, T* N) {
    N[0] = T(1.0);
    for (int j = 1; j <= p; ++j) {
        left[j] = u - knot(1 - j);
        right[j] = knot(j) - u;
        T saved = T(0.0);
        for (int r = 0; r < j; ++r) {
            if constexpr (widths == Widths::plain) {
                const T temp = N[r] / (right[r + 1] + left[j - r]);
                N[r] = saved + right[r + 1] * temp;
                saved = left[j - r] * temp;
            } else {
                double to_right, to_left;
                interval_ratios(left[j - r], right[r + 1], to_right, to_left);
                const T nr = N[r];
                N[r] = saved + to_right * nr;
                saved = to_left * nr;
            }
        }
        N[j] = saved;
    }
}

template <Widths widths>
using WidthsTag = std::integral_constant<Widths, widths>;

/// x is the start lo of a span whose knots below it all equal it, or the end hi of one whose
/// knots above it all equal it (first and last, read in order, the outermost): there the basis
/// functions are exactly one 1 and zeros, which the ratio form gives (the plain one may round
/// its quotients), so that a curve takes its end control point exactly at a clamped end.
inline bool at_clamped_end(double x, double lo, double hi, double first, double last) {
    return (x == lo && first == lo) || (x == hi && last == hi);
}

/// The knots across a span of a knot vector read in order (KnotsInOrder), as basis_row reads
/// them: knot(o) is at[o], `at` the span's first knot.
struct SpanKnots {
    const double* at;
    double operator()(int o) const { return at[o]; }
};

/// The evaluation's one rule for a span whose knots are knot(1 - p) .. knot(p), read in order
/// (SpanKnots, where the caller holds the whole vector read in order): u is taken into the span
/// (the span search places a parameter a tolerance outside its span, which it then equals at
/// the span's end), and a span narrower than kNarrowSpan takes the ratio form. Calls
/// f(WidthsTag, x, knot) with the parameter x taken into the span. Basis functions so formed
/// are non-negative and sum to one on every knot vector the knot test accepts.
template <class Knot, class F>
inline void under_span_rule(double u, int p, Knot&& knot, F&& f) {
    const double lo = knot(0), hi = knot(1);
    const double x = into_interval(u, lo, hi);
    if (hi - lo >= kNarrowSpan && !at_clamped_end(x, lo, hi, knot(1 - p), knot(p))) [[likely]]
        f(WidthsTag<Widths::plain>{}, x, knot);
    else f(WidthsTag<Widths::ratio>{}, x, knot);
}

/// Non-vanishing basis functions N[0 .. p] of span i at u of the knots U read in order, under
/// the rule (under_span_rule).
inline void basis_funs(int i, double u, int p, const double* U, double* left, double* right,
                       double* N) {
    under_span_rule(u, p, SpanKnots{U + i}, [&](auto widths, double x, auto&& knot) {
        basis_row<decltype(widths)::value>(p, x, knot, left, right, N);
    });
}

/// The basis function N(i, p) at x of the knots K[0 .. m] read in order (KnotsInOrder), placed
/// as the evaluation places a parameter; N (p + 1 doubles) is scratch. 0.0 outside the
/// support and the domain and for NaN.
double one_basis_fun(int p, int m, const double* K, int i, double x, double* N);

/// Binomial coefficient C(n, k) as a double: 0 outside 0 <= k <= n (1 for k = 0), exact while
/// it fits 64 bits, correctly rounded to about one unit in the last place beyond, inf past the
/// double range. For the Bezier matrix and degree elevation, whose degrees may exceed what
/// the int-valued Bin can hold.
double binomial(int n, int k);

/// Basis functions of span i of the knots U read in order and their derivatives of orders
/// 0 .. n (n <= p) at u into rows of width p + 1, under basis_funs' rule (row 0 is what
/// basis_funs gives, bit for bit).
void ders_basis_funs(int i, double u, int p, int n, const double* U, double* ndu, double* a,
                     double* left, double* right, double* ders);

}  // namespace curvecore

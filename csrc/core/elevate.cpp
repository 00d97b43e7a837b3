// Degree elevation of a curve by t at once. Every new control point is a weighted average
// (weights non-negative, summing to one) of control points of the curve with some knots
// inserted, and knot insertion forms convex combinations: so every new control point is a
// convex combination of the old ones, however unequal neighbouring segments are, and no step
// extrapolates (the knot removal of the Bezier-segment scheme does).
//
// The raising works on the curve clamped exactly at both ends (its first p + 1 knots copies of
// the domain's start, its last p + 1 of the end). Where the end knots spread within the
// tolerance beyond the domain, a copy is clamped first: the domain's end inserted up to p
// times, the points wholly outside the domain dropped (clamp_ends).
//
// The new control point k is the blossom of the raised curve at the window
// Uh[k + 1 .. k + p + t], which is the average of the curve's own blossom over the p-element
// sub-multisets of the window (each copy of a knot counted apart). By the window's values:
// - one value: the curve's value there (from the side the window's support lies on);
// - two neighbouring values a < b: a control point of the Bezier segment [a, b] raised by t,
//   a hypergeometric average of the segment's Bezier points;
// - three values a < b < c with the run of b whole: the averages of the blossoms
//   f(a^x b^y c^z), which the Bezier extraction at b passes through on its way (its triangle
//   of insertions) as long as z stays within the copies of c, and which further insertions
//   of c along the triangle's levels give beyond.
// The Bezier extraction sweeps the knots once; the points are written as the sweep passes.
//
// A raise by one takes a shorter way: the average of p + 1 refinements of the curve
// (SingleRaise), which costs less than the Bezier-segment scheme, on each piece between full
// breaks. A raise by t whose windows reach over four runs or more is t raises by one.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "curvecore.hpp"
#include "basis.hpp"
#include "insertion.hpp"
#include "modify.hpp"
#include "scratch.hpp"
#include "tolerance.hpp"

namespace curvecore {

namespace {

/// Writes the raised knots into Uh, at most `size` of them: u0, p + t copies of the first
/// span's start, each run that runs(f) hands to f(value, mul) with t copies more, p + t copies
/// of the last span's end (which runs(f) returns), um. Returns how many it wrote.
template <class Runs>
int64_t write_raised(double u0, double start, Runs&& runs, double um, int64_t p, int64_t t,
                     double* Uh, int64_t size) {
    int64_t o = 0;
    const auto put = [&](double v, int64_t count) {
        for (int64_t i = 0; i < count && o < size; ++i) Uh[o++] = v;
    };
    put(u0, 1);
    put(start, p + t);
    const double end = runs([&](double v, int64_t mul) { put(v, mul + t); });
    put(end, p + t);
    put(um, 1);
    return o;
}

/// The sizes of a curve of n + 1 points, s interior runs, raised by t from degree p.
void raised_sizes(int64_t n, int64_t p, int64_t t, int64_t s, int64_t& nh, int64_t& mh) {
    nh = n + t * (s + 1);
    mh = nh + p + t + 1;
}

}  // namespace

int elevation_plan(int n, int p, const double* U, int t, ElevationPlan& plan) {
    const CheckedKnots knots = check_knots(n, p, U);
    if (knots.code) return knots.code;
    if (t < 1) return -5;
    const int64_t pp = p, m = int64_t{n} + p + 1, most_runs = n - pp;
    // The knots as read (a copy where they are read in order), then the run table: at most one
    // run per interior knot.
    const bool as_given = knots.as_given;
    plan.doubles.emplace((as_given ? 0 : m + 1) + most_runs + 2);
    plan.muls.emplace(most_runs + 2);
    if (!plan.doubles->ok() || !plan.muls->ok()) return 1;
    double* copy = plan.doubles->data();
    double* value = copy + (as_given ? 0 : m + 1);
    int64_t* mul = plan.muls->data();
    const double* K = U;
    if (!as_given) {
        in_order(U, m + 1, copy, U[m]);
        K = copy;
    }
    // One count of the interior runs (a run of more than p + 1 identical interior knots leaves
    // the curve undefined between): the sizes and every write take it.
    int64_t s = 0;
    bool too_long = false;
    knots.runs(pp + 1, n, [&](double v, int64_t run_mul) {
        too_long |= run_mul > pp + 1;
        ++s;
        value[s] = v;
        mul[s] = run_mul;
    });
    if (too_long) return -3;
    if (K[n + 1] <= K[pp]) return -4;  // (false for a NaN)
    int64_t nh = 0, mh = 0;
    raised_sizes(n, pp, t, s, nh, mh);
    if (mh > INT_MAX) return -5;
    value[0] = K[pp];
    value[s + 1] = K[n + 1];
    plan.nh = nh;
    plan.mh = mh;
    plan.s = s;
    plan.nan = knots.nan;
    plan.K = K;
    plan.value = value;
    plan.mul = mul;
    return 0;
}

int64_t interior_runs(const double* U, int64_t count, int64_t lo, int64_t hi) {
    int64_t runs = 0;
    for_each_run(U, count, read_as_given(U, count), lo, hi, [&](double, int64_t) { ++runs; });
    return runs;
}

int64_t write_raised_knots(const double* U, int64_t m, int64_t p, int64_t t, double* Uh,
                           int64_t size) {
    // The first and the last knot stay as given (the domain's ends); the clamped runs take
    // the knots as read where the spans start and end, knot p and knot m - p.
    const bool as_given = read_as_given(U, m + 1);
    const auto runs = [&](auto&& f) {
        for_each_run(U, m + 1, as_given, p + 1, m - p - 1, f);
        return knot_as_read(U, m + 1, as_given, m - p);
    };
    return write_raised(U[0], knot_as_read(U, m + 1, as_given, p), runs, U[m], p, t, Uh, size);
}

}  // namespace curvecore

using namespace curvecore;

namespace {

/// A curve of degree d: knots K[0 .. N + d + 1] in exact order, control points C[0 .. N].
struct Curve {
    int64_t N, d;
    const double* K;
    const double* C;
};

/// The runs of a curve's knots (as read), a stretch of the plan's run table: runs 1 .. s the
/// interior ones among knots d + 1 .. N (knot d + 1 always starting one), with their values
/// and multiplicities, value[0] and value[s + 1] the first span's start and the last span's
/// end, each d + 1 times a knot of the curve (clamped).
struct Runs {
    const double* value;  // value[0 .. s + 1]
    const int64_t* mul;   // mul[1 .. s]
    int64_t s;
};

/// Hands out consecutive blocks of a work space, or, given none, counts them: one list of
/// blocks gives both the size of the work space and its blocks.
template <class T>
class Blocks {
public:
    explicit Blocks(T* at = nullptr) : at_(at) {}
    T* take(int64_t count) {
        T* block = at_ ? at_ + used_ : nullptr;
        used_ += count;
        return block;
    }
    int64_t used() const { return used_; }

private:
    T* at_;
    int64_t used_ = 0;
};

/// The work space of a raising, laid out by its layout(index, work): the one list of blocks
/// gives the sizes (sizes) and, given the space, the blocks (carve).
template <class Raising>
class Laid {
public:
    /// Work space: indices and doubles, as `layout` takes them.
    void sizes(int64_t& indices, int64_t& doubles) {
        Blocks<int64_t> index;
        Blocks<double> work;
        static_cast<Raising*>(this)->layout(index, work);
        indices = index.used();
        doubles = work.used();
    }

protected:
    /// Hands out the blocks of the work space.
    void carve(int64_t* index, double* work) {
        Blocks<int64_t> in(index);
        Blocks<double> at(work);
        static_cast<Raising*>(this)->layout(in, at);
    }
};

/// w[y - lo] = C(n, y) / max C(n, y) over y in [lo, hi] (0 <= lo <= hi <= n): binomial
/// weights relative to the largest, so that none overflows whatever n.
void relative_binomials(double n, int64_t lo, int64_t hi, double* w) {
    int64_t top = std::clamp<int64_t>(static_cast<int64_t>(n / 2), lo, hi);
    w[top - lo] = 1.0;
    // C(n, y + 1) / C(n, y) = (n - y) / (y + 1)
    for (int64_t y = top; y < hi; ++y) w[y + 1 - lo] = w[y - lo] * ((n - y) / (y + 1));
    for (int64_t y = top; y > lo; --y) w[y - 1 - lo] = w[y - lo] * (y / (n - y + 1));
}

/// Row e of the Bezier raising by t: row[j] = C(p, j) C(t, e - j) / C(p + t, e) for j in
/// [max(0, e - t), min(p, e)] (a hypergeometric distribution), from its largest term outwards
/// and normalised so that the row sums to one.
void raising_row(int64_t p, int64_t t, int64_t e, double* row) {
    const int64_t lo = std::max<int64_t>(0, e - t), hi = std::min(p, e);
    const double pp = static_cast<double>(p), tt = static_cast<double>(t);
    const double ee = static_cast<double>(e);
    int64_t top = static_cast<int64_t>((ee + 1.0) * (pp + 1.0) / (pp + tt + 2.0));
    top = std::clamp(top, lo, hi);
    row[top] = 1.0;
    // row[j + 1] / row[j] = (p - j)(e - j) / ((j + 1)(t - e + j + 1))
    const auto ratio = [&](int64_t j) {
        const double jj = static_cast<double>(j);
        return ((pp - jj) * (ee - jj)) / ((jj + 1.0) * (tt - ee + jj + 1.0));
    };
    for (int64_t j = top; j < hi; ++j) row[j + 1] = row[j] * ratio(j);
    for (int64_t j = top; j > lo; --j) row[j - 1] = row[j] / ratio(j - 1);
    double sum = 0.0;
    for (int64_t j = lo; j <= hi; ++j) sum += row[j];
    for (int64_t j = lo; j <= hi; ++j) row[j] /= sum;
}

/// Point e of the Bezier polygon B[0 .. d] raised by t, given row e of the raising.
double raised_point(const double* row, const double* B, int64_t d, int64_t t, int64_t e) {
    double v = 0.0;
    for (int64_t j = std::max<int64_t>(0, e - t), top = std::min(d, e); j <= top; ++j)
        v += row[j] * B[j];
    return v;
}

/// The Bezier polygon B[0 .. d] raised by t into out[0 .. d + t] (row: d + 1 doubles).
void raise_polygon(const double* B, int64_t d, int64_t t, double* row, double* out) {
    for (int64_t e = 0; e <= d + t; ++e) {
        raising_row(d, t, e, row);
        out[e] = raised_point(row, B, d, t, e);
    }
}

/// The raising of a curve clamped exactly at both ends whose interior knots all lie strictly
/// inside its ends (every segment of positive length) and repeat at most p + 1 times, p >= 1.
class Raiser : public Laid<Raiser> {
public:
    Raiser(const Curve& c, int64_t t, const Runs& runs)
        : c_(c), runs_(runs), p_(c.d), t_(t), s_(runs.s), ph_(c.d + t),
          nh_(c.N + t * (runs.s + 1)) {}

    /// Writes Q[0 .. N + t (s + 1)]: 0, or kElevationFault when the sweep met a window over
    /// four runs or wrote other than these points (the output then incomplete).
    int run(int64_t* index, double* work, double* Q) {
        carve(index, work);
        std::fill_n(wkey_, weight_slots(), -1);
        pos_[0] = 0;
        for (int64_t i = 1; i <= s_ + 1; ++i) pos_[i] = pos_[i - 1] + cnt(i - 1);
        fill_table();
        return sweep(Q) ? 0 : kElevationFault;
    }

private:
    friend Laid<Raiser>;
    const Curve c_;
    const Runs runs_;
    const int64_t p_, t_, s_, ph_, nh_;  // nh_: the raised curve's highest point index
    double *table_ = nullptr, *row_ = nullptr, *ratios_ = nullptr,
           *prev_ = nullptr, *tri_ = nullptr, *tri_next_ = nullptr,
           *wa_ = nullptr, *wb_ = nullptr, *wc_ = nullptr, *weights_ = nullptr;
    int64_t *pos_ = nullptr, *wkey_ = nullptr, *tplace_ = nullptr, *tcount_ = nullptr;

    /// The straddler terms are kept per window (slot ca) up to this degree: (p + 1)^3
    /// weights and as many places, about 250 KB at 24; above it each window forms its own.
    static constexpr int64_t kMostDegreeKeepingTerms = 24;
    /// The raising rows are formed once, into a table, while it holds at most this many
    /// doubles (2 MiB); raises by more (t in the thousands) form each row where it is used.
    static constexpr int64_t kMostTableDoubles = int64_t{1} << 18;

    bool cache_weights() const { return p_ <= kMostDegreeKeepingTerms; }
    int64_t weight_slots() const { return cache_weights() ? p_ + 1 : 1; }

    bool table_rows() const { return (ph_ + 1) <= kMostTableDoubles / (p_ + 1); }

    /// The work space, block by block: indices, then doubles.
    void layout(Blocks<int64_t>& index, Blocks<double>& work) {
        const int64_t p = p_, runs = s_ + 2, slots = weight_slots(), side = (p + 1) * (p + 1);
        pos_ = index.take(runs);             // the runs' first places in the raised knots
        wkey_ = index.take(slots);           // the straddler terms: the multiplicity held,
        tplace_ = index.take(slots * side);  // their places in the triangle,
        tcount_ = index.take(slots);         // their count
        table_ = table_rows() ? work.take((ph_ + 1) * (p + 1)) : nullptr;  // raising rows
        row_ = work.take(p + 1);
        ratios_ = work.take(p + 1);          // one extraction's insertion ratios
        prev_ = work.take(p + 1);            // the previous Bezier points
        tri_ = work.take(side);              // the triangles of insertions, this run's
        tri_next_ = work.take(side);         // and the next
        wa_ = work.take(p + 2);              // binomial weights
        wb_ = work.take(p + 2);
        wc_ = work.take(p + 2);
        weights_ = work.take(slots * side);  // the straddler weights
    }

    /// Run i's multiplicity (1 <= i <= s + 1: p + 1 at the clamped end).
    int64_t mul(int64_t i) const { return i == s_ + 1 ? p_ + 1 : runs_.mul[i]; }
    /// Run i's copies in the raised knots: ph + 1 at the clamped ends.
    int64_t cnt(int64_t i) const { return i == 0 || i == s_ + 1 ? ph_ + 1 : runs_.mul[i] + t_; }

    void fill_table() {
        if (!table_) return;
        for (int64_t e = 0; e <= ph_; ++e) raising_row(p_, t_, e, table_ + e * (p_ + 1));
    }

    const double* row(int64_t e) {
        if (table_) return table_ + e * (p_ + 1);
        raising_row(p_, t_, e, row_);
        return row_;
    }

    /// Inserts ub (multiplicity mul among the knots after ua) p - mul times into the points
    /// on level 0 of the triangle tri_, those of a curve whose knots are p copies of ua and
    /// then after[1], after[2], ...: level j, point x takes f(ua^(p - x) ub^(mul + j)
    /// after[mul + 1 ..]) for x >= mul + j. The Bezier points of [ua, ub] go into bez (point x
    /// on level x - mul, on level 0 below mul), the triangle's right edge into next (next[j]
    /// on level p - mul - j), the points the next segment starts from.
    void extract(const double* after, double ua, double ub, int64_t mul, double* bez,
                 double* next) {
        const int64_t p = p_, P1 = p + 1, r = p - mul;
        std::copy_n(tri_, std::min(mul + 1, P1), bez);
        if (r <= 0) return;
        // ub into [ua, after[x]]: one ratio per interval, for every round (none is 0: ub lies
        // above ua)
        for (int64_t x = p; x > mul; --x) ratios_[x - mul - 1] = boehm_ratio(ub, ua, after[x]);
        for (int64_t j = 1; j <= r; ++j) {
            const double* from = tri_ + (j - 1) * P1;
            double* to = tri_ + j * P1;
            for (int64_t x = p, s = mul + j; x >= s; --x)
                to[x] = boehm_mix(ratios_[x - s], from[x - 1], from[x]);
            bez[mul + j] = to[mul + j];
            next[r - j] = to[p];
        }
    }

    /// The terms of straddling window ca of a run of multiplicity mul: the weight of each
    /// blossom f(a^x b^y c^z) it averages, C(ca, x) C(mul + t, y) C(cc, z) (x + y + z = p,
    /// cc = p - mul - ca) normalised, and its place in the triangle of the extraction (level
    /// y - mul, point p - x), x ascending, then z; the terms of weight 0 left out. The same for
    /// every run of multiplicity mul, so kept for the last mul asked (small p): slot ca, else
    /// slot 0. Returns their count.
    int64_t form_straddler_terms(int64_t mul, int64_t ca, int64_t slot) {
        const int64_t p = p_, P1 = p + 1, cc = p - mul - ca, side = P1 * P1;
        double* w = weights_ + slot * side;
        int64_t* place = tplace_ + slot * side;
        if (cache_weights()) wkey_[slot] = mul;
        const double B = static_cast<double>(mul + t_);
        const int64_t ylo = mul;
        const int64_t yhi = static_cast<int64_t>(std::min<double>(B, static_cast<double>(p)));
        relative_binomials(static_cast<double>(ca), 0, ca, wa_);
        relative_binomials(B, ylo, yhi, wb_);
        relative_binomials(static_cast<double>(cc), 0, cc, wc_);
        double total = 0.0;
        int64_t count = 0;
        for (int64_t x = 0; x <= ca; ++x)
            for (int64_t z = 0; z <= cc; ++z) {
                const int64_t y = p - x - z;
                const double v = y <= yhi ? wa_[x] * wb_[y - ylo] * wc_[z] : 0.0;
                if (!(v > 0.0)) continue;
                w[count] = v;
                place[count++] = (y - mul) * P1 + (p - x);
                total += v;
            }
        for (int64_t q = 0; q < count; ++q) w[q] /= total;
        tcount_[slot] = count;
        return count;
    }

    /// The straddling windows of interior run i (multiplicity mul; the run before has value
    /// ua; after[mul + 1 ..] are the knots after the run): a^ca ub^(mul+t) c^cc with
    /// ca + cc = p - mul, ca, cc >= 1, within the neighbouring runs. Each is an average of the
    /// blossoms f(a^x b^y c^z) (y >= mul, so all of the polynomial on [b, c]). The triangle of
    /// the extraction at ub holds them while z stays within the copies of c: level y - mul,
    /// point y + z holds f(a^x b^y T[1 .. z]), T the knots after the run. Beyond, c takes the
    /// place of the knots after its run one at a time (Boehm's rule along the level):
    /// f(a^x b^y c^(k+1) T') = r f(a^(x+1) b^y c^k T') + (1 - r) f(a^x b^y c^k T' t),
    /// c = r a + (1 - r) t, t the knot it replaces: a convex combination, in place, so
    /// that point y + z of level y - mul then holds f(a^x b^y c^z) for every z needed.
    /// The point of window ca is Q[k], k + 1 = pos_i - ca. These are all the windows over
    /// three runs: one with a copy of each outer value holds p - mul >= 2 of them.
    void straddlers(int64_t i, int64_t mul, double ua, const double* after, double* Q) {
        const int64_t p = p_, P1 = p + 1, most = p - mul;
        const int64_t mul_c = this->mul(i + 1), A = cnt(i - 1), C = cnt(i + 1);
        // the windows formed: ca in [lo, hi], within the runs on either side
        const int64_t lo = std::max<int64_t>(1, most - C), hi = std::min(most - 1, A);
        if (lo > hi) return;
        const int64_t need = most - lo;  // copies of c they need
        if (need > mul_c) {
            const double c = after[mul + 1];
            // ratios_[r]: c in place of T[mul_c + r], measured from it (none is 0: the knots
            // after c's run lie above it)
            for (int64_t r = 1; r <= need - mul_c; ++r)
                ratios_[r] = boehm_ratio<From::upper>(c, ua, after[mul + mul_c + r]);
            for (int64_t y = mul; y < p - mul_c; ++y) {
                const int64_t zmax = std::min(need, p - y);
                // pass k: point y + k + r of the level (r knots after k copies of c) takes
                // c in place of its last knot; point y + k + 1 then holds z = k + 1
                for (int64_t k = mul_c; k < zmax; ++k) {
                    double* at = tri_ + (y - mul) * P1 + y + k;
                    for (int64_t r = zmax - k; r >= 1; --r)
                        at[r] = boehm_mix<From::upper>(ratios_[r], at[r - 1], at[r]);
                }
            }
        }
        const int64_t side = P1 * P1;
        for (int64_t ca = lo; ca <= hi; ++ca) {
            const int64_t slot = cache_weights() ? ca : 0;
            const int64_t terms =
                wkey_[slot] == mul ? tcount_[slot] : form_straddler_terms(mul, ca, slot);
            const double* w = weights_ + slot * side;
            const int64_t* at = tplace_ + slot * side;
            double v = 0.0;
            for (int64_t q = 0; q < terms; ++q) v += w[q] * tri_[at[q]];
            Q[pos_[i] - ca - 1] = v;
        }
    }

    /// The Bezier extraction from left to right, writing the points of every window whose
    /// last value has been reached.
    bool sweep(double* Q) {
        const int64_t p = p_, last_run = s_ + 1;
        std::copy_n(c_.C, p + 1, tri_);  // the first segment's points
        int64_t k = 0;  // the next window to write
        if (!emit(0, k, Q)) return false;
        int64_t a = p, b = p + 1;
        double ua = c_.K[p];
        for (int64_t i = 1; i <= last_run; ++i) {
            // the run, K[b .. b + mul - 1]: interior ones in K[p + 1 .. N], then the end
            const int64_t mul = this->mul(i);
            b += mul - 1;
            const double ub = c_.K[b];
            const int64_t r = p - mul;
            // the next segment's first points, level 0 of the next triangle: this one's right
            // edge (before the straddlers work in this one), then the curve's
            extract(c_.K + a, ua, ub, mul, prev_, tri_next_);
            if (i < last_run) {
                for (int64_t j = std::max<int64_t>(r, 0); j <= p; ++j)
                    tri_next_[j] = c_.C[b - p + j];
                if (r >= 2) straddlers(i, mul, ua, c_.K + a, Q);
                std::swap(tri_, tri_next_);
                a = b;
                ++b;
                ua = ub;
            }
            if (!emit(i, k, Q)) return false;
        }
        return k == nh_ + 1;
    }

    /// Writes the points of the windows whose last knot lies in run `step` (window k covers
    /// Uh[k + 1 .. k + ph]; run q starts at pos_q in Uh), from window k on, those before
    /// written. False for a window over four runs or more, which a raise at once does not
    /// take (degree_elevation raises such curves by ones).
    bool emit(int64_t step, int64_t& k, double* Q) {
        const int64_t p = p_, ph = ph_;
        const int64_t b0 = pos_[step], stop = std::min(nh_, b0 + cnt(step) - 1 - ph);
        if (step >= 2 && k <= stop && k + 1 < pos_[step - 2]) return false;
        // in run step - 2: three values, written by the straddlers of the middle run
        if (step >= 1) k = std::max(k, std::min(stop, pos_[step - 1] - 2) + 1);
        // in run step - 1: the Bezier segment raised; e copies of the last value
        for (; k <= stop && k + 1 < b0; ++k) {
            const int64_t e = k + ph - b0 + 1;
            Q[k] = raised_point(row(e), prev_, p, t_, e);
        }
        // in run step: one value, from the span below it (the Bezier end of the segment
        // before) when a smaller knot precedes the window, else the span above it
        for (; k <= stop; ++k) Q[k] = (k + 1 == b0 && step > 0) ? prev_[p] : tri_[0];
        return true;
    }
};

/// One raise of a curve clamped exactly at both ends, whose interior runs hold at most p
/// copies each. Let T be the raised knots (each run with one copy more) and T_j (j = 1 ..
/// p + 1) T less its knots at the places i >= 1 with i = j mod (p + 1). Each run of T loses at
/// most one copy in T_j, so T_j is the curve's own knots with some inserted (a refinement, whose
/// points are convex combinations of the old ones), apart from an unused copy of an end knot.
/// The window of raised point k, T[k + 1 .. k + p + 1], holds one place of each class j; the
/// window less that place is p consecutive knots of T_j, those of T_j's point
/// k - #{1 <= i <= k : i = j mod (p + 1)}. The raised point is the average of the curve's
/// blossom over the window less one knot, so of these p + 1 points. Residues whose T_j are the
/// same knots share one refinement.
class SingleRaise : public Laid<SingleRaise> {
public:
    SingleRaise(const Curve& c, const Runs& runs) : c_(c), runs_(runs), p_(c.d), s_(runs.s) {}

    /// Writes Q[0 .. N + s + 1]: 0, or 1 when scratch could not be had.
    int run(int64_t* index, double* work, double* Q) {
        carve(index, work);
        const int64_t s = s_, P1 = p_ + 1;
        // Interior runs 1 .. s: first place in T.
        place_[1] = p_ + 2;
        for (int64_t r = 2; r <= s; ++r) place_[r] = place_[r - 1] + runs_.mul[r - 1] + 1;
        end_place_ = s > 0 ? place_[s] + runs_.mul[s] + 1 : p_ + 2;
        int64_t hit_counts[2] = {-1, -1};
        int cur = 0;
        for (int64_t j = 1; j <= P1; ++j) {
            // T_j's refinement: the one before serves again where the same runs hold a
            // place of class j
            const int64_t* h = hit_[cur];
            const int64_t hits = class_hits(j, hit_[cur]);
            const int64_t* other = hit_[1 - cur];
            if (!(hits == hit_counts[1 - cur] && std::equal(h, h + hits, other)) &&
                refine(unhit_values(h, hits)))
                return 1;
            hit_counts[cur] = hits;
            cur = 1 - cur;
            add_share(j, Q);
        }
        return 0;
    }

private:
    friend Laid<SingleRaise>;
    const Curve c_;
    const Runs runs_;
    const int64_t p_, s_;
    int64_t *place_ = nullptr, *hit_[2] = {nullptr, nullptr};
    int64_t end_place_ = 0;
    double *X_ = nullptr, *Ubar_ = nullptr, *R_ = nullptr;

    /// The interior runs that hold a place of class j (places j, j + p + 1, ...) into h, in
    /// order; returns their count.
    int64_t class_hits(int64_t j, int64_t* h) const {
        const int64_t s = s_, P1 = p_ + 1;
        const int64_t* mul = runs_.mul;
        int64_t hits = 0;
        for (int64_t i = j, q = 1; q <= s && i < end_place_; i += P1) {
            while (q <= s && place_[q] + mul[q] + 1 <= i) ++q;
            if (q <= s && place_[q] <= i) h[hits++] = q;
        }
        return hits;
    }

    /// The values of the interior runs not among h[0 .. hits - 1] into X_, ascending: the
    /// knots T_j inserts. Returns their count.
    int64_t unhit_values(const int64_t* h, int64_t hits) const {
        int64_t x = 0;
        for (int64_t q = 1, e = 0; q <= s_; ++q) {
            if (e < hits && h[e] == q) ++e;
            else X_[x++] = runs_.value[q];
        }
        return x;
    }

    /// Adds T_j's share, 1 / (p + 1) of its point, to each raised point k: T_j's point k less
    /// the places of class j in 1 .. k (each term scaled first, so that no sum leaves the
    /// double range); the first share is written, not added.
    void add_share(int64_t j, double* Q) const {
        const int64_t Nh = c_.N + s_ + 1, P1 = p_ + 1;
        const double share = 1.0 / static_cast<double>(P1);
        for (int64_t k = 0, d = 0, next = j; k <= Nh; ++d, next += P1) {
            const int64_t stop = std::min(next, Nh + 1);
            const double* from = R_ - d;
            if (j == 1)
                for (; k < stop; ++k) Q[k] = share * from[k];
            else
                for (; k < stop; ++k) Q[k] += share * from[k];
        }
    }

    /// The work space, block by block: indices, then doubles.
    void layout(Blocks<int64_t>& index, Blocks<double>& work) {
        const int64_t N = c_.N, p = p_, s = s_;
        place_ = index.take(s + 2);        // the interior runs' first places in T
        // the runs holding a place of one class, and of the class before: at most s, as a run
        // of T holds mul + 1 <= p + 1 places, so one of each class at most
        hit_[0] = index.take(s);
        hit_[1] = index.take(s);
        X_ = work.take(s);                  // the knots a refinement inserts,
        Ubar_ = work.take(N + p + 2 + s);   // its knots
        R_ = work.take(N + s + 1);          // and its points
    }

    /// The curve's points with the knots X_[0 .. x - 1] (values of interior runs, ascending,
    /// each once) inserted, into R_; Ubar_ takes the knots. 0, or 1 when scratch could not be
    /// had.
    int refine(int64_t x) const {
        if (x == 0) {
            std::copy_n(c_.C, c_.N + 1, R_);
            return 0;
        }
        return knot_refinement(static_cast<int>(c_.N), static_cast<int>(p_), c_.K, c_.C, X_,
                               static_cast<int>(x - 1), Ubar_, R_);
    }
};

/// Some window of the knots raised by t spans four runs or more: two neighbouring interior
/// runs of multiplicities mul[r - 1] and mul[r] with mul[r - 1] + mul[r] + t + 2 <= p.
bool many_runs_per_window(const int64_t* mul, int64_t s, int64_t p, int64_t t) {
    for (int64_t r = 2; r <= s; ++r)
        if (mul[r - 1] + mul[r] + t + 2 <= p) return true;
    return false;
}

}  // namespace

void DegreeElevateCurve(const int* n, const int* p, const double* U, const double* P,
                        const int* t, double* Uh, int* nh, double* Q, int* info) {
    ElevationPlan plan;
    *info = elevation_plan(*n, *p, U, *t, plan);
    if (*info) return;
    *info = degree_elevation(*n, *p, U, P, *t, plan, Uh, Q);
    if (!*info) *nh = static_cast<int>(plan.nh);
}

namespace {

/// Writes the knots K[0 .. m] (as read; u0 and um the first and the last as given) raised by t
/// from degree p into Uh, at most `size` of them: the runs value[1 .. s], mul[1 .. s] of the
/// table with t copies more between the clamped ends.
void write_knots(double u0, double um, const double* K, int64_t m, int64_t p, int64_t t,
                 const double* value, const int64_t* mul, int64_t s, double* Uh, int64_t size) {
    const auto runs = [&](auto&& f) {
        for (int64_t r = 1; r <= s; ++r) f(value[r], mul[r]);
        return K[m - p];
    };
    write_raised(u0, K[p], runs, um, p, t, Uh, size);
}

/// The curve c clamped exactly at both ends: c itself where its first d + 1 knots are copies
/// of the domain's start (knot d) and its last d + 1 copies of the domain's end (knot N + 1),
/// else a copy in `copy`. An end whose knots spread within the tolerance beyond the domain
/// takes its domain end inserted up to d copies, so that its outermost point becomes the
/// curve's value there; the points whose support lies wholly outside the domain are dropped
/// and the knots beyond it set to the end, so that the curve keeps its number of points and
/// knots. The same curve on its domain, each new point a convex combination of the old.
/// False when scratch could not be had.
bool clamp_ends(Curve& c, std::optional<Scratch>& copy) {
    const int64_t N = c.N, d = c.d, m = N + d + 1;
    int64_t sc = 1, ec = 1;  // copies of the domain's start and end, counted from it outwards
    while (sc <= d && c.K[d - sc] == c.K[d]) ++sc;
    while (ec <= d && c.K[N + 1 + ec] == c.K[N + 1]) ++ec;
    if (sc > d && ec > d) return true;
    copy.emplace((m + 1) + (N + 1) + (d + 1));
    if (!copy->ok()) return false;
    double* K = copy->data();
    double* C = K + m + 1;
    double* R = C + N + 1;
    std::copy_n(c.K, m + 1, K);
    std::copy_n(c.C, N + 1, C);
    if (sc <= d) {
        // into span d, whose sc copies end at knot d: round j's last point is point r - j
        const int64_t r = d - sc;
        std::copy_n(C, r + 1, R);
        insert_into_span(d, d, sc, r, K[d], K, R,
                         [&](int64_t j, double, double last) { C[r - j] = last; });
        std::fill_n(K, d, K[d]);
    }
    if (ec <= d) {
        // into span N + ec, whose ec copies end there: round j's first point is N - r + j
        const int64_t r = d - ec, k = N + ec;
        std::copy_n(C + k - d, r + 1, R);
        insert_into_span(d, k, ec, r, K[N + 1], K, R,
                         [&](int64_t j, double first, double) { C[N - r + j] = first; });
        std::fill_n(K + N + 2, d, K[N + 1]);
    }
    c = Curve{N, d, K, C};
    return true;
}

/// The control points Q[0 .. nh] of the curve P on the knots as read K[0 .. n + p + 1],
/// raised by t in one pass over its runs (value, mul: s interior ones and the two ends).
/// Interior runs at an end knot (a knot within the tolerance beyond an end, read in order)
/// give a segment of zero length there: its control points touch no point of the domain;
/// they and the end point are raised as a Bezier polygon, and the rest of the curve is raised
/// without them, clamped at both ends, by one of the two schemes.
int raise_points(int64_t n, int64_t p, const double* K, const double* P, int64_t t,
                 const double* value, const int64_t* mul, int64_t s, int64_t nh, double* Q) {
    const int64_t at_start = s >= 1 && value[1] == K[p] ? mul[1] : 0;
    const int64_t at_end = s >= 1 + (at_start > 0) && value[s] == K[n + 1] ? mul[s] : 0;
    const int64_t core_n = n - at_start - at_end;
    Curve core{core_n, p, K + at_start, P + at_start};
    std::optional<Scratch> clamped;
    if (!clamp_ends(core, clamped)) return 1;
    const Runs core_runs{value + (at_start > 0), mul + (at_start > 0),
                         s - (at_start > 0) - (at_end > 0)};
    const bool single = t == 1;
    SingleRaise once(core, core_runs);
    Raiser raiser(core, t, core_runs);
    int64_t core_indices = 0, core_size = 0;
    if (single)
        once.sizes(core_indices, core_size);
    else
        raiser.sizes(core_indices, core_size);
    const int64_t ends = std::max(at_start, at_end);
    Scratch work(core_size + (ends + 1) + (ends + t + 1));
    ScratchOf<int64_t> index(core_indices);
    if (!work.ok() || !index.ok()) return 1;
    double* row = work.data() + core_size;
    double* raised = row + ends + 1;
    // The polygons first: the raised curve's first and last point (its value at the ends)
    // are the core's.
    if (at_start > 0) {
        raise_polygon(P, at_start, t, row, raised);
        std::copy_n(raised, at_start + t + 1, Q);
    }
    if (at_end > 0) {
        raise_polygon(P + n - at_end, at_end, t, row, raised);
        std::copy_n(raised, at_end + t + 1, Q + nh - at_end - t);
    }
    double* core_Q = Q + (at_start > 0 ? at_start + t : 0);
    if (!single) return raiser.run(index.data(), work.data(), core_Q);
    // A full break (p + 1 copies of an interior knot) parts the curve into pieces that share
    // no control point, each clamped there: each is raised by one on its own, in the work
    // space of the whole.
    for (int64_t a = 0, first = 0, knot = p + 1, r = 1; r <= core_runs.s + 1; ++r) {
        if (r <= core_runs.s && core_runs.mul[r] <= p) {
            knot += core_runs.mul[r];
            continue;
        }
        const int64_t last = r <= core_runs.s ? knot - 1 : core.N;
        SingleRaise piece(Curve{last - first, p, core.K + first, core.C + first},
                          Runs{core_runs.value + a, core_runs.mul + a, r - a - 1});
        if (piece.run(index.data(), work.data(), core_Q)) return 1;
        core_Q += last - first + r - a + 1;
        a = r;
        first = knot;
        knot += p + 1;
    }
    return 0;
}

/// t raises by one, each of the curve the one before made: the curves between take turns in
/// two stages of work space, the last raise writes Uh and Q. Each raise keeps the values of
/// the plan's runs and adds a copy to each interior one; the curves between are clamped
/// exactly at both ends (their outermost knots the domain's ends), the last keeps U's.
int raise_by_ones(int64_t n, int64_t p, const double* U, const double* K, const double* P,
                  int64_t t, const ElevationPlan& plan, double* Uh, double* Q) {
    const int64_t s = plan.s, knots_size = plan.mh + 1, points_size = plan.nh + 1;
    Scratch stages(2 * (knots_size + points_size));
    ScratchOf<int64_t> muls(s + 2);
    if (!stages.ok() || !muls.ok()) return 1;
    int64_t* mul = muls.data();
    std::copy_n(plan.mul + 1, s, mul + 1);
    const double u0 = U[0], um = U[n + p + 1];
    for (int64_t step = 0; step < t; ++step) {
        const bool last = step == t - 1;
        double* to_U = last ? Uh : stages.data() + (step % 2) * (knots_size + points_size);
        double* to_P = last ? Q : to_U + knots_size;
        const int64_t degree = p + step;
        int64_t nh = 0, mh = 0;
        raised_sizes(n, degree, 1, s, nh, mh);
        const int info = raise_points(n, degree, K, P, 1, plan.value, mul, s, nh, to_P);
        if (info) return info;
        write_knots(last ? u0 : K[degree], last ? um : K[n + 1], K, n + degree + 1, degree, 1,
                    plan.value, mul, s, to_U, mh + 1);
        // the raised knots, in exact order
        K = to_U;
        P = to_P;
        n = nh;
        for (int64_t r = 1; r <= s; ++r) ++mul[r];
    }
    return 0;
}

}  // namespace

namespace curvecore {

int degree_elevation(int n_, int p_, const double* U, const double* P, int t_,
                     const ElevationPlan& plan, double* Uh, double* Q) {
    const int64_t n = n_, p = p_, t = t_, m = n + p + 1;
    const int64_t nh = plan.nh, s = plan.s;
    const double* K = plan.K;
    const double* value = plan.value;
    const int64_t* mul = plan.mul;
    // A NaN knot leaves no order to read the knots in: the new knots stand, with NaN points.
    // At degree 0 the knots are distinct (the check allows no repeats): each constant is
    // taken t + 1 times.
    if (plan.nan || p == 0) {
        write_knots(U[0], U[m], K, m, p, t, value, mul, s, Uh, plan.mh + 1);
        for (int64_t i = 0; i <= nh; ++i)
            Q[i] = plan.nan ? std::numeric_limits<double>::quiet_NaN()
                            : P[std::min<int64_t>(i / (t + 1), n)];
        return 0;
    }
    // Windows of the raised knots over four runs or more (two neighbouring interior runs of
    // few copies, t well below p), which the raise at once does not take: raised by one t
    // times instead.
    if (t >= 2 && many_runs_per_window(mul, s, p, t))
        return raise_by_ones(n, p, U, K, P, t, plan, Uh, Q);
    const int info = raise_points(n, p, K, P, t, value, mul, s, nh, Q);
    if (info) return info;
    write_knots(U[0], U[m], K, m, p, t, value, mul, s, Uh, plan.mh + 1);
    return 0;
}

}  // namespace curvecore

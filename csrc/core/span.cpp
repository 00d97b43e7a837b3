// The search of SpanLocator for a parameter outside the previous span: the walk, the scan,
// the switch to jumps and the jumps.
#include <cmath>
#include <cstdint>

#include "span.hpp"

namespace curvecore {

void SpanLocator::away(double u) {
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

int SpanLocator::walk(double u) {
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

int SpanLocator::scan(double u, int start) const {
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
    return static_cast<int>(last_at_or_below(U, lo, hi, u));
}

void SpanLocator::note_descent() {
    ++descents_;
    if (descents_ >= kMinDescents && descents_ * kWalksPerDescent >= walks_) start_jumping();
}

void SpanLocator::start_jumping() {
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

int SpanLocator::jump(double u) const {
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

}  // namespace curvecore

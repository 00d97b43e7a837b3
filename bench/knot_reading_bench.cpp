// Times the core's test whether knots are read as given (four neighbours at a time where SSE2
// is there) against the plain loop of the same test, on ascending time stamps.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/knot_reading.hpp"

namespace {

bool plain_read_as_given(const double* x, int64_t count) {
    bool ordered = true;
    for (int64_t i = 1; i < count; ++i) ordered &= x[i - 1] <= x[i];
    return ordered || curvecore::has_nan(x, count);
}

template <class F>
double best_seconds(F&& f, int reps) {
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < reps; ++k) f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count() / reps);
    }
    return best;
}

}  // namespace

int main() {
    volatile bool sink = false;
    for (const int64_t n : {1000, 100000, 1000000}) {
        std::vector<double> x(n);
        for (int64_t i = 0; i < n; ++i) x[i] = 1.7e9 + 0.01 * static_cast<double>(i);
        const int reps = static_cast<int>(200000000 / n);
        const double ours =
            best_seconds([&] { sink = sink ^ curvecore::read_as_given(x.data(), n); }, reps);
        const double plain =
            best_seconds([&] { sink = sink ^ plain_read_as_given(x.data(), n); }, reps);
        std::printf("%8lld knots  ours/plain %.2f\n", static_cast<long long>(n), ours / plain);
    }
}

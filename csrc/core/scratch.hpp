// Per-call scratch memory and the checks shared by the core's routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "curvecore.hpp"

namespace curvecore {

/// One block of doubles for a routine's work space: small blocks live on the stack, larger
/// ones come from the process allocator and are freed on every path.
class Scratch {
public:
    explicit Scratch(int64_t count) {
        if (count <= kLocal) {
            data_ = local_;
        } else if (count <= static_cast<int64_t>(SIZE_MAX / sizeof(double))) {
            data_ = static_cast<double*>(std::malloc(static_cast<size_t>(count) * sizeof(double)));
        }
    }
    ~Scratch() {
        if (data_ != local_) std::free(data_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    bool ok() const { return data_ != nullptr; }
    double* data() { return data_; }

private:
    static constexpr int64_t kLocal = 96;
    double local_[kLocal];
    double* data_ = nullptr;
};

/// The checks that open every routine with a spline triple: -2 p < 0, -1 n < p, -3 invalid
/// knot vector; 0 when all pass.
inline int check_spline(const int* n, const int* p, const double* U) {
    if (*p < 0) return -2;
    if (*n < *p) return -1;
    if (ValidKnotVector(n, p, U)) return -3;
    return 0;
}

/// u lies in [lo, hi] (exact comparison; false for NaN).
inline bool in_domain(double u, double lo, double hi) { return u >= lo && u <= hi; }

}  // namespace curvecore

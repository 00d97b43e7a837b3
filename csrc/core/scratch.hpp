// Per-call scratch memory, the one way the core and the extension modules get work space, and
// the checks shared by the core's routines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace curvecore {

/// The work space of one call: `count` values of T (at least room for one, so that no
/// routine sees a null pointer), zero-filled on request. Small blocks live on the stack,
/// larger ones come from the process allocator; freed on every path. ok() is false when the
/// memory could not be had.
template <class T>
class ScratchOf {
    static_assert(std::is_arithmetic_v<T>, "scratch holds plain numbers");

public:
    explicit ScratchOf(int64_t count, bool zeroed = false) {
        if (count <= kLocal) {
            data_ = local_;
            if (zeroed && count > 0) std::fill_n(local_, count, T{});
        } else if (count <= static_cast<int64_t>(PTRDIFF_MAX / sizeof(T))) {
            const size_t n = static_cast<size_t>(count);
            void* p = zeroed ? std::calloc(n, sizeof(T)) : std::malloc(n * sizeof(T));
            data_ = static_cast<T*>(p);
        }
    }
    ~ScratchOf() {
        if (data_ != local_) std::free(data_);
    }
    ScratchOf(const ScratchOf&) = delete;
    ScratchOf& operator=(const ScratchOf&) = delete;

    bool ok() const { return data_ != nullptr; }
    T* data() { return data_; }
    T& operator[](int64_t i) { return data_[i]; }

private:
    static constexpr int64_t kLocal = 768 / sizeof(T);
    T local_[kLocal];
    T* data_ = nullptr;
};

/// Scratch doubles, the common case.
using Scratch = ScratchOf<double>;

/// The knot-vector test of ValidKnotVector: true when U (shape (n + p + 2,)) passes. It lets an
/// interior NaN pass (a NaN compares below nothing); `nan` then tells that U holds one, and
/// *exact (if asked for) whether U[p .. n + 1] is in exact order, free of NaN.
bool knot_vector_valid(int64_t n, int64_t p, const double* U, bool& nan, bool* exact = nullptr);

/// The checks that open every routine with a spline triple: -2 p < 0, -1 n < p, -3 invalid
/// knot vector; 0 when all pass. When they pass, *nan and *exact (if asked for) tell what
/// knot_vector_valid tells.
inline int check_spline(const int* n, const int* p, const double* U, bool* nan = nullptr,
                        bool* exact = nullptr) {
    if (*p < 0) return -2;
    if (*n < *p) return -1;
    bool found = false;
    if (!knot_vector_valid(*n, *p, U, found, exact)) return -3;
    if (nan) *nan = found;
    return 0;
}

/// u lies in [lo, hi] (exact comparison; false for NaN).
inline bool in_domain(double u, double lo, double hi) { return u >= lo && u <= hi; }

/// Every parameter of C[0 .. np] lies in [lo, hi] (in_domain).
inline bool all_in_domain(const double* C, int64_t np, double lo, double hi) {
    bool ok = true;
    for (int64_t j = 0; j <= np; ++j) ok &= in_domain(C[j], lo, hi);
    return ok;
}

}  // namespace curvecore

// The common construction of every factory: sizes checked in 64 bits, the two result buffers
// allocated, handed over to a new Trajectory1d or freed; and the checks the factories share.
#include "forge.hpp"

namespace trajforge {

void Result::require_sizes(int64_t p, int64_t n) {
    // The trajectory keeps p and n in 32 bits and the toolkit takes arrays whose highest
    // index fits 32 bits: a larger result could never be used, so it is not allocated.
    const int64_t knots = n + p + 2;
    if (p < 0 || n < 0 || p > INT32_MAX || n > INT32_MAX || knots - 1 > INT32_MAX)
        pz::raise(PyExc_MemoryError, "memory allocation failed");
}

Result::Result(int64_t p, int64_t n) : p_(p), n_(n) {
    require_sizes(p, n);
    knots_ = static_cast<double*>(PyMem_Malloc(static_cast<size_t>(knot_count()) * sizeof(double)));
    if (!knots_) pz::raise(PyExc_MemoryError, "memory allocation failed");
    cpts_ = static_cast<double*>(PyMem_Malloc(static_cast<size_t>(cpts_count()) * sizeof(double)));
    if (!cpts_) {
        PyMem_Free(knots_);
        knots_ = nullptr;
        pz::raise(PyExc_MemoryError, "memory allocation failed");
    }
}

Result::~Result() {
    PyMem_Free(knots_);
    PyMem_Free(cpts_);
}

pz::Ref Result::hand_over(int32_t order) {
    const trajmodel::OwnerOpt owner{1, 1};
    PyObject* t = g_traj_table->from_ptrs(knots_, cpts_, static_cast<int32_t>(p_),
                                          static_cast<int32_t>(n_), static_cast<uint32_t>(order),
                                          &owner);
    if (!t) throw pz::PyErrorSet{};
    knots_ = cpts_ = nullptr;
    return pz::Ref::steal(t);
}

void fail(const char* text) { pz::raise(PyExc_ValueError, "%s", text); }

void require_order(int32_t order) {
    if (order < 0)
        pz::raise(PyExc_ValueError, "'order' value must be greater than or equal to zero: %d", order);
}

void require_domain(double start, double stop) {
    if (!(start < stop)) fail("'stop' must be greater than 'start'");
}

bool issorted(const double* arr, Py_ssize_t n) {
    for (Py_ssize_t i = 1; i < n; ++i)
        if (arr[i - 1] >= arr[i]) return false;
    return true;
}

}  // namespace trajforge

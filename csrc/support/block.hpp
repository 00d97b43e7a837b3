// An array of doubles from the interpreter's allocator, for the arrays of new trajectories.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <utility>

#include "errors.hpp"
#include "interpreter.hpp"
#include "types.hpp"

namespace pz {

/// `count` doubles from PyMem_Malloc, freed unless released (or the thread is being ended,
/// see ending_thread). A count that is not positive or too large for the allocator raises
/// MemoryError "memory allocation failed".
class Block {
public:
    Block() = default;
    explicit Block(int64_t count) {
        if (count <= 0 || count > PY_SSIZE_T_MAX / static_cast<int64_t>(sizeof(double)))
            raise_no_memory();
        data_ = static_cast<double*>(PyMem_Malloc(static_cast<size_t>(count) * sizeof(double)));
        if (!data_) raise_no_memory();
        count_ = count;
    }
    Block(Block&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)), count_(std::exchange(o.count_, 0)) {}
    Block& operator=(Block&& o) noexcept {
        if (this != &o) {
            PyMem_Free(data_);
            data_ = std::exchange(o.data_, nullptr);
            count_ = std::exchange(o.count_, 0);
        }
        return *this;
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() {
        if (data_ && !ending_thread()) PyMem_Free(data_);
    }

    double* get() const { return data_; }
    int64_t size() const { return count_; }
    /// The whole block, or its leading `count` doubles (never more than it holds), as a
    /// toolkit array view without owner.
    Array1 view() const { return view(count_); }
    Array1 view(int64_t count) const {
        return Array1{data_, static_cast<Py_ssize_t>(count < count_ ? count : count_), nullptr};
    }
    double* release() {
        count_ = 0;
        return std::exchange(data_, nullptr);
    }
    /// Shrinks or grows to `count` doubles, keeping the contents; MemoryError as above.
    void resize(int64_t count) {
        if (count <= 0 || count > PY_SSIZE_T_MAX / static_cast<int64_t>(sizeof(double)))
            raise_no_memory();
        void* p = PyMem_Realloc(data_, static_cast<size_t>(count) * sizeof(double));
        if (!p) raise_no_memory();
        data_ = static_cast<double*>(p);
        count_ = count;
    }

private:
    double* data_ = nullptr;
    int64_t count_ = 0;
};

}  // namespace pz

// Refusing output arrays that share memory with another argument.
//
// The rule, the same for every function of the package: an array a function writes (an output
// or an in-out argument) must not share memory with any other array argument of the call,
// output or input; such a call raises ValueError naming both arguments before anything is
// written. An in-out argument that is documented to work in place is one argument, so it is
// never compared with itself. Inputs may share memory with each other.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "errors.hpp"
#include "types.hpp"

namespace pz {

/// The bytes [lo, hi) of an array argument's buffer, with the argument's name. A null or
/// empty view is an empty range, which overlaps nothing.
struct Region {
    const char* name;
    std::uintptr_t lo, hi;

    Region(const char* n, const Array1& a) : Region(n, a.data, a.len) {}
    Region(const char* n, const ConstArray1& a) : Region(n, a.data, a.len) {}
    Region(const char* n, const Array2& a) : Region(n, a.data, a.rows * a.cols) {}

    bool overlaps(const Region& o) const {
        return lo < hi && o.lo < o.hi && lo < o.hi && o.lo < hi;
    }

private:
    Region(const char* n, const double* data, Py_ssize_t count)
        : name(n),
          lo(reinterpret_cast<std::uintptr_t>(data)),
          hi(data && count > 0 ? lo + static_cast<std::uintptr_t>(count) * sizeof(double) : lo) {}
};

/// ValueError "'a' shares memory with 'b'".
[[noreturn]] inline void raise_shared(const Region& a, const Region& b) {
    raise(PyExc_ValueError, "'%s' shares memory with '%s'", a.name, b.name);
}

/// Refuses a call in which an array of `written` shares memory with another array of
/// `written` or with one of `read`: ValueError "'Q' shares memory with 'U'".
inline void refuse_overlap(std::initializer_list<Region> written,
                           std::initializer_list<Region> read = {}) {
    for (auto w = written.begin(); w != written.end(); ++w) {
        for (auto o = w + 1; o != written.end(); ++o)
            if (w->overlaps(*o)) raise_shared(*w, *o);
        for (const Region& r : read)
            if (w->overlaps(r)) raise_shared(*w, r);
    }
}

}  // namespace pz

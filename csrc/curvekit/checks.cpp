// Translation of core error codes and the size checks shared by the function families.
#include "kit.hpp"

namespace curvekit {

void check_info(int info) {
    if (info < 0)
        pz::raise(PyExc_ValueError, "the algorithm failed with 'info' value: %d", info);
    switch (info) {
        case 1: pz::raise_no_memory();
        case 2: pz::raise(PyExc_ZeroDivisionError, "float division by zero");
        case 3: PyErr_SetNone(PyExc_NotImplementedError); throw pz::PyErrorSet{};
        case 4: pz::raise(PyExc_Exception, "exceeded max iterations");
        case 5: pz::raise(PyExc_IndexError, "out of range");
        case 6: pz::raise(PyExc_Exception, "error");
        default: return;
    }
}

int highest_index(Py_ssize_t len, const char* name) {
    if (len - 1 > INT32_MAX) pz::raise(PyExc_ValueError, "'%s' is too long: %zd", name, len);
    return static_cast<int>(len - 1);
}

void require_degree(int32_t p) {
    if (p < 0) pz::raise(PyExc_ValueError, "'p' must be non-negative: %d", p);
}

void require_length(Py_ssize_t len, int64_t need, const char* name, const char* unit) {
    if (len < need)
        pz::raise(PyExc_ValueError, "'%s' is too short: needs %lld %s, has %zd", name,
                  static_cast<long long>(need), unit, len);
}

}  // namespace curvekit

/// The module's error translation as a plain C symbol, so that tests can drive every code:
/// returns 0, or -1 with the exception set.
extern "C" __attribute__((visibility("default"))) int _check_info(int info) noexcept {
    return pz::boundary([&] {
        curvekit::check_info(info);
        return 0;
    }, -1);
}


// Shared pieces of the trajforge module: the bound entries and classes, the result buffers
// every factory builds and hands over, the checks the factories share, the Python argument
// kinds of the factories and the rows through which each family joins the module.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <span>
#include <type_traits>

#include "core/tolerance.hpp"
#include "curvekit/curvekit_api.hpp"
#include "support/block.hpp"
#include "support/convert.hpp"
#include "support/descriptor.hpp"
#include "support/entries.hpp"
#include "support/errors.hpp"
#include "support/function.hpp"
#include "support/ref.hpp"
#include "trajforge/trajforge_api.hpp"
#include "trajmodel/trajmodel_api.hpp"

namespace trajforge {

// ---- what start-up binds ----

/// The toolkit entries the factories call, bound at start-up in this order.
#define TRAJFORGE_KIT(X)                                                                           \
    X(validknots)                                                                                  \
    X(averaging)                                                                                   \
    X(averaging2)                                                                                  \
    X(averaging3)                                                                                  \
    X(gcsplint)                                                                                    \
    X(gdsplint)                                                                                    \
    X(cdsplint)                                                                                    \
    X(gadsplint)                                                                                   \
    X(getbmtxelement)

struct Kit {
    PZ_KIT(curvekit::Entries, TRAJFORGE_KIT)
};
extern Kit g_kit;

/// The native method table of Trajectory1d (from_ptrs, degelev).
extern const trajmodel::TrajectoryTable* g_traj_table;
extern PyTypeObject* g_traj_type;

using pz::call_entry;

// ---- results ----

/// The arrays of a new trajectory (the contract's NewArrays), handed over through
/// Trajectory1d's table.
using trajmodel::NewArrays;

/// The new trajectory of derivation order `order` owning the arrays of `r`, whose knots the
/// factory made: ValueError "the new trajectory would have knots that the evaluation
/// refuses: ..." unless the knot test passes them.
pz::Ref new_trajectory(NewArrays&& r, int32_t order);

/// ValueError "<what> must give finite knots and control points" when a value of either
/// array is infinite or NaN: a fill whose arithmetic overflowed, before the hand-over.
void require_finite(const NewArrays& r, const char* what);

// ---- checks shared by the factories ----

/// ValueError with a fixed text.
[[noreturn]] void fail(const char* text);

/// ValueError "'order' value must be greater than or equal to zero: <order>" when negative.
void require_order(int32_t order);

/// Nothing when [start, stop] is a domain the knot test accepts (curvecore::domain_valid);
/// else ValueError "'stop' must be greater than 'start'" when stop does not lie above start
/// by more than the knot tolerance (a NaN end too), or "'stop' - 'start' must be finite:
/// <length>" for an infinite end or a length that overflows.
void require_domain(double start, double stop);

using curvecore::first_nonfinite;

/// ValueError "'<name>' must be finite: <value>" at the first infinite or NaN value of
/// x[0 .. n - 1] (an argument of the factory: one number, a pair or an array).
void require_finite(const double* x, Py_ssize_t n, const char* name);

/// The order test of the data abscissae: strictly increasing, a pair holding a NaN passes
/// (a NaN is refused later, by the fill).
inline bool issorted(const double* arr, Py_ssize_t n) {
    return curvecore::strictly_increasing(arr, n, curvecore::NanPair::passes);
}

// ---- factories that others in the module build on ----

pz::Ref constant(double start, double stop, int32_t p, int32_t order, double k);
/// `what` names the arguments that a line whose values overflow is refused for.
pz::Ref lin1p(double start, double stop, int32_t p, int32_t order, Pair pt, double m,
              const char* what = "'pt' and 'm'");
pz::Ref fromdatawaed(Array1 xp, Array1 fp, int32_t p, int32_t order, Array1 Ds, Array1 De);

// ---- Python argument kinds of the factories ----

/// A truth value (clamp, dimless): the object's truth, None false.
struct Flag {
    int32_t value;
};

/// An optional Python argument of type T: null when the caller left it out.
template <class T>
struct Optional {
    T value;
};

// ---- the module's rows ----

using pz::Flagged;

/// A factory: its native entry is `E`, by default the implementation with the dispatch
/// flag appended.
template <auto F, auto E = &Flagged<F>::body>
using Function = pz::Function<F, E>;

// The factories, listed in trajforge_api.hpp.
namespace fn {
TRAJFORGE_FUNCTIONS(PZ_DECLARE_FUNCTION)
}  // namespace fn

}  // namespace trajforge

namespace pz {

template <> struct Arg<trajforge::Pair> {
    trajforge::Pair value{0.0, 0.0};
    /// A tuple (or tuple subclass) of exactly two numbers.
    void set(PyObject* o, const char*) {
        if (!PyTuple_Check(o) || PyTuple_GET_SIZE(o) != 2)
            raise(PyExc_TypeError, "Expected %.16s of size %d, got %.200s", "a tuple", 2,
                  Py_TYPE(o)->tp_name);
        value.x = to_double(PyTuple_GET_ITEM(o, 0));
        value.y = to_double(PyTuple_GET_ITEM(o, 1));
    }
    trajforge::Pair get() const { return value; }
};

template <> struct Arg<trajforge::Flag> {
    trajforge::Flag value{0};
    void set(PyObject* o, const char*) {
        const int truth = PyObject_IsTrue(o);
        check_status(truth);
        value.value = truth;
    }
    trajforge::Flag get() const { return value; }
};

template <class T> struct IsOptional<const trajforge::Optional<T>*> : std::true_type {};

template <class T> struct Arg<const trajforge::Optional<T>*> {
    trajforge::Optional<T> record{};
    bool given = false;
    void set(PyObject* o, const char* name) {
        Arg<T> one;
        one.set(o, name);
        record.value = one.get();
        given = true;
    }
    const trajforge::Optional<T>* get() const { return given ? &record : nullptr; }
};

}  // namespace pz

// What pyzuvo.trajmodel shares with the modules that use its classes: the object layouts,
// the optional-argument records, the native method tables, the import of all three, and the
// trajectory contract every module keeps to: how a trajectory's arrays are read and sized,
// how new arrays are handed to a new trajectory, and when two trajectories can be summed.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "core/tolerance.hpp"
#include "curvekit/curvekit_api.hpp"
#include "support/block.hpp"
#include "support/classes.hpp"
#include "support/entries.hpp"
#include "support/ref.hpp"
#include "support/types.hpp"

namespace trajmodel {

using pz::Array1;
using pz::ConstArray1;
using pz::TolOpt;

/// A point condition: the value `val` of the derivative of order `order` at `t`.
struct c_point1d {
    double t;
    double val;
    uint32_t order;
};

/// Optional derivation order `nu` (default 1).
struct NuOpt {
    int32_t count;
    int32_t nu;
};

/// Optional owner flag of from_ptrs (default 0).
struct OwnerOpt {
    int32_t count;
    int32_t owner;
};

}  // namespace trajmodel

template <> struct pz::TypeCode<trajmodel::c_point1d> { static constexpr char value = 'c'; };
template <> struct pz::TypeCode<const trajmodel::NuOpt*> { static constexpr char value = 'n'; };
template <> struct pz::TypeCode<const trajmodel::OwnerOpt*> { static constexpr char value = 'w'; };
template <> struct pz::TypeCode<double*> { static constexpr char value = 'D'; };
template <> struct pz::IsOptional<const trajmodel::NuOpt*> : std::true_type {};
template <> struct pz::IsOptional<const trajmodel::OwnerOpt*> : std::true_type {};

namespace pz {

/// Derivation order: an int, given as a record of count 1.
template <> struct Arg<const trajmodel::NuOpt*> {
    trajmodel::NuOpt record{0, 1};
    bool given = false;
    void set(PyObject* o, const char*) {
        record = {1, to_int32(o)};
        given = true;
    }
    const trajmodel::NuOpt* get() const { return given ? &record : nullptr; }
};

}  // namespace pz

namespace trajmodel {

struct BaseTable;
struct PointTable;
struct TrajectoryTable;

/// PyZUVOObject: the object header and the class's native method table.
struct PyZUVOObject {
    PyObject_HEAD
    const BaseTable* vtab;
};

/// Point1d: one point condition.
struct Point1dObject {
    PyZUVOObject base;
    c_point1d p;
};

// ---- the raw setters ----
//
// The setters that take a trajectory's data as given, unchecked (see "usable in, usable
// out" below). They alone make a RawSetter, the key without which knots cannot be committed
// unchecked (KnotOrigin::raw), a trajectory's knot pointer set, a writable pointer to held
// knots had, or a NewArrays' arrays taken out of it.

pz::Ref from_ptrs(double* knots, double* cpts, int32_t p, int32_t n, uint32_t order, bool owner);
pz::Ref new_struct(int32_t p, int32_t n, uint32_t order);
void dset_data(PyObject* self, PyObject* knots, PyObject* cpts, int32_t p, int32_t n,
               uint32_t order, int32_t owner);
pz::Ref load_trajectory(PyObject* fname, PyObject* ID);
pz::Ref knot_view(PyObject* self);
PyObject* traj_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);
void traj_dealloc(PyObject* self);

class RawSetter {
    RawSetter() = default;
    friend pz::Ref from_ptrs(double*, double*, int32_t, int32_t, uint32_t, bool);
    friend pz::Ref new_struct(int32_t, int32_t, uint32_t);
    friend void dset_data(PyObject*, PyObject*, PyObject*, int32_t, int32_t, uint32_t, int32_t);
    friend pz::Ref load_trajectory(PyObject*, PyObject*);
    friend pz::Ref knot_view(PyObject*);
    friend PyObject* traj_new(PyTypeObject*, PyObject*, PyObject*);
    friend void traj_dealloc(PyObject*);
};

/// A trajectory's knot pointer, laid out as the plain pointer of the object's public field:
/// anyone reads the knots through it, only a raw setter (with its key) sets it. Zeroed
/// memory is a null pointer, as the class's allocation leaves it.
class KnotPointer {
public:
    KnotPointer& operator=(const KnotPointer&) = delete;  // another's knots only through set
    const double* get() const { return knots_; }
    void set(double* knots, RawSetter) { knots_ = knots; }

private:
    double* knots_;
};

/// Trajectory1d: the public fields in their fixed order, then private bookkeeping that only
/// pyzuvo.trajmodel touches.
struct Trajectory1dObject {
    PyZUVOObject base;
    int32_t p;                ///< degree
    int32_t n;                ///< highest control-point index
    uint32_t order;           ///< derivation order
    KnotPointer _knotvector;  ///< n + p + 2 knots, or null
    double* _cpts;            ///< n + 1 control points, or null
    int32_t ptrs_owner;       ///< 1: the trajectory frees both arrays
    // ---- private ----
    PyObject* block;  ///< the array block that frees both arrays, or null when nothing of
                      ///< this module frees them (see "The arrays of a trajectory" below)
    vectorcallfunc vectorcall;  ///< the call operator's way in (the class's
                                ///< __vectorcalloffset__); null: through tp_call
};

static_assert(sizeof(KnotPointer) == sizeof(double*) && alignof(KnotPointer) == alignof(double*) &&
                  std::is_trivial_v<KnotPointer> && std::is_standard_layout_v<Trajectory1dObject>,
              "the knot pointer keeps the object's layout");

// ---- native method tables ----
//
// Slots that carry a Python-visible method take, after their own arguments, the dispatch
// flag (0: a Python subclass's override runs instead; 1: this class's body). An optional
// record comes last; null or a count of 0 means the defaults. Results: a PyObject* slot
// returns a new reference or null with the exception set; a void, double or int slot leaves
// the exception pending (PyErr_Occurred) on failure.

using loadxml_fn = PyObject* (*)(PyObject* fname, PyObject* ID) noexcept;
using getattrib_fn = PyObject* (*)(PyObject* self, int32_t flag) noexcept;
using addobject_fn = void (*)(PyObject* self, PyObject* root, PyObject* ID, int32_t flag) noexcept;
using updateobject_fn = void (*)(PyObject* self, PyObject* tree, PyObject* node, PyObject* ID,
                                 int32_t flag) noexcept;
using savexml_fn = void (*)(PyObject* self, PyObject* fname, PyObject* ID, int32_t flag) noexcept;

using copy_fn = PyObject* (*)(PyObject* self, int32_t flag) noexcept;
using from_ptrs_fn = PyObject* (*)(double* knotvector, double* cpts, int32_t p, int32_t n,
                                   uint32_t order, const OwnerOpt* opt) noexcept;
using new_struct_fn = PyObject* (*)(int32_t p, int32_t n, uint32_t order) noexcept;
using c_eq_fn = int32_t (*)(PyObject* self, PyObject* other) noexcept;
using scalar_fn = void (*)(PyObject* self, double x) noexcept;
using scalar_flag_fn = void (*)(PyObject* self, double x, int32_t flag) noexcept;
using binary_fn = PyObject* (*)(PyObject* self, PyObject* other, int32_t flag) noexcept;
using sget_fn = PyObject* (*)(PyObject* self, int32_t flag) noexcept;
using dset_data_fn = void (*)(PyObject* self, PyObject* knots, PyObject* cpts, int32_t p, int32_t n,
                              uint32_t order, int32_t owner, int32_t flag) noexcept;
using peval_fn = double (*)(PyObject* self, double x, int32_t flag) noexcept;
using ceval_fn = void (*)(PyObject* self, Array1 xp, int32_t flag) noexcept;
using dpeval_fn = double (*)(PyObject* self, double x, int32_t flag, const NuOpt* opt) noexcept;
using dceval_fn = void (*)(PyObject* self, Array1 xp, int32_t flag, const NuOpt* opt) noexcept;
using adapt_fn = void (*)(PyObject* self, double start, double stop, int32_t flag) noexcept;
using nu_fn = PyObject* (*)(PyObject* self, int32_t flag, const NuOpt* opt) noexcept;
using knotins_fn = PyObject* (*)(PyObject* self, double u, int32_t r, int32_t flag) noexcept;
using knotref_fn = PyObject* (*)(PyObject* self, Array1 X, int32_t flag) noexcept;
using knotrem_fn = PyObject* (*)(PyObject* self, double u, int32_t r, int32_t flag,
                                 const TolOpt* opt) noexcept;
using knotsrem_fn = PyObject* (*)(PyObject* self, int32_t flag, const TolOpt* opt) noexcept;
using condition_fn = void (*)(PyObject* self, PyObject* p, int32_t flag) noexcept;

// Each list names the slots in table order with their types; the structs and the table's
// signature text are both generated from it, so provider and user cannot drift apart.
#define TRAJMODEL_BASE_SLOTS(X)                \
    X(c_loadxml, loadxml_fn)                   \
    X(_getAttrib, getattrib_fn)                \
    X(_addPyZUVOObject, addobject_fn)          \
    X(_updatePyZUVOObject, updateobject_fn)    \
    X(savexml, savexml_fn)

#define TRAJMODEL_POINT_SLOTS(X)               \
    X(c_loadxml, loadxml_fn)                   \
    X(copy, copy_fn)

#define TRAJMODEL_TRAJECTORY_SLOTS(X)          \
    X(from_ptrs, from_ptrs_fn)                 \
    X(new_struct, new_struct_fn)               \
    X(c_loadxml, loadxml_fn)                   \
    X(c_eq, c_eq_fn)                           \
    X(c_iadd, scalar_fn)                       \
    X(c_imul, scalar_fn)                       \
    X(c_splcsum, binary_fn)                    \
    X(c_splcmul, binary_fn)                    \
    X(_sget_knotvector, sget_fn)               \
    X(_sget_cpts, sget_fn)                     \
    X(_dset_data, dset_data_fn)                \
    X(peval, peval_fn)                         \
    X(ceval, ceval_fn)                         \
    X(dpeval, dpeval_fn)                       \
    X(dceval, dceval_fn)                       \
    X(c_shift, scalar_fn)                      \
    X(rshift, scalar_flag_fn)                  \
    X(ashift, scalar_flag_fn)                  \
    X(c_hscale, scalar_fn)                     \
    X(hscale, scalar_flag_fn)                  \
    X(adapt, adapt_fn)                         \
    X(derivative, nu_fn)                       \
    X(antiderivative, nu_fn)                   \
    X(knotins, knotins_fn)                     \
    X(knotref, knotref_fn)                     \
    X(knotrem, knotrem_fn)                     \
    X(knotsrem, knotsrem_fn)                   \
    X(knotrem_notol, knotins_fn)               \
    X(copy, copy_fn)                           \
    X(degelev, nu_fn)                          \
    X(setValueTr_Point1d, condition_fn)        \
    X(setValueTr_tuple, condition_fn)          \
    X(setValueAm_Point1d, condition_fn)        \
    X(setValueAm_tuple, condition_fn)

#define TRAJMODEL_FIELD(name, type) type name;
#define TRAJMODEL_SIG(name, type) \
    text += #name "=", text += pz::Signature<type>::text.data(), text += ';';

/// The slots every persistable object has: loading from a document, its attributes, adding
/// and updating its element, saving.
struct BaseTable {
    TRAJMODEL_BASE_SLOTS(TRAJMODEL_FIELD)
};

/// The base's slots, then those of a point condition.
struct PointTable {
    BaseTable base;
    TRAJMODEL_POINT_SLOTS(TRAJMODEL_FIELD)
};

/// The base's slots, then those of a trajectory.
struct TrajectoryTable {
    BaseTable base;
    TRAJMODEL_TRAJECTORY_SLOTS(TRAJMODEL_FIELD)
};

/// Signature texts of the three tables: the class name and every slot's name and signature
/// in order, so that two slots of one type cannot trade places unnoticed.
inline std::string base_table_signature() {
    std::string text = "PyZUVOObject:";
    TRAJMODEL_BASE_SLOTS(TRAJMODEL_SIG)
    return text;
}
inline std::string point_table_signature() {
    std::string text = "Point1d:" + base_table_signature().substr(13);
    TRAJMODEL_POINT_SLOTS(TRAJMODEL_SIG)
    return text;
}
inline std::string trajectory_table_signature() {
    std::string text = "Trajectory1d:" + base_table_signature().substr(13);
    TRAJMODEL_TRAJECTORY_SLOTS(TRAJMODEL_SIG)
    return text;
}

#undef TRAJMODEL_FIELD
#undef TRAJMODEL_SIG

/// ValueError for a trajectory without arrays, one wording for every operation of every
/// module.
[[noreturn]] inline void raise_no_arrays() {
    pz::raise(PyExc_ValueError, "cannot create an array from a null pointer");
}

// ---- the arrays of a trajectory ----
//
// The arrays of a trajectory that frees them (owner flag set, or arrays the trajectory
// allocated itself) belong to an array block, a small object that frees them when it goes.
// Whatever may read them holds the block: the trajectory its current one, each NumPy view
// the block it shows (for as long as the view lives), and a native call that reads them
// without the interpreter lock the block for the call. Replacing the arrays only drops the
// trajectory's hold, so the old ones are freed at once when nothing else holds them, else
// when the last view or call lets go: never under a reader, never kept longer.

/// The array lengths that the fields p and n describe: n + p + 2 knots, n + 1 control points.
struct Sizes {
    int64_t knots;
    int64_t cpts;
};

/// The lengths of `t`'s arrays; fields that describe no spline (p < 0 or n < p) raise
/// ValueError.
inline Sizes sizes_of(const Trajectory1dObject* t) {
    if (t->p < 0 || t->n < t->p)
        pz::raise(PyExc_ValueError, "the trajectory's sizes are invalid: p = %d, n = %d", t->p,
                  t->n);
    return Sizes{int64_t{t->n} + t->p + 2, int64_t{t->n} + 1};
}

/// The arrays of a trajectory and the fields that size them, read together, with a hold on
/// the arrays: they stay allocated, at these sizes, until the hold goes, whatever runs
/// meanwhile (Python code of any kind: an override, a property, a buffer's acquisition, an
/// argument's conversion, a collection started by an allocation, another thread while the
/// lock is released) and whatever it does to the trajectory. This is the only way native
/// code reads a trajectory's arrays: it keeps the hold until its last use of them and takes
/// every size from it, never from the fields again. The knots are handed out to read: the
/// contract's commits (commit_knots, NewArrays::hand_over) are the one way to write knots.
struct HeldArrays {
    ConstArray1 U;  ///< n + p + 2 knots (empty when absent, for hold_present)
    Array1 P;       ///< n + 1 control points (likewise)
    int32_t p;
    int32_t n;
    uint32_t order;
    pz::Ref hold;  ///< the array block, null for arrays that nothing of this module frees
};

namespace detail {
inline HeldArrays held(const Trajectory1dObject* t, const Sizes& s) {
    const double* knots = t->_knotvector.get();
    return HeldArrays{ConstArray1{knots, knots ? static_cast<Py_ssize_t>(s.knots) : 0, nullptr},
                      Array1{t->_cpts, t->_cpts ? static_cast<Py_ssize_t>(s.cpts) : 0, nullptr},
                      t->p, t->n, t->order, pz::Ref::borrow(t->block)};
}
}  // namespace detail

/// The sizes of `t`'s arrays; a trajectory without arrays, or whose fields describe no
/// spline, raises ValueError. The test of hold_arrays, for a refusal before the hold.
inline Sizes require_arrays(const Trajectory1dObject* t) {
    if (!t->_knotvector.get() || !t->_cpts) raise_no_arrays();
    return sizes_of(t);
}

/// The arrays of `t`, held (the errors of require_arrays).
inline HeldArrays hold_arrays(const Trajectory1dObject* t) {
    return detail::held(t, require_arrays(t));
}

/// The arrays `t` has, held, an absent one as an empty view: what an in-place change of a
/// trajectory walks (nothing without arrays). The errors of sizes_of once an array is there.
inline HeldArrays hold_present(const Trajectory1dObject* t) {
    if (!t->_knotvector.get() && !t->_cpts) return detail::held(t, Sizes{0, 0});
    return detail::held(t, sizes_of(t));
}

/// The ValueError of a trajectory without arrays unless both held arrays are there: the
/// test of require_arrays for a hold that hold_present took before checks that come first.
inline void require_held(const HeldArrays& a) {
    if (!a.U.data || !a.P.data) raise_no_arrays();
}

/// The held knots, writable, for the raw setter that hands them out to be written (the
/// NumPy view of the knots).
inline double* writable_knots(const HeldArrays& a, RawSetter) {
    return const_cast<double*>(a.U.data);
}

// ---- usable in, usable out ----
//
// Given trajectories that the package's evaluation accepts, an operation leaves or returns
// only trajectories that it accepts at every parameter of their domain, or refuses; and no
// operation turns a finite knot into an infinite or NaN one, whatever the knot test says of
// the result. Every commit of knots, into a new trajectory (NewArrays::hand_over) or over a
// trajectory's own (in place), says where they come from (KnotOrigin), and the contract
// tests what is new: nothing for copies and for an undo's knots put back, the ends for a
// copied interior with new ends, the whole vector for new knots. A build with
// PYZUVO_CHECK_ORIGINS (the sanitizer build) also checks each claim of a copy against its
// source, bit for bit, and aborts on a false one: a wrong label cannot pass the suite there,
// and costs nothing elsewhere.
//
// Left unchecked, as the setters that take a trajectory's data as given (the raw setters
// above, each holding the key): from_ptrs, _dset_data, __setstate__, the document loader,
// new_struct's unfilled arrays (KnotOrigin::raw where they commit through NewArrays), and
// the writable NumPy view of the knots (get_knotvector_asarray), through which any knots
// can be written. What they are given is what the evaluation then meets.

/// The evaluation's knot test: the toolkit's validknots entry, as the calling module bound it.
using KnotTest = curvekit::validknots_fn;

/// Knots of degree p that the evaluation accepts: the knot test (clamped ends within the
/// knot tolerance, knots in order within it, a domain longer than it; an interior NaN passes,
/// as the evaluation lets it) and no infinite knot.
inline bool usable_knots(KnotTest test, int32_t p, const ConstArray1& U) {
    if (pz::call_entry(test, p, U) != 0) return false;
    for (Py_ssize_t i = 0; i < U.len; ++i)
        if (std::isinf(U.data[i])) return false;
    return true;
}

/// Where the knots of a commit come from, and so what the contract tests of them.
class KnotOrigin {
public:
    /// Copies, unchanged and in order, of all of `from`'s knots: nothing is new.
    static KnotOrigin copied(const HeldArrays& from) {
        KnotOrigin o(Kind::copied);
        o.given_[0] = &from;
        return o;
    }

    /// Knots that a raw setter takes as given (see above): not tested.
    static KnotOrigin raw(RawSetter) { return KnotOrigin(Kind::raw); }

    /// The knots of `from` with new ends: all but the first `head` and the last `tail` knots
    /// copy, unchanged and in order, the knots of `from` from its index `first` on. Only the
    /// ends are tested: the clamped runs, the domain, the order of each pair that holds a new
    /// knot, and each new knot finite.
    static KnotOrigin new_ends(KnotTest test, const HeldArrays& from, int64_t head, int64_t tail,
                               int64_t first) {
        KnotOrigin o(Kind::new_ends);
        o.test_ = test;
        o.given_[0] = &from;
        o.head_ = head;
        o.tail_ = tail;
        o.first_ = first;
        return o;
    }

    /// New knots, made from the given trajectories (none: from the caller's arguments); the
    /// whole vector is tested, and it may hold no more infinite or NaN knots than they did.
    static KnotOrigin made(KnotTest test, const HeldArrays* a = nullptr,
                           const HeldArrays* b = nullptr) {
        KnotOrigin o(Kind::made);
        o.test_ = test;
        o.given_[0] = a;
        o.given_[1] = b;
        return o;
    }

    /// Whether knots U of degree p from this origin may be committed: they are usable, or
    /// some given trajectory's knots were not (so nothing is promised), and either way no
    /// finite knot has become infinite or NaN. New knots must also describe a spline: at
    /// least p + 1 control points (2p + 2 knots), which the knot test does not ask.
    bool accepts(int32_t p, const ConstArray1& U) const {
#ifdef PYZUVO_CHECK_ORIGINS
        check_claim(U);
#endif
        if (kind_ == Kind::copied || kind_ == Kind::raw || kind_ == Kind::restored) return true;
        if (p < 0 || U.len < 2 * int64_t{p} + 2) return false;
        if (kind_ == Kind::new_ends) {
            const int64_t len = U.len, head = clip(head_, len), tail = clip(tail_, len);
            if (curvecore::count_nonfinite(U.data, head) ||
                curvecore::count_nonfinite(U.data + len - tail, tail))
                return false;
            return ends_usable(p, U, head, tail) || some_given_unusable();
        }
        int64_t before = 0;
        for (const HeldArrays* g : given_)
            if (g) before += curvecore::count_nonfinite(g->U.data, g->U.len);
        if (curvecore::count_nonfinite(U.data, U.len) > before) return false;
        return usable_knots(test_, p, U) || some_given_unusable();
    }

private:
    enum class Kind { copied, raw, restored, new_ends, made };
    explicit KnotOrigin(Kind kind) : kind_(kind) {}

    /// Knots that an undo puts back over the very arrays it copied them from (KnotUndo, its
    /// only maker): they were the trajectory's own, so nothing is new.
    static KnotOrigin restored() { return KnotOrigin(Kind::restored); }
    friend class KnotUndo;

    static int64_t clip(int64_t count, int64_t len) {
        return count < 0 ? 0 : count > len ? len : count;
    }

    /// The knot test of U where only the first `head` and the last `tail` knots are new:
    /// the clamped ends and the domain, then the order of the pairs that hold a new knot
    /// (among U[p .. n + 1], the stretch the test orders); the other pairs are copied.
    static bool ends_usable(int32_t p, const ConstArray1& U, int64_t head, int64_t tail) {
        const int64_t n = U.len - p - 2;
        if (!curvecore::knot_ends_valid(n, p, U.data)) return false;
        const int64_t first = p, last = n + 1;  // the ordered stretch U[first .. last]
        const int64_t head_end = head < last ? head : last;
        const int64_t tail_start = U.len - 1 - tail > first ? U.len - 1 - tail : first;
        return (head_end <= first ||
                curvecore::tolerantly_ordered(U.data + first, head_end - first + 1)) &&
               (tail_start >= last ||
                curvecore::tolerantly_ordered(U.data + tail_start, last - tail_start + 1));
    }

    /// Some given trajectory's knots fail usable_knots, each read with its own degree.
    bool some_given_unusable() const {
        for (const HeldArrays* g : given_)
            if (g && !usable_knots(test_, g->p, g->U)) return true;
        return false;
    }

#ifdef PYZUVO_CHECK_ORIGINS
    /// Aborts unless U is what the label says it copies: all of the source's knots for
    /// copied, the stretch between the new ends for new_ends, bit for bit.
    void check_claim(const ConstArray1& U) const {
        if (kind_ == Kind::copied) {
            const HeldArrays& from = *given_[0];
            if (U.len != from.U.len || !same_bits(U.data, from.U.data, U.len))
                wrong_label("copied", U.len, 0, from.U.len);
        } else if (kind_ == Kind::new_ends) {
            const HeldArrays& from = *given_[0];
            const int64_t head = clip(head_, U.len), tail = clip(tail_, U.len);
            const int64_t count = U.len - head - tail > 0 ? U.len - head - tail : 0;
            if (first_ < 0 || first_ + count > from.U.len ||
                !same_bits(U.data + head, from.U.data + first_, count))
                wrong_label("new_ends", U.len, first_, from.U.len);
        }
    }

    static bool same_bits(const double* a, const double* b, int64_t count) {
        return count == 0 || std::memcmp(a, b, static_cast<size_t>(count) * sizeof(double)) == 0;
    }

    [[noreturn]] static void wrong_label(const char* label, int64_t len, int64_t first,
                                         int64_t source_len) {
        std::fprintf(stderr,
                     "pyzuvo: knots committed as '%s' are not the copy that label claims "
                     "(%lld knots, copied from index %lld of %lld)\n",
                     label, static_cast<long long>(len), static_cast<long long>(first),
                     static_cast<long long>(source_len));
        std::fflush(stderr);
        std::abort();
    }
#endif

    Kind kind_;
    KnotTest test_ = nullptr;
    const HeldArrays* given_[2] = {nullptr, nullptr};
    int64_t head_ = 0, tail_ = 0, first_ = 0;
};

/// ValueError "the <result> trajectory would have knots that the evaluation refuses: ...":
/// what a new trajectory whose arithmetic overflowed, reordered or squeezed its knots
/// gives.
[[noreturn]] inline void raise_refused_knots(const char* result) {
    pz::raise(PyExc_ValueError,
              "the %s trajectory would have knots that the evaluation refuses: they must be "
              "finite, in order and clamped, on a domain of finite length longer than the knot "
              "tolerance",
              result);
}

/// Nothing unless `origin` accepts knots U of degree p; else `refuse()`, which raises.
template <class Refuse>
void require_accepted(const KnotOrigin& origin, int32_t p, const ConstArray1& U,
                      Refuse&& refuse) {
    if (origin.accepts(p, U)) return;
    refuse();
    pz::raise(PyExc_SystemError, "a refusal of knots raised nothing");
}

/// Copies `image` over the knots of `a` (a trajectory's own, held), once `origin` accepts it;
/// else `refuse()`, which raises, and the knots stay as they were. `image` holds a.U.len knots
/// and shares no memory with them.
template <class Refuse>
void commit_knots(const HeldArrays& a, const ConstArray1& image, const KnotOrigin& origin,
                  Refuse&& refuse) {
    require_accepted(origin, a.p, image, refuse);
    std::memcpy(const_cast<double*>(a.U.data), image.data,
                static_cast<size_t>(a.U.len) * sizeof(double));
}

/// A copy of a held trajectory's knots, for an undo that puts them back over the same
/// arrays (KnotOrigin's restored). The copy is a bytes object, which the undo may also hand
/// to the class's data setter.
class KnotUndo {
public:
    explicit KnotUndo(const HeldArrays& a)
        : from_(a.U.data),
          bytes_(pz::check(PyBytes_FromStringAndSize(
              reinterpret_cast<const char*>(a.U.data),
              a.U.len * static_cast<Py_ssize_t>(sizeof(double))))) {}

    PyObject* bytes() const { return bytes_.get(); }

    /// Puts the knots back into `a`, the hold they were copied from.
    void put_back(const HeldArrays& a) const {
        const ConstArray1 image{reinterpret_cast<const double*>(PyBytes_AS_STRING(bytes_.get())),
                                PyBytes_GET_SIZE(bytes_.get()) /
                                    static_cast<Py_ssize_t>(sizeof(double)),
                                nullptr};
#ifdef PYZUVO_CHECK_ORIGINS
        if (a.U.data != from_ || a.U.len != image.len) {
            std::fprintf(stderr, "pyzuvo: an undo puts knots back into arrays it did not copy\n");
            std::fflush(stderr);
            std::abort();
        }
#endif
        commit_knots(a, image, KnotOrigin::restored(), [] {});
    }

private:
    [[maybe_unused]] const double* from_;  // checked with PYZUVO_CHECK_ORIGINS
    pz::Ref bytes_;
};

// ---- new trajectories ----

/// The two arrays of a new trajectory of degree p and highest control-point index n, from
/// the interpreter's allocator: every new trajectory of every module is made through this.
/// The size rule runs before anything is allocated: p and n not negative, and p, n and the
/// last knot index n + p + 1 fit the 32-bit fields (the toolkit indexes knots with 32-bit
/// ints too). A larger result could never be used, so it is refused as the allocation it
/// would need: MemoryError "memory allocation failed". The arrays are freed with this
/// object unless handed over; handing them over consumes the object (an rvalue), which
/// keeps no pointer to them afterwards.
class NewArrays {
public:
    NewArrays(int64_t p, int64_t n) {
        require_fits(p, n);
        p_ = p;
        n_ = n;
        knots_ = pz::Block(n + p + 2);
        cpts_ = pz::Block(n + 1);
    }

    int64_t p() const { return p_; }
    int64_t n() const { return n_; }
    double* knots() const { return knots_.get(); }
    double* cpts() const { return cpts_.get(); }
    /// Views of exactly the arrays' lengths, owning nothing.
    Array1 knot_view() const { return knots_.view(); }
    Array1 cpts_view() const { return cpts_.view(); }

    /// Gives the arrays the sizes of degree p and highest index n, keeping their leading
    /// values: for results whose size the toolkit tells once it has written them. The size
    /// rule first; MemoryError as above.
    void resize(int64_t p, int64_t n) {
        require_fits(p, n);
        knots_.resize(n + p + 2);
        cpts_.resize(n + 1);
        p_ = p;
        n_ = n;
    }

    /// A new plain Trajectory1d of this degree and size owning both arrays, made through the
    /// class's from_ptrs (`table`, the one the module bound) with the owner flag set, once
    /// `origin` accepts the knots; else `refuse()`, which raises. The arrays pass to the new
    /// trajectory only on success; else they stay here and are freed.
    template <class Refuse>
    pz::Ref hand_over(const TrajectoryTable& table, uint32_t order, const KnotOrigin& origin,
                      Refuse&& refuse) && {
        require_accepted(origin, static_cast<int32_t>(p_), knot_view(), refuse);
        const OwnerOpt owner{1, 1};
        pz::Ref obj = pz::check(table.from_ptrs(knots_.get(), cpts_.get(), static_cast<int32_t>(p_),
                                                static_cast<int32_t>(n_), order, &owner));
        knots_.release();
        cpts_.release();
        return obj;
    }

    /// hand_over, refusing with raise_refused_knots(result) ("new" for a factory's).
    pz::Ref hand_over(const TrajectoryTable& table, uint32_t order, const KnotOrigin& origin,
                      const char* result = "new") && {
        return std::move(*this).hand_over(table, order, origin,
                                          [result] { raise_refused_knots(result); });
    }

    /// Gives up both arrays (knots, control points) to a raw setter that now frees them.
    std::pair<double*, double*> release(RawSetter) && {
        return {knots_.release(), cpts_.release()};
    }

    /// The size rule alone, for a result that is sized before its arrays are made.
    static void require_fits(int64_t p, int64_t n) {
        if (p < 0 || n < 0 || p > INT32_MAX || n > INT32_MAX || n + p + 1 > INT32_MAX)
            pz::raise_no_memory();
    }

private:
    int64_t p_ = 0, n_ = 0;
    pz::Block knots_, cpts_;
};

// ---- the sum of two trajectories ----

/// ValueError "the input traiectories must have the same order" unless the degrees agree.
inline void require_same_degree(int32_t p, int32_t q) {
    if (p != q) pz::raise(PyExc_ValueError, "the input traiectories must have the same order");
}

/// ValueError "the trajectories must have the same 'order'" unless the derivation orders
/// agree.
inline void require_same_order(uint32_t a, uint32_t b) {
    if (a != b) pz::raise(PyExc_ValueError, "the trajectories must have the same 'order'");
}

/// The arrays of both operands of a sum, held for the toolkit's call.
struct Summands {
    HeldArrays a;
    HeldArrays b;
};

/// The preconditions of the sum a + b, in this order, the first failing one raising
/// ValueError: the same degree, the same `start` and `stop` (the properties, so a
/// subclass's apply), the same order, both arrays present, the same end knots in the arrays
/// themselves (which the sum's sizes rely on), and no NaN knot. Both must be trajectories.
/// The operands are held first and every test but the properties' reads the hold: a
/// property's code may replace a trajectory's arrays and fields, and the sum is then made
/// of the arrays held, whose degree, sizes and order were read with them.
inline Summands summands(PyObject* a, PyObject* b) {
    Summands s{hold_present(reinterpret_cast<const Trajectory1dObject*>(a)),
               hold_present(reinterpret_cast<const Trajectory1dObject*>(b))};
    require_same_degree(s.a.p, s.b.p);
    const auto refuse_ends = [] {
        pz::raise(PyExc_ValueError, "the input traiectories must have the same extremes of domain");
    };
    for (const char* end : {"start", "stop"}) {
        pz::Ref u = pz::check(PyObject_GetAttrString(a, end));
        pz::Ref v = pz::check(PyObject_GetAttrString(b, end));
        const int differ = PyObject_RichCompareBool(u.get(), v.get(), Py_NE);
        pz::check_status(differ);
        if (differ) refuse_ends();
    }
    require_same_order(s.a.order, s.b.order);
    require_held(s.a);
    require_held(s.b);
    const ConstArray1 &U = s.a.U, &V = s.b.U;
    if (U.data[0] != V.data[0] || U.data[U.len - 1] != V.data[V.len - 1]) refuse_ends();
    if (curvecore::has_nan(U.data, U.len) || curvecore::has_nan(V.data, V.len))
        pz::raise(PyExc_ValueError, "knot vectors must not contain NaN");
    return s;
}

/// A trajectory result that native code is about to read: None (which a Python override may
/// return through a table slot) or any other type raises TypeError "Cannot convert ...".
inline Trajectory1dObject* trajectory_result(PyObject* o, PyTypeObject* trajectory_type) {
    if (!PyObject_TypeCheck(o, trajectory_type))
        pz::raise(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(o)->tp_name,
                  trajectory_type->tp_name);
    return reinterpret_cast<Trajectory1dObject*>(o);
}

/// make_point, the module's one native entry.
using make_point_fn = c_point1d (*)(double u, double value, uint32_t order) noexcept;

// The module's functions, each as X(name, type of its native entry): the pickle
// reconstructor of the base class (a module attribute, not in __all__, which lists the
// classes) and make_point.
#define TRAJMODEL_FUNCTIONS(X)                                                                     \
    X(_unpickle_PyZUVOObject, pz::NoEntry)                                                         \
    X(make_point, make_point_fn)

/// The entry types by name.
struct Entries {
    static constexpr const char* module = "pyzuvo.trajmodel";
    TRAJMODEL_FUNCTIONS(PZ_ENTRY_MEMBER)
};

/// The three classes and their tables, as another module binds them at start-up.
struct Classes {
    pz::BoundClass<BaseTable> base;
    pz::BoundClass<PointTable> point;
    pz::BoundClass<TrajectoryTable> trajectory;
};

/// Imports pyzuvo.trajmodel and binds its classes in the order PyZUVOObject, Point1d,
/// Trajectory1d (pz::bind_class tells the errors). The result holds a new reference to
/// each class; a failure holds none.
inline Classes import_classes() {
    pz::Ref module = pz::check(PyImport_ImportModule("pyzuvo.trajmodel"));
    Classes c;
    c.base = pz::bind_class<BaseTable>(module.get(), "PyZUVOObject", sizeof(PyZUVOObject),
                                       base_table_signature());
    pz::Ref base = pz::Ref::steal(reinterpret_cast<PyObject*>(c.base.type));
    c.point = pz::bind_class<PointTable>(module.get(), "Point1d", sizeof(Point1dObject),
                                         point_table_signature());
    pz::Ref point = pz::Ref::steal(reinterpret_cast<PyObject*>(c.point.type));
    c.trajectory = pz::bind_class<TrajectoryTable>(module.get(), "Trajectory1d",
                                                   sizeof(Trajectory1dObject),
                                                   trajectory_table_signature());
    base.release();
    point.release();
    return c;
}

}  // namespace trajmodel


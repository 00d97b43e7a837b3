// Trajectory1d core: construction, ownership of the arrays, properties, copies and text.
#include <cstring>

#include "model.hpp"

namespace trajmodel {

// ---- arrays ----

bool outside_domain(PyObject* self, double x) {
    // A plain Trajectory1d compares against its held knots directly (hold_arrays raises ValueError
    // without arrays); a subclass is asked through its start and stop properties, so an override
    // of either decides the domain. A NaN x is never outside, since both comparisons are false.
    if (Py_IS_TYPE(self, g_traj_type)) {
        const HeldArrays a = hold_arrays(self);
        return x < a.U.data[0] || x > a.U.data[a.U.len - 1];
    }
    // x is boxed once so that both tests use Python's rich comparison against whatever the
    // properties return; an error in a comparison propagates through check_status.
    pz::Ref xo = pz::check(PyFloat_FromDouble(x));
    pz::Ref start = pz::check(PyObject_GetAttrString(self, "start"));
    pz::Ref stop = pz::check(PyObject_GetAttrString(self, "stop"));
    const int below = PyObject_RichCompareBool(xo.get(), start.get(), Py_LT);
    pz::check_status(below);
    if (below) return true;
    const int above = PyObject_RichCompareBool(xo.get(), stop.get(), Py_GT);
    pz::check_status(above);
    return above;
}

void raise_out_of_domain(const char* name, double value) {
    // %S shows the float's str, so 2.5 appears as 2.5 in the message.
    pz::Ref text = pz::check(PyFloat_FromDouble(value));
    pz::raise(PyExc_ValueError, "'%s' out of domain: %S", name, text.get());
}

// ---- construction ----

PyObject* traj_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    // The class's native table is set here, so that slot dispatch on this object finds the
    // trajectory's slots behind the base header.
    reinterpret_cast<PyZUVOObject*>(self)->vtab = &g_traj_table.base;
    Trajectory1dObject* t = traj(self);
    // Every field is reset, so a new object is an empty trajectory: no arrays, p = n = 0, and a
    // null block, so nothing will be freed.
    t->p = t->n = 0;
    t->order = 0;
    t->_knotvector.set(nullptr, RawSetter{});
    t->_cpts = nullptr;
    t->ptrs_owner = 0;
    t->block = nullptr;
    t->vectorcall = g_call_face;
    return self;
}

void traj_dealloc(PyObject* self) {
    Trajectory1dObject* t = traj(self);
    // The pointers are cleared before the block is dropped, so the object never points at arrays
    // that the block may free.
    t->_knotvector.set(nullptr, RawSetter{});
    t->_cpts = nullptr;
    // The arrays go with the block: now, unless a running call still holds it.
    Py_CLEAR(t->block);
    pz::free_instance(self);
}

/// A new trajectory owning fresh, unfilled arrays.
pz::Ref new_struct(int32_t p, int32_t n, uint32_t order) {
    // The arrays are left unfilled, so their knots commit as raw, which needs the key only a raw
    // setter holds.
    return NewArrays(p, n).hand_over(g_traj_table, order, KnotOrigin::raw(RawSetter{}));
}

namespace {

PyObject* from_ptrs_entry(double* knots, double* cpts, int32_t p, int32_t n, uint32_t order,
                          const OwnerOpt* opt) noexcept {
    // The owner flag is set only when the record is given with a nonzero count and a nonzero
    // owner; pz::boundary gives the table's contract of a new reference, or null with the
    // exception set.
    return pz::boundary(
        [&] { return from_ptrs(knots, cpts, p, n, order, opt && opt->count > 0 && opt->owner); });
}

// ---- properties ----

PyObject* get_p(PyObject* self, void*) { return PyLong_FromLong(traj(self)->p); }
PyObject* get_n(PyObject* self, void*) { return PyLong_FromLong(traj(self)->n); }
PyObject* get_order(PyObject* self, void*) {
    return PyLong_FromUnsignedLong(traj(self)->order);
}
PyObject* get_start(PyObject* self, void*) {
    const Trajectory1dObject* t = traj(self);
    // Without knots, None is returned; with them, stop sizes the array from p and n, so p = 3, n =
    // 5 reads knot 9 of 10. Fields that describe no spline raise ValueError.
    if (!t->_knotvector.get()) Py_RETURN_NONE;
    return PyFloat_FromDouble(t->_knotvector.get()[0]);
}
PyObject* get_stop(PyObject* self, void*) {
    const Trajectory1dObject* t = traj(self);
    if (!t->_knotvector.get()) Py_RETURN_NONE;
    return PyFloat_FromDouble(t->_knotvector.get()[sizes_of(t).knots - 1]);
}

const PyGetSetDef g_getset[] = {
    pz::property_def<&get_p>("p", "Degree of the B-spline."),
    pz::property_def<&get_n>("n", "Highest control-point index."),
    pz::property_def<&get_order>("order", "Order of derivation of the trajectory."),
    pz::property_def<&get_start>("start", "First knot: start of the domain (None without arrays)."),
    pz::property_def<&get_stop>("stop", "Last knot: end of the domain (None without arrays)."),
};

// ---- text forms ----

PyObject* text(PyObject* self, const char* fmt) {
    // The ends are read as attributes so a subclass's start and stop apply; formatting with no
    // spec gives their str, so an empty trajectory prints None.
    pz::Ref start = pz::check(PyObject_GetAttrString(self, "start"));
    pz::Ref stop = pz::check(PyObject_GetAttrString(self, "stop"));
    pz::Ref s = pz::check(PyObject_Format(start.get(), nullptr));
    pz::Ref e = pz::check(PyObject_Format(stop.get(), nullptr));
    const Trajectory1dObject* t = traj(self);
    return PyUnicode_FromFormat(fmt, s.get(), e.get(), t->p, t->n, t->order);
}

PyObject* traj_str(PyObject* self) {
    return text(self, "Trajectory1d(start = %U, stop = %U, p = %d, n = %d, order = %u)");
}
PyObject* traj_repr(PyObject* self) {
    return text(self, "{'start': %U, 'stop': %U, 'p': %d, 'n': %d, 'order': %u}");
}

// ---- copies ----

/// A copy owning its own arrays; a trajectory without arrays gives a new empty one.
pz::Ref copy(PyObject* self) {
    const Trajectory1dObject* t = traj(self);
    // A trajectory missing either array copies nothing, not even p, n or order: the result is a
    // fresh empty plain trajectory.
    if (!t->_knotvector.get() || !t->_cpts) {
        pz::Ref empty = pz::check(PyTuple_New(0));
        return pz::check(traj_new(g_traj_type, empty.get(), nullptr));
    }
    const HeldArrays a = hold_arrays(t);
    NewArrays r(a.p, a.n);
    // Lengths come from the hold, never from the fields again; the knots commit as copied, so the
    // contract tests nothing.
    std::memcpy(r.knots(), a.U.data, static_cast<size_t>(a.U.len) * sizeof(double));
    std::memcpy(r.cpts(), a.P.data, static_cast<size_t>(a.P.len) * sizeof(double));
    return std::move(r).hand_over(g_traj_table, a.order, KnotOrigin::copied(a));
}

// Going through the table with flag 0 lets a Python subclass's copy override run. __deepcopy__
// ignores memo, since copy already duplicates both arrays.
pz::Ref copy_dispatch(PyObject* self) { return pz::check(traj_table(self)->copy(self, 0)); }
pz::Ref deepcopy_dispatch(PyObject* self, PyObject*) { return copy_dispatch(self); }

constexpr pz::Method<&copy> copy_desc{
    "copy", {},
    "A copy of the trajectory that owns its own arrays."};
constexpr pz::Method<&copy_dispatch> copy_face_desc{
    "__copy__", {},
    ""};
constexpr pz::Method<&deepcopy_dispatch> deepcopy_desc{
    "__deepcopy__", {"memo"},
    "", pz::kPositionalOnly};

constexpr const char* kDoc =
    "Trajectory1d(*args, **kwargs)\n--\n\n"
    "One-dimensional trajectory: a clamped B-spline of degree p with n + 1 control points\n"
    "and n + p + 2 knots, and the order of derivation of the quantity it stands for\n"
    "(0 displacement, 1 velocity, 2 acceleration, 3 jerk, ...).\n";

}  // namespace

pz::Ref from_ptrs(double* knots, double* cpts, int32_t p, int32_t n, uint32_t order, bool owner) {
    pz::Ref empty = pz::check(PyTuple_New(0));
    // The result is always a plain Trajectory1d, whatever class the caller has.
    pz::Ref obj = pz::check(traj_new(g_traj_type, empty.get(), nullptr));
    Trajectory1dObject* t = traj(obj.get());
    // A block is made only for an owner with at least one array; otherwise nothing of this module
    // frees the pointers given.
    if (owner && (knots || cpts)) t->block = make_block(knots, cpts).release();
    t->_knotvector.set(knots, RawSetter{});
    t->_cpts = cpts;
    t->p = p;
    t->n = n;
    t->order = order;
    t->ptrs_owner = owner ? 1 : 0;
    return obj;
}

void install_trajectory(pz::ClassParts& parts, TrajectoryTable& table) {
    // from_ptrs is bound as a bare entry, not a dispatching slot: it takes no flag and no override
    // can replace it.
    table.from_ptrs = &from_ptrs_entry;
    table.new_struct = pz::entry<&new_struct>;
    table.copy = pz::slot<&copy, copy_desc, &trajectory_or_none>;

    for (const PyMethodDef& def : {
             pz::method_def<copy_desc>(),
             pz::method_def<copy_face_desc>(),
             pz::method_def<deepcopy_desc>(),
         })
        parts.methods.push_back(def);
    for (const PyGetSetDef& def : g_getset) parts.getset.push_back(def);
    for (const PyType_Slot& s : {
             pz::type_slot<Py_tp_new, &traj_new>(),
             pz::type_slot<Py_tp_dealloc, &traj_dealloc>(),
             pz::type_slot<Py_tp_str, &traj_str>(),
             pz::type_slot<Py_tp_repr, &traj_repr>(),
             PyType_Slot{Py_tp_doc, const_cast<char*>(kDoc)},
         })
        parts.slots.push_back(s);
}

}  // namespace trajmodel

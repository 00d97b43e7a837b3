// Trajectory1d pickled state: the arrays as raw bytes, restoring them, and the reduction.
#include <cstring>
#include <tuple>
#include <utility>

#include "model.hpp"

namespace trajmodel {
namespace {

/// One held array as bytes, or None without it.
pz::Ref as_bytes(const ConstArray1& x) {
    if (!x.data) return pz::Ref::borrow(Py_None);
    return pz::check(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(x.data),
                                               x.len * static_cast<Py_ssize_t>(sizeof(double))));
}

pz::Ref sget_knotvector(PyObject* self) { return as_bytes(hold_present(traj(self)).U); }

pz::Ref sget_cpts(PyObject* self) { return as_bytes(hold_present(traj(self)).P); }

void require_bytes_result(PyObject* o) {
    if (o != Py_None && !PyBytes_Check(o))
        pz::raise(PyExc_TypeError, "Cannot convert %.200s to bytes", Py_TYPE(o)->tp_name);
}

/// Copies the leading `count` doubles of a bytes object to `to`.
void copy_bytes(PyObject* bytes, double* to, int64_t count, const char* name) {
    const Py_ssize_t have = PyBytes_GET_SIZE(bytes);
    if (count > PY_SSIZE_T_MAX / 8 || have < count * 8)
        pz::raise(PyExc_ValueError, "'%s' is too short: needs %lld bytes, has %zd", name,
                  static_cast<long long>(count) * 8, have);
    std::memcpy(to, PyBytes_AS_STRING(bytes), static_cast<size_t>(count) * 8);
}

}  // namespace

/// Replaces every field and both arrays. Everything is checked and the new arrays filled
/// before the trajectory changes, so a failure leaves it as it was. The empty state (no
/// arrays, p = n = 0) gives a trajectory without arrays.
void dset_data(PyObject* self, PyObject* knots, PyObject* cpts, int32_t p, int32_t n,
               uint32_t order, int32_t owner) {
    for (PyObject* o : {knots, cpts})
        if (o && o != Py_None && !PyBytes_CheckExact(o))
            pz::raise(PyExc_TypeError, "expected bytes, %.200s found", Py_TYPE(o)->tp_name);
    const bool no_knots = !knots || knots == Py_None, no_cpts = !cpts || cpts == Py_None;
    double* knots_data = nullptr;
    double* cpts_data = nullptr;
    pz::Ref block;
    if (!(no_knots && no_cpts && p == 0 && n == 0)) {
        if (no_knots || no_cpts) pz::raise(PyExc_TypeError, "expected bytes, NoneType found");
        if (p < 0) pz::raise(PyExc_ValueError, "'p' must be non-negative: %d", p);
        if (n < p) pz::raise(PyExc_ValueError, "'n' must be at least 'p': n = %d, p = %d", n, p);
        NewArrays fresh(p, n);
        copy_bytes(knots, fresh.knots(), fresh.knot_view().len, "knots");
        copy_bytes(cpts, fresh.cpts(), fresh.cpts_view().len, "cpts");
        // The trajectory frees the arrays it allocates, whatever the owner flag says.
        block = make_block(fresh.knots(), fresh.cpts());
        std::tie(knots_data, cpts_data) = std::move(fresh).release(RawSetter{});
    }
    Trajectory1dObject* t = traj(self);
    t->_knotvector.set(knots_data, RawSetter{});
    t->_cpts = cpts_data;
    t->p = p;
    t->n = n;
    t->order = order;
    t->ptrs_owner = owner ? 1 : 0;
    // The old arrays are freed now, unless a view or a running call still holds them.
    const pz::Ref old = pz::Ref::steal(std::exchange(t->block, block.release()));
}

namespace {

/// The Python face: knots and cpts exact bytes or None, owner by its truth value; the
/// arguments are converted in their order.
void dset_data_face(PyObject* self, PyObject* knots, PyObject* cpts, PyObject* p, PyObject* n,
                    PyObject* order, PyObject* owner) {
    if (knots != Py_None && !PyBytes_CheckExact(knots)) raise_argument_type("knots", "bytes", knots);
    if (cpts != Py_None && !PyBytes_CheckExact(cpts)) raise_argument_type("cpts", "bytes", cpts);
    const int32_t degree = pz::to_int32(p);
    const int32_t last = pz::to_int32(n);
    const uint32_t derivation = pz::to_uint32(order);
    const int truth = PyObject_IsTrue(owner);
    pz::check_status(truth);
    dset_data(self, knots, cpts, degree, last, derivation, truth);
}

/// (knots, cpts, p, n, order, owner): the arrays through the table, so overrides apply.
pz::Ref getstate(PyObject* self) {
    const TrajectoryTable* table = traj_table(self);
    pz::Ref knots = pz::check(table->_sget_knotvector(self, 0));
    pz::Ref cpts = pz::check(table->_sget_cpts(self, 0));
    const Trajectory1dObject* t = traj(self);
    return pz::check(Py_BuildValue("(OOiiNO)", knots.get(), cpts.get(), t->p, t->n,
                                   PyLong_FromUnsignedLong(t->order),
                                   t->ptrs_owner ? Py_True : Py_False));
}

/// The instance dictionary of a subclass's object when it holds anything, else null (a
/// plain Trajectory1d has none).
pz::Ref instance_items(PyObject* self) {
    PyObject* dict = PyObject_GenericGetDict(self, nullptr);
    if (!dict) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw pz::PyErrorSet{};
        PyErr_Clear();
        return {};
    }
    pz::Ref held = pz::Ref::steal(dict);
    if (!PyDict_Check(dict) || PyDict_GET_SIZE(dict) == 0) return {};
    return held;
}

/// Calls the object's _dset_data (an override included) with the items of the state. The
/// state of an object with instance attributes, (trajectory state, dict), also restores them.
void setstate(PyObject* self, PyObject* state) {
    pz::Ref items = pz::check(PySequence_Tuple(state));
    pz::Ref attributes;
    if (PyTuple_GET_SIZE(items.get()) == 2 && PyTuple_Check(PyTuple_GET_ITEM(items.get(), 0)) &&
        PyDict_Check(PyTuple_GET_ITEM(items.get(), 1))) {
        attributes = pz::Ref::borrow(PyTuple_GET_ITEM(items.get(), 1));
        items = pz::Ref::borrow(PyTuple_GET_ITEM(items.get(), 0));
    }
    // An object without an instance dictionary refuses such a state before it changes.
    pz::Ref dict = attributes ? pz::check(PyObject_GetAttrString(self, "__dict__")) : pz::Ref();
    pz::Ref set = pz::check(PyObject_GetAttrString(self, "_dset_data"));
    pz::check(PyObject_Call(set.get(), items.get(), nullptr));
    if (dict) pz::check(PyObject_CallMethod(dict.get(), "update", "O", attributes.get()));
}

/// Pickled as (copyreg.__newobj__, (class,), state): the class's allocation, which gives an
/// empty trajectory without calling a subclass's __init__, then __setstate__. An object with
/// instance attributes carries them with its state, as (state, dict).
pz::Ref reduce(PyObject* self) {
    static PyObject* newobj = nullptr;
    if (!newobj) {
        pz::Ref copyreg = pz::check(PyImport_ImportModule("copyreg"));
        newobj = pz::check(PyObject_GetAttrString(copyreg.get(), "__newobj__")).release();
    }
    pz::Ref state = getstate(self);
    if (pz::Ref dict = instance_items(self))
        state = pz::check(PyTuple_Pack(2, state.get(), dict.get()));
    return pz::check(Py_BuildValue("(O(O)O)", newobj, Py_TYPE(self), state.get()));
}

constexpr pz::Method<&sget_knotvector> sget_knotvector_desc{
    "_sget_knotvector", {},
    "The knot vector as bytes (None without arrays)."};
constexpr pz::Method<&sget_cpts> sget_cpts_desc{
    "_sget_cpts", {},
    "The control points as bytes (None without arrays)."};
constexpr pz::Method<&dset_data_face> dset_data_desc{
    "_dset_data", {"knots", "cpts", "p", "n", "order", "owner"},
    "Replaces every field and both arrays with copies of the given bytes."};
constexpr pz::Method<&getstate> getstate_desc{
    "__getstate__", {},
    "(knots, cpts, p, n, order, owner)."};
constexpr pz::Method<&setstate> setstate_desc{
    "__setstate__", {"state"},
    "Restores a state of __getstate__.", pz::kPositionalOnly};
constexpr pz::Method<&reduce> reduce_desc{
    "__reduce__", {},
    "Pickling support."};

}  // namespace

void install_state(pz::ClassParts& parts, TrajectoryTable& table) {
    table._sget_knotvector = pz::slot<&sget_knotvector, sget_knotvector_desc, &require_bytes_result>;
    table._sget_cpts = pz::slot<&sget_cpts, sget_cpts_desc, &require_bytes_result>;
    table._dset_data = pz::slot<&dset_data, dset_data_desc>;
    for (const PyMethodDef& def : {
             pz::method_def<sget_knotvector_desc>(),
             pz::method_def<sget_cpts_desc>(),
             pz::method_def<dset_data_desc>(),
             pz::method_def<getstate_desc>(),
             pz::method_def<setstate_desc>(),
             pz::method_def<reduce_desc>(),
         })
        parts.methods.push_back(def);
}

}  // namespace trajmodel

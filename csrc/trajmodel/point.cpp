// Point1d: a point condition (t, val, order) as a persistable object.
#include "model.hpp"

namespace trajmodel {
namespace {

// The arguments are ignored. The record starts zeroed, so a point whose __init__ has not run reads
// t = 0.0, val = 0.0, order = 0.
PyObject* point_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    // point_table(self) casts this pointer back to the whole PointTable, and copy_dispatch relies
    // on that to reach the copy entry.
    reinterpret_cast<PyZUVOObject*>(self)->vtab = &g_point_table.base;
    point(self)->p = c_point1d{0.0, 0.0, 0};
    return self;
}

constexpr const char* kInitParams[] = {"t", "val", "order"};

/// Point1d(t, val, order): all three converted before the record changes.
int point_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    PyObject* objs[3];
    // Exactly three arguments are required, given by position or by keyword in this order.
    pz::match_tuple_args("__init__", kInitParams, 3, 3, args, kwargs, objs);
    const double t = pz::to_double(objs[0]);
    const double val = pz::to_double(objs[1]);
    const uint32_t order = pz::to_uint32(objs[2]);
    // Any conversion error is thrown before this store, so a failed re-initialisation leaves an
    // existing point's values unchanged.
    point(self)->p = make_point(t, val, order);
    return 0;
}

// ---- properties ----

/// A property's setter: deleting the property is refused, else `store` converts and stores.
template <class F>
int set_field(PyObject* value, F&& store) {
    // A null value means the attribute is being deleted.
    if (!value) pz::raise(PyExc_NotImplementedError, "__del__");
    store(value);
    return 0;
}

PyObject* get_t(PyObject* self, void*) { return PyFloat_FromDouble(point(self)->p.t); }
PyObject* get_val(PyObject* self, void*) { return PyFloat_FromDouble(point(self)->p.val); }
PyObject* get_order(PyObject* self, void*) {
    return PyLong_FromUnsignedLong(point(self)->p.order);
}
// Each setter converts before it assigns, so a value that fails to convert leaves the field as it
// was.
int set_t(PyObject* self, PyObject* v, void*) {
    return set_field(v, [&](PyObject* o) { point(self)->p.t = pz::to_double(o); });
}
int set_val(PyObject* self, PyObject* v, void*) {
    return set_field(v, [&](PyObject* o) { point(self)->p.val = pz::to_double(o); });
}
int set_order(PyObject* self, PyObject* v, void*) {
    return set_field(v, [&](PyObject* o) { point(self)->p.order = pz::to_uint32(o); });
}

// ---- comparison and text ----

/// a == b: b an instance of a's class, then t, val and order equal (read as properties).
bool equal(PyObject* a, PyObject* b) {
    // Only b is checked against a's class. A plain Point1d on the left accepts a subclass instance
    // on the right, but a subclass instance on the left rejects a plain Point1d.
    if (!PyObject_TypeCheck(b, Py_TYPE(a))) return false;
    for (const char* name : {"t", "val", "order"}) {
        // Reading through attributes lets a subclass's overriding properties take part, and their
        // errors propagate.
        pz::Ref x = pz::check(PyObject_GetAttrString(a, name));
        pz::Ref y = pz::check(PyObject_GetAttrString(b, name));
        // Each read builds a new Python number, so a NaN t or val makes a point unequal even to
        // itself.
        const int eq = PyObject_RichCompareBool(x.get(), y.get(), Py_EQ);
        pz::check_status(eq);
        if (!eq) return false;
    }
    return true;
}

PyObject* richcompare(PyObject* a, PyObject* b, int op) {
    // Ordering comparisons return NotImplemented, so Python raises TypeError for them.
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    // != is the exact negation of the equality test.
    return PyBool_FromLong(equal(a, b) == (op == Py_EQ));
}

/// The three properties formatted as Python's format() with an empty format string.
PyObject* text(PyObject* self, const char* fmt) {
    pz::Ref parts[3];
    int i = 0;
    for (const char* name : {"t", "val", "order"}) {
        pz::Ref v = pz::check(PyObject_GetAttrString(self, name));
        // A null format spec is format(v, ""), which for floats and ints is str(v): t = 0.5 gives
        // 0.5.
        parts[i++] = pz::check(PyObject_Format(v.get(), nullptr));
    }
    return PyUnicode_FromFormat(fmt, parts[0].get(), parts[1].get(), parts[2].get());
}

PyObject* point_str(PyObject* self) {
    return text(self, "Point1d(t = %U, val = %U, order = %U)");
}
// repr gives a dict-like text, for example {'t': 0.5, 'val': 2.0, 'order': 1}, while str gives the
// Point1d(...) form.
PyObject* point_repr(PyObject* self) {
    return text(self, "{'t': %U, 'val': %U, 'order': %U}");
}

// ---- construction and copies ----

pz::Ref new_point(c_point1d record) {
    // point_new ignores its arguments, but the empty tuple is passed to match the tp_new
    // signature.
    pz::Ref empty = pz::check(PyTuple_New(0));
    // The result is always a plain Point1d, whatever class the caller is.
    pz::Ref obj = pz::check(point_new(g_point_type, empty.get(), nullptr));
    point(obj.get())->p = record;
    return obj;
}

/// A plain Point1d with the receiver's t, val and order, read as properties.
pz::Ref copy(PyObject* self) {
    // Subclass properties are honoured for reading, yet the copy is a plain Point1d.
    pz::Ref t = pz::check(PyObject_GetAttrString(self, "t"));
    pz::Ref val = pz::check(PyObject_GetAttrString(self, "val"));
    pz::Ref order = pz::check(PyObject_GetAttrString(self, "order"));
    const c_point1d record =
        make_point(pz::to_double(t.get()), pz::to_double(val.get()), pz::to_uint32(order.get()));
    return new_point(record);
}

void require_point_result(PyObject* o) {
    // An override's copy result may be None or any Point1d, subclasses included. Anything else
    // raises TypeError.
    if (o != Py_None && !PyObject_TypeCheck(o, g_point_type))
        pz::raise(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(o)->tp_name,
                  g_point_type->tp_name);
}

constexpr pz::Method<&copy> copy_desc{
    "copy", {},
    "A new point with the same values."};

pz::Ref copy_dispatch(PyObject* self) {
    // Copying goes through the class table's copy entry rather than calling copy directly.
    return pz::check(point_table(self)->copy(self, 0));
}
// The memo is unused. The record holds only numbers, so a deep copy is the same as a copy.
pz::Ref deepcopy_dispatch(PyObject* self, PyObject*) { return copy_dispatch(self); }

/// Point1d.from_tuple(pnt): an exact tuple of at least three items.
pz::Ref from_tuple(PyObject* pnt) {
    // A tuple subclass is refused with TypeError.
    if (!PyTuple_CheckExact(pnt)) raise_argument_type("pnt", "tuple", pnt);
    // Items past the third are ignored, so (1.0, 2.0, 0, 'x') gives t 1.0, val 2.0, order 0.
    if (PyTuple_GET_SIZE(pnt) < 3) pz::raise(PyExc_IndexError, "tuple index out of range");
    const double t = pz::to_double(PyTuple_GET_ITEM(pnt, 0));
    const double val = pz::to_double(PyTuple_GET_ITEM(pnt, 1));
    const uint32_t order = pz::to_uint32(PyTuple_GET_ITEM(pnt, 2));
    return new_point(make_point(t, val, order));
}

// Both __reduce__ and __setstate__ raise TypeError, so neither pickling nor restoring state can
// succeed.
[[noreturn]] void refuse_pickling() {
    pz::raise(PyExc_TypeError, "Point1d objects cannot be pickled");
}
pz::Ref reduce(PyObject*) { refuse_pickling(); }
void setstate(PyObject*, PyObject*) { refuse_pickling(); }

constexpr pz::Method<&copy_dispatch> copy_face_desc{
    "__copy__", {},
    ""};
constexpr pz::Method<&deepcopy_dispatch> deepcopy_desc{
    "__deepcopy__", {"memo"},
    "", pz::kPositionalOnly};
constexpr pz::Function<&from_tuple, nullptr> from_tuple_desc{
    "from_tuple", {"pnt"},
    "The point (t, val, order) of a tuple of three items."};
constexpr pz::Method<&reduce> reduce_desc{
    "__reduce__", {},
    "Refused."};
constexpr pz::Method<&setstate> setstate_desc{
    "__setstate__", {"state"},
    "Refused.", pz::kPositionalOnly};

const PyGetSetDef g_getset[] = {
    pz::property_def<&get_t, &set_t>("t", "Time coordinate."),
    pz::property_def<&get_val, &set_val>("val", "Numeric value."),
    pz::property_def<&get_order, &set_order>("order",
                                             "Order of derivation to which the coordinate refers."),
};

// The first line and the "--" separator give Python the text signature shown by help() and
// inspect.
constexpr const char* kDoc =
    "Point1d(t, val, order)\n--\n\n"
    "Simple class for storing a point in joint space.\n"
    "\n"
    "Properties:\n"
    "    t: Time coordinate.\n"
    "    val: Numeric value.\n"
    "    order: Order of derivation to which the coordinate refers.\n"
    "        It must be greater than or equal to zero:\n"
    "        0 displacement, 1 velocity, 2 acceleration, 3 jerk.\n"
    "\n"
    "Methods:\n"
    "    copy(): a new point with the same values.\n"
    "    savexml(fname, ID): saves the point into a document.\n"
    "\n"
    "Static methods:\n"
    "    loadxml(fname, ID): loads the point stored under ID.\n";

}  // namespace

void install_point(pz::ClassParts& parts, PointTable& table) {
    // The copy entry uses require_point_result to check what an override returns.
    table.copy = pz::slot<&copy, copy_desc, &require_point_result>;

    PyMethodDef tuple_def = pz::def<from_tuple_desc>().method;
    // With METH_STATIC, from_tuple is called on the class or an instance without a receiver.
    tuple_def.ml_flags |= METH_STATIC;
    for (const PyMethodDef& def : {
             pz::method_def<copy_desc>(),
             pz::method_def<copy_face_desc>(),
             pz::method_def<deepcopy_desc>(),
             tuple_def,
             pz::method_def<reduce_desc>(),
             pz::method_def<setstate_desc>(),
         })
        parts.methods.push_back(def);
    for (const PyGetSetDef& def : g_getset) parts.getset.push_back(def);
    // Setting tp_hash to PyObject_HashNotImplemented makes points unhashable, in keeping with the
    // value-based equality of richcompare.
    for (const PyType_Slot& s : {
             pz::type_slot<Py_tp_new, &point_new>(),
             pz::type_slot<Py_tp_init, &point_init>(),
             pz::type_slot<Py_tp_richcompare, &richcompare>(),
             PyType_Slot{Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)},
             pz::type_slot<Py_tp_str, &point_str>(),
             pz::type_slot<Py_tp_repr, &point_repr>(),
             PyType_Slot{Py_tp_doc, const_cast<char*>(kDoc)},
         })
        parts.slots.push_back(s);
}

}  // namespace trajmodel

// PyZUVOObject: the abstract persistable base class, its table and its pickling.
#include "xml.hpp"

namespace trajmodel {

// Checks a result obtained through a Python-level call against the trajectory type; negative
// applies it to what copy returns, and setValueAm applies it to what antiderivative returns.
void require_trajectory_result(PyObject* o) { trajectory_result(o, g_traj_type); }

// Raises TypeError naming the parameter, the expected type and the type of the given object, each
// cut to 200 characters; raise_not_trajectory and read_condition build on it.
void raise_argument_type(const char* name, const char* expected, PyObject* given) {
    pz::raise(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
              name, expected, Py_TYPE(given)->tp_name);
}

namespace {

[[noreturn]] void abstract() { pz::raise(PyExc_NotImplementedError, "abstract method"); }

// tp_alloc can fail and return null, so the table pointer is set only on success; each object made
// here starts with g_base_table.
PyObject* base_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self) reinterpret_cast<PyZUVOObject*>(self)->vtab = &g_base_table;
    return self;
}

void base_dealloc(PyObject* self) {
    pz::free_instance(self);
}

// The table's entry does nothing and returns None, whereas the Python-level loadxml checks its
// text arguments and then raises.
PyObject* c_loadxml(PyObject*, PyObject*) noexcept { Py_RETURN_NONE; }

// The abstract operations still refuse text arguments of another type first.
pz::Ref loadxml(PyObject* fname, PyObject* ID) {
    xml::require_text(fname, "fname");
    xml::require_text(ID, "ID");
    abstract();
}
pz::Ref get_attrib(PyObject*) { abstract(); }
void add_object(PyObject*, PyObject*, PyObject* ID) {
    xml::require_text(ID, "ID");
    abstract();
}
void update_object(PyObject*, PyObject*, PyObject*, PyObject* ID) {
    xml::require_text(ID, "ID");
    abstract();
}

/// The instance dictionary, or null for an object without one.
pz::Ref instance_dict(PyObject* self) {
    // An empty Ref means the object has no dictionary; reduce uses this to pick the pickle form,
    // and restore uses it to drop the state.
    if (!pz::has_instance_dict(Py_TYPE(self))) return {};
    return pz::check(PyObject_GenericGetDict(self, nullptr));
}

/// (reconstructor, (class, tag, ())) without a dictionary; (reconstructor, (class, tag,
/// None), (dict,)) with one.
pz::Ref reduce(PyObject* self) {
    pz::Ref dict = instance_dict(self);
    // Without a dictionary the state argument is an empty tuple, which restore in unpickle
    // ignores. With one, unpickle gets None and pickle later passes (dict,) to __setstate__.
    if (!dict)
        return pz::check(Py_BuildValue("(O(Ol()))", g_unpickle, Py_TYPE(self), kLayoutTag));
    return pz::check(Py_BuildValue("(O(OlO)(O))", g_unpickle, Py_TYPE(self), kLayoutTag, Py_None,
                                   dict.get()));
}

/// Updates the instance dictionary from the first item of a non-empty state tuple.
void restore(PyObject* self, PyObject* state) {
    // A state that is not a tuple raises TypeError. An empty tuple changes nothing, and items
    // after the first are never read.
    if (!PyTuple_Check(state))
        pz::raise(PyExc_TypeError, "Expected %.16s, got %.200s", "tuple", Py_TYPE(state)->tp_name);
    if (PyTuple_GET_SIZE(state) == 0) return;
    if (pz::Ref dict = instance_dict(self))
        pz::check(PyObject_CallMethod(dict.get(), "update", "O", PyTuple_GET_ITEM(state, 0)));
}

void setstate(PyObject* self, PyObject* state) { restore(self, state); }

/// The nearest native class of `cls`, whose allocation builds the object.
PyTypeObject* native_base(PyTypeObject* cls) {
    while (cls && !pz::is_native_class(cls)) cls = cls->tp_base;
    return cls;
}

pz::Ref unpickle(PyObject* cls, PyObject* tag, PyObject* state) {
    int overflow = 0;
    // A tag that is not an int, overflows a long, or differs from kLayoutTag raises
    // pickle.PickleError before any object is built.
    const long value = PyLong_Check(tag) ? PyLong_AsLongAndOverflow(tag, &overflow) : -1;
    if (!PyLong_Check(tag) || overflow || value != kLayoutTag) {
        pz::Ref pickle = pz::check(PyImport_ImportModule("pickle"));
        pz::Ref error = pz::check(PyObject_GetAttrString(pickle.get(), "PickleError"));
        pz::Ref text = pz::check(PyObject_Str(tag));
        pz::raise(error.get(), "Incompatible checksums (%U vs 0xd41d8cd = ())", text.get());
    }
    // cls must be a type that derives from the base type; the message names the type itself, or
    // the type of a non-type object.
    if (!PyType_Check(cls) || !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(cls), g_base_type))
        pz::raise(PyExc_TypeError, "%.200s is not a subclass of %.200s",
                  PyType_Check(cls) ? reinterpret_cast<PyTypeObject*>(cls)->tp_name
                                    : Py_TYPE(cls)->tp_name,
                  g_base_type->tp_name);
    if (state != Py_None && !PyTuple_Check(state))
        pz::raise(PyExc_TypeError, "Expected %.16s, got %.200s", "tuple", Py_TYPE(state)->tp_name);
    auto* type = reinterpret_cast<PyTypeObject*>(cls);
    pz::Ref empty = pz::check(PyTuple_New(0));
    // The nearest native base allocates with cls itself and an empty argument tuple, so the object
    // has the subclass's type; no __init__ is called here.
    pz::Ref obj = pz::check(native_base(type)->tp_new(type, empty.get(), nullptr));
    // None is the dictionary form of reduce, whose state arrives later through __setstate__; a
    // tuple is restored here.
    if (state != Py_None) restore(obj.get(), state);
    return obj;
}

constexpr pz::Function<&loadxml, nullptr> loadxml_desc{
    "loadxml", {"fname", "ID"},
    "Loads the object stored under ID in a document (abstract)."};
constexpr pz::Method<&get_attrib> get_attrib_desc{
    "_getAttrib", {},
    "The object's element attributes (abstract)."};
constexpr pz::Method<&add_object> add_object_desc{
    "_addPyZUVOObject", {"root", "ID"},
    "Appends the object's element to root (abstract)."};
constexpr pz::Method<&update_object> update_object_desc{
    "_updatePyZUVOObject", {"tree", "node", "ID"},
    "Rewrites the object's element (abstract)."};
constexpr pz::Method<&reduce> reduce_desc{
    "__reduce__", {},
    "Pickling support."};
constexpr pz::Method<&setstate> setstate_desc{
    "__setstate__", {"state"},
    "Restores the instance dictionary of a pickled object.", pz::kPositionalOnly};
constexpr pz::Function<&unpickle, nullptr> _unpickle_PyZUVOObject_desc{
    "_unpickle_PyZUVOObject", {"cls", "tag", "state"},
    "Rebuilds a pickled PyZUVOObject."};

// None passes, and so does any dict, subclasses included through PyDict_Check; every other result
// raises TypeError.
void require_dict_result(PyObject* o) {
    if (o != Py_None && !PyDict_Check(o))
        pz::raise(PyExc_TypeError, "Expected %.16s, got %.200s", "dict", Py_TYPE(o)->tp_name);
}

}  // namespace

PZ_DEFINE_FUNCTION(_unpickle_PyZUVOObject);

/// The dict-or-None check of _getAttrib overrides, shared by the three classes.
void check_attrib_result(PyObject* o) { require_dict_result(o); }

void install_base(pz::ClassParts& parts, BaseTable& table) {
    table.c_loadxml = &c_loadxml;
    // Each value that an override of _getAttrib returns goes through require_dict_result.
    table._getAttrib = pz::slot<&get_attrib, get_attrib_desc, &require_dict_result>;
    table._addPyZUVOObject = pz::slot<&add_object, add_object_desc>;
    table._updatePyZUVOObject = pz::slot<&update_object, update_object_desc>;

    PyMethodDef load = pz::def<loadxml_desc>().method;
    // METH_STATIC makes loadxml callable from the class or an instance without a receiver,
    // matching its Function descriptor with no self.
    load.ml_flags |= METH_STATIC;
    // Assignment replaces whatever methods parts already held.
    parts.methods = {
        load,
        pz::method_def<get_attrib_desc>(),
        pz::method_def<add_object_desc>(),
        pz::method_def<update_object_desc>(),
        pz::method_def<reduce_desc>(),
        pz::method_def<setstate_desc>(),
    };
    // The doc text begins with a signature line followed by "--", from which the interpreter
    // derives __text_signature__.
    parts.slots = {
        pz::type_slot<Py_tp_new, &base_new>(),
        pz::type_slot<Py_tp_dealloc, &base_dealloc>(),
        {Py_tp_doc, const_cast<char*>("PyZUVOObject(*args, **kwargs)\n--\n\n"
                                      "An abstract class for python_zuvo type.\n")},
    };
}

}  // namespace trajmodel

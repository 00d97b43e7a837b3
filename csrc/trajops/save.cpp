// Saving: one persistable object, or the objects of a sequence one after the other, into an
// XML document through each object's own savexml.
#include "ops.hpp"

namespace trajops {
namespace {

/// A file name or ID: exactly a str, or None.
void require_text_or_none(PyObject* o, const char* name) {
    if (o != Py_None) require_exact(o, &PyUnicode_Type, name);
}

/// Saves through the object's table, so that a subclass's own savexml runs.
void save(PyObject* obj, PyObject* fname, PyObject* ID) {
    pz::call_entry(base_table_of(obj)->savexml, obj, fname, ID, 0);
}

void savexml(PyObject* obj, PyObject* fname, PyObject* ID) {
    require_instance(obj, g_classes.base.type, "obj");
    require_text_or_none(fname, "fname");
    require_text_or_none(ID, "ID");
    save(obj, fname, ID);
}

/// Item i of the ID list: by position for a list or a tuple, else by indexing with i.
pz::Ref id_at(PyObject* ids, Py_ssize_t i) {
    if (PyList_Check(ids) || PyTuple_Check(ids)) {
        const Py_ssize_t len = PyList_Check(ids) ? PyList_GET_SIZE(ids) : PyTuple_GET_SIZE(ids);
        if (i >= len)
            pz::raise(PyExc_IndexError, "%s index out of range", PyList_Check(ids) ? "list" : "tuple");
        return pz::Ref::borrow(PyList_Check(ids) ? PyList_GET_ITEM(ids, i) : PyTuple_GET_ITEM(ids, i));
    }
    pz::Ref index = pz::check(PyLong_FromSsize_t(i));
    return pz::check(PyObject_GetItem(ids, index.get()));
}

/// Checks object i and its ID, then saves it.
void save_one(PyObject* obj, PyObject* fname, PyObject* ids, Py_ssize_t i) {
    if (!PyObject_TypeCheck(obj, g_classes.base.type))
        pz::raise(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(obj)->tp_name,
                  g_classes.base.type->tp_name);
    pz::Ref ID = id_at(ids, i);
    if (ID.get() != Py_None && !PyUnicode_CheckExact(ID.get()))
        pz::raise(PyExc_TypeError, "Expected %.16s, got %.200s", "unicode", Py_TYPE(ID.get())->tp_name);
    save(obj, fname, ID.get());
}

void saveallxml(PyObject* objects, PyObject* fname, PyObject* ids) {
    require_text_or_none(fname, "fname");
    if (PyList_Check(objects) || PyTuple_Check(objects)) {
        // Read by position, the length again before every step (a save may run Python code).
        for (Py_ssize_t i = 0;; ++i) {
            const Py_ssize_t len = PyList_Check(objects) ? PyList_GET_SIZE(objects)
                                                         : PyTuple_GET_SIZE(objects);
            if (i >= len) break;
            pz::Ref obj = pz::Ref::borrow(PyList_Check(objects) ? PyList_GET_ITEM(objects, i)
                                                                : PyTuple_GET_ITEM(objects, i));
            save_one(obj.get(), fname, ids, i);
        }
        return;
    }
    pz::Ref it = pz::check(PyObject_GetIter(objects));
    for (Py_ssize_t i = 0;; ++i) {
        pz::Ref obj = pz::Ref::steal(PyIter_Next(it.get()));
        if (!obj) {
            if (PyErr_Occurred()) throw pz::PyErrorSet{};
            break;
        }
        save_one(obj.get(), fname, ids, i);
    }
}

constexpr Function<&savexml> savexml_desc{
    "savexml", {"obj", "fname", "ID"},
    "Saves obj under ID into the document fname (\".pyzuvo\" added when it has no\n"
    "extension)."};

constexpr pz::Function<&saveallxml, nullptr> saveallxml_desc{
    "saveallxml", {"PyZUVOObjectList", "fname", "IDList"},
    "Saves each object of the sequence under the ID at its position in IDList, one\n"
    "after the other, into the document fname."};
}  // namespace

PZ_DEFINE_FUNCTION(savexml);
PZ_DEFINE_FUNCTION(saveallxml, pz::Face::body);

}  // namespace trajops

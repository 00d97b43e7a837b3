// Point1d in XML documents: its attributes, its element (ID, t, val, order, no children)
// and its loader.
#include "trajmodel/xml.hpp"

namespace trajmodel {
namespace {

/// {"t", "val", "order"}: the properties, read as attributes and formatted as format(v, "").
pz::Ref get_attrib(PyObject* self) {
    pz::Ref attrs = pz::check(PyDict_New());
    for (const char* name : {"t", "val", "order"}) {
        pz::Ref value = pz::check(PyObject_GetAttrString(self, name));
        pz::Ref text = pz::check(PyObject_Format(value.get(), nullptr));
        pz::check_status(PyDict_SetItemString(attrs.get(), name, text.get()));
    }
    return attrs;
}

void add_object(PyObject* self, PyObject* root, PyObject* ID) {
    xml::require_text(ID, "ID");
    pz::Ref attrs = xml::attributes_of(self);
    xml::append_element(self, root, ID, attrs.get());
}

/// Sets the attributes on the stored element; the ID and other attributes stay.
void update_object(PyObject* self, PyObject*, PyObject* node, PyObject* ID) {
    xml::require_text(ID, "ID");
    pz::Ref attrs = xml::attributes_of(self);
    xml::set_attributes(node, attrs.get());
}

/// The first Point1d stored under ID: t and val read as float(), order as int() and then
/// as the unsigned order (a negative one raises OverflowError).
pz::Ref c_loadxml(PyObject* fname, PyObject* ID) {
    xml::require_text(fname, "fname");
    xml::require_text(ID, "ID");
    const xml::Strings& s = xml::strings();
    pz::Ref id = xml::id_text(ID);
    pz::Ref element = xml::load_element(fname, id.get(), s.point_tag);
    pz::Ref t = xml::required_attribute(element.get(), "t", s.point_tag, id.get());
    const double tv = PyFloat_AS_DOUBLE(pz::check(PyFloat_FromString(t.get())).get());
    pz::Ref val = xml::required_attribute(element.get(), "val", s.point_tag, id.get());
    const double vv = PyFloat_AS_DOUBLE(pz::check(PyFloat_FromString(val.get())).get());
    pz::Ref order = xml::required_attribute(element.get(), "order", s.point_tag, id.get());
    const uint32_t ov = pz::to_uint32(pz::check(PyLong_FromUnicodeObject(order.get(), 10)).get());
    pz::Ref empty = pz::check(PyTuple_New(0));
    pz::Ref obj = pz::check(g_point_type->tp_new(g_point_type, empty.get(), nullptr));
    point(obj.get())->p = make_point(tv, vv, ov);
    return obj;
}

/// A local function, so that the slot template takes its address as a constant.
void require_attrib_result(PyObject* o) { check_attrib_result(o); }

constexpr pz::Names<0> get_attrib_names{"_getAttrib", {}};
constexpr pz::Names<2> add_object_names{"_addPyZUVOObject", {"root", "ID"}};
constexpr pz::Names<3> update_object_names{"_updatePyZUVOObject", {"tree", "node", "ID"}};
constexpr pz::Names<2> loadxml_names{"loadxml", {"fname", "ID"}};

}  // namespace

void install_point_xml(pz::ClassParts& parts, PointTable& table) {
    table.base.c_loadxml = pz::entry<&c_loadxml>;
    table.base._getAttrib = pz::slot<&get_attrib, get_attrib_names, &require_attrib_result>;
    table.base._addPyZUVOObject = pz::slot<&add_object, add_object_names>;
    table.base._updatePyZUVOObject = pz::slot<&update_object, update_object_names>;
    table.c_loadxml = pz::entry<&c_loadxml>;

    PyMethodDef load = pz::method<&c_loadxml, loadxml_names>(
        "loadxml(fname, ID)\n--\n\n"
        "The point stored under ID in the document fname (\".pyzuvo\" is appended to a name\n"
        "without extension).");
    load.ml_flags |= METH_STATIC;
    for (const PyMethodDef& def : {
             pz::bound_method<&get_attrib, get_attrib_names>(
                 "_getAttrib()\n--\n\nThe element attributes {'t', 'val', 'order'} as texts."),
             pz::bound_method<&add_object, add_object_names>(
                 "_addPyZUVOObject(root, ID)\n--\n\nAppends the point's element to root."),
             pz::bound_method<&update_object, update_object_names>(
                 "_updatePyZUVOObject(tree, node, ID)\n--\n\n"
                 "Sets the point's attributes on its stored element node."),
             load,
         })
        parts.methods.push_back(def);
}

}  // namespace trajmodel

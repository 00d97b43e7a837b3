// Point1d in XML documents: its attributes, its element (ID, t, val, order, no children)
// and its loader.
#include "trajmodel/xml.hpp"

namespace trajmodel {
namespace {

/// {"t", "val", "order"}: the properties, read as attributes and formatted as format(v, "").
pz::Ref get_attrib(PyObject* self) {
    pz::Ref attrs = pz::check(PyDict_New());
    xml::add_formatted(attrs.get(), self, {"t", "val", "order"});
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
    auto [id, element] = xml::load_stored(fname, ID, &xml::Strings::point_tag);
    const xml::Strings& s = xml::strings();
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

constexpr xml::CodecDocs kCodecDocs{
    "The element attributes {'t', 'val', 'order'} as texts.",
    "Appends the point's element to root.",
    "Sets the point's attributes on its stored element node.",
    "The point stored under ID in the document fname (\".pyzuvo\" is appended to a name\n"
    "without extension)."};

}  // namespace

void install_point_xml(pz::ClassParts& parts, PointTable& table) {
    xml::install_codec<&get_attrib, &add_object, &update_object, &c_loadxml, kCodecDocs>(
        parts, table.base);
    table.c_loadxml = pz::entry<&c_loadxml>;
}

}  // namespace trajmodel

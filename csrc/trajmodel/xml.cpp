// The XML document store's frame: the hardened parser, element lookup by class and ID,
// the shared element operations and PyZUVOObject.savexml.
#include <tuple>

#include "trajmodel/xml.hpp"

namespace trajmodel {
namespace xml {

const Strings& strings() {
    static Strings s{};
    static bool ready = false;
    if (!ready) {
        const std::pair<PyObject**, const char*> items[] = {
            {&s.tag, "tag"},       {&s.text, "text"},          {&s.get, "get"},
            {&s.set, "set"},       {&s.find, "find"},          {&s.getroot, "getroot"},
            {&s.ID, "ID"},         {&s.None, "None"},          {&s.root_tag, kRootTag},
            {&s.cpts, "cpts"},     {&s.knots, "knots"},        {&s.point_tag, "Point1d"},
            {&s.trajectory_tag, "Trajectory1d"},
        };
        for (const auto& [field, text] : items)
            if (!*field && !(*field = PyUnicode_InternFromString(text))) throw pz::PyErrorSet{};
        ready = true;
    }
    return s;
}

const Library& library() {
    static Library lib{};
    static bool ready = false;
    if (!ready) {
        pz::Ref path = pz::check(PyObject_GetAttrString(g_os, "path"));
        const std::tuple<PyObject**, PyObject*, const char*> items[] = {
            {&lib.XMLParser, g_etree, "XMLParser"},   {&lib.fromstring, g_etree, "fromstring"},
            {&lib.XMLSyntaxError, g_etree, "XMLSyntaxError"},
            {&lib.tostring, g_etree, "tostring"},     {&lib.Element, g_etree, "Element"},
            {&lib.ElementTree, g_etree, "ElementTree"}, {&lib.SubElement, g_etree, "SubElement"},
            {&lib.Comment, g_etree, "Comment"},       {&lib.splitext, path.get(), "splitext"},
            {&lib.isfile, path.get(), "isfile"},      {&lib.realpath, path.get(), "realpath"},
        };
        for (const auto& [field, module, name] : items)
            if (!*field) *field = pz::check(PyObject_GetAttrString(module, name)).release();
        ready = true;
    }
    return lib;
}

namespace {

/// The parser of every document the store reads: no entity resolution, no DTD loading, no
/// network, no huge trees; blank text between elements dropped when `remove_blank`. A new
/// one per document, as lxml parsers and their name dictionaries must not be shared between
/// threads.
pz::Ref parser(bool remove_blank) {
    static PyObject* options[2] = {nullptr, nullptr};
    PyObject*& chosen = options[remove_blank];
    if (!chosen) {
        chosen = pz::check(Py_BuildValue(
            "{sOsOsOsOsOsO}", "remove_blank_text", remove_blank ? Py_True : Py_False,
            "resolve_entities", Py_False, "load_dtd", Py_False, "no_network", Py_True,
            "huge_tree", Py_False, "dtd_validation", Py_False)).release();
    }
    pz::Ref args = pz::check(PyTuple_New(0));
    return pz::check(PyObject_Call(library().XMLParser, args.get(), chosen));
}

/// The CorruptedFileError class of the module.
[[noreturn]] void raise_corrupted(const char* what, PyObject* text) {
    static PyObject* cls = nullptr;
    if (!cls) {
        pz::Ref module = pz::check(PyImport_ImportModule("pyzuvo.trajmodel"));
        cls = pz::check(PyObject_GetAttrString(module.get(), "CorruptedFileError")).release();
    }
    pz::raise(cls, "%s%S", what, text);
}

}  // namespace

void require_text(PyObject* o, const char* name) {
    if (o != Py_None && !PyUnicode_CheckExact(o)) raise_argument_type(name, "str", o);
}

pz::Ref id_text(PyObject* ID) {
    return pz::Ref::borrow(ID == Py_None ? strings().None : ID);
}

pz::Ref document_name(PyObject* fname) {
    pz::Ref parts = pz::check(PyObject_CallOneArg(library().splitext, fname));
    if (!PyTuple_Check(parts.get()) || PyTuple_GET_SIZE(parts.get()) != 2)
        pz::raise(PyExc_TypeError, "os.path.splitext returned an unexpected value");
    const Py_ssize_t len = PyObject_Length(PyTuple_GET_ITEM(parts.get(), 1));
    if (len < 0) throw pz::PyErrorSet{};
    if (len > 0) return pz::Ref::borrow(fname);
    pz::Ref ext = pz::check(PyUnicode_FromString(kDefExt));
    return pz::check(PyUnicode_Concat(fname, ext.get()));
}

pz::Ref class_name(PyObject* self) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(self));
    pz::Ref name = pz::check(PyObject_GetAttrString(type, "__name__"));
    // A metaclass may give __name__ any value; a tag is a text.
    if (!PyUnicode_Check(name.get()))
        pz::raise(PyExc_TypeError, "the class name of %.200s is %.200s, not a str",
                  Py_TYPE(self)->tp_name, Py_TYPE(name.get())->tp_name);
    return name;
}

bool is_file(PyObject* name) {
    pz::Ref r = pz::check(PyObject_CallOneArg(library().isfile, name));
    const int truth = PyObject_IsTrue(r.get());
    pz::check_status(truth);
    return truth;
}

namespace {

/// The documents the store writes declare nothing. One whose document type names an external
/// subset, or whose internal subset declares an entity, is refused: the parser expands internal
/// entities in attribute values even without entity resolution, so a declaration could change
/// what is read. The parser loads no external subset or entity, so refusing after the parse
/// reads no referenced file.
void refuse_declarations(PyObject* tree) {
    pz::Ref info = pz::check(PyObject_GetAttrString(tree, "docinfo"));
    for (const char* name : {"system_url", "public_id"}) {
        pz::Ref id = pz::check(PyObject_GetAttrString(info.get(), name));
        if (id.get() != Py_None)
            raise_corrupted("external document type in the uploaded file: ", id.get());
    }
    pz::Ref dtd = pz::check(PyObject_GetAttrString(info.get(), "internalDTD"));
    if (dtd.get() == Py_None) return;
    pz::Ref entities = pz::check(PyObject_CallMethod(dtd.get(), "iterentities", nullptr));
    if (pz::Ref entity = pz::Ref::steal(PyIter_Next(entities.get()))) {
        pz::Ref name = pz::check(PyObject_GetAttrString(entity.get(), "name"));
        raise_corrupted("entity declaration in the uploaded file: ", name.get());
    }
    if (PyErr_Occurred()) throw pz::PyErrorSet{};
}

}  // namespace

pz::Ref parse_file(PyObject* name, bool remove_blank) {
    pz::Ref data = read_file(name);
    pz::Ref hardened = parser(remove_blank);
    pz::Ref root = pz::check(PyObject_CallFunctionObjArgs(library().fromstring, data.get(),
                                                          hardened.get(), nullptr));
    pz::Ref tree = pz::check(PyObject_CallMethod(root.get(), "getroottree", nullptr));
    refuse_declarations(tree.get());
    return tree;
}

pz::Ref root_of(PyObject* tree) {
    return pz::check(PyObject_CallMethodNoArgs(tree, strings().getroot));
}

bool has_tag(PyObject* element, PyObject* tag) {
    pz::Ref t = pz::check(PyObject_GetAttr(element, strings().tag));
    // Comments and processing instructions have a function as their tag.
    if (!PyUnicode_Check(t.get())) return false;
    const int order = PyUnicode_Compare(t.get(), tag);
    if (order == -1 && PyErr_Occurred()) throw pz::PyErrorSet{};
    return order == 0;
}

pz::Ref attribute(PyObject* element, PyObject* name) {
    pz::Ref value = pz::check(PyObject_CallMethodOneArg(element, strings().get, name));
    if (value.get() == Py_None) return {};
    return value;
}

pz::Ref required_attribute(PyObject* element, const char* name, PyObject* tag, PyObject* id) {
    pz::Ref key = pz::check(PyUnicode_FromString(name));
    pz::Ref value = attribute(element, key.get());
    if (!value)
        pz::raise(PyExc_TypeError, "the element %U %R has no attribute '%s'", tag, id, name);
    return value;
}

pz::Ref find_child(PyObject* element, PyObject* tag) {
    pz::Ref child = pz::check(PyObject_CallMethodOneArg(element, strings().find, tag));
    if (child.get() == Py_None) return {};
    return child;
}

std::vector<pz::Ref> find_elements(PyObject* root, PyObject* tag, PyObject* id,
                                   std::size_t limit) {
    std::vector<pz::Ref> found;
    if (!has_tag(root, strings().root_tag)) return found;
    pz::Ref it = pz::check(PyObject_GetIter(root));
    while (pz::Ref child = pz::Ref::steal(PyIter_Next(it.get()))) {
        if (!has_tag(child.get(), tag)) continue;
        pz::Ref value = attribute(child.get(), strings().ID);
        if (!value) continue;
        const int equal = PyObject_RichCompareBool(value.get(), id, Py_EQ);
        pz::check_status(equal);
        if (!equal) continue;
        found.push_back(std::move(child));
        if (found.size() >= limit) break;
    }
    if (PyErr_Occurred()) throw pz::PyErrorSet{};
    return found;
}

pz::Ref load_element(PyObject* fname, PyObject* id, PyObject* tag) {
    pz::Ref name = document_name(fname);
    // The loaders keep blank text, as lxml's default parser does.
    pz::Ref tree = parse_file(name.get(), false);
    pz::Ref root = root_of(tree.get());
    std::vector<pz::Ref> found = find_elements(root.get(), tag, id, 1);
    if (found.empty()) pz::raise(PyExc_ValueError, "no match for ID: %U", id);
    return std::move(found.front());
}

Stored load_stored(PyObject* fname, PyObject* ID, PyObject* Strings::*tag) {
    require_text(fname, "fname");
    require_text(ID, "ID");
    const Strings& s = strings();
    pz::Ref id = id_text(ID);
    pz::Ref element = load_element(fname, id.get(), s.*tag);
    return Stored{std::move(id), std::move(element)};
}

void add_formatted(PyObject* attrs, PyObject* self, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        pz::Ref value = pz::check(PyObject_GetAttrString(self, name));
        pz::Ref text = pz::check(PyObject_Format(value.get(), nullptr));
        pz::check_status(PyDict_SetItemString(attrs, name, text.get()));
    }
}

pz::Ref attributes_of(PyObject* self) {
    return pz::check(base_table(self)->_getAttrib(self, 0));
}

pz::Ref append_element(PyObject* self, PyObject* root, PyObject* ID, PyObject* attrs) {
    if (attrs == Py_None) pz::raise(PyExc_TypeError, "'_getAttrib' returned None, not a dict");
    pz::Ref all = pz::check(PyDict_New());
    pz::Ref id = id_text(ID);
    pz::check_status(PyDict_SetItem(all.get(), strings().ID, id.get()));
    pz::check_status(PyDict_Update(all.get(), attrs));
    pz::Ref tag = class_name(self);
    return pz::check(PyObject_CallFunctionObjArgs(library().SubElement, root, tag.get(), all.get(),
                                                  nullptr));
}

void set_attributes(PyObject* node, PyObject* attrs) {
    if (attrs == Py_None)
        pz::raise(PyExc_AttributeError, "'_getAttrib' returned None, not a dict");
    const Py_ssize_t size = PyDict_GET_SIZE(attrs);
    Py_ssize_t pos = 0;
    PyObject *k, *v;
    while (PyDict_Next(attrs, &pos, &k, &v)) {
        // Held across the call, which may change the dictionary.
        pz::Ref key = pz::Ref::borrow(k), value = pz::Ref::borrow(v);
        if (!PyUnicode_Check(key.get()))
            pz::raise(PyExc_TypeError, "Expected %.16s, got %.200s", "unicode",
                      Py_TYPE(key.get())->tp_name);
        pz::check(PyObject_CallMethodObjArgs(node, strings().set, key.get(), value.get(), nullptr));
        if (PyDict_GET_SIZE(attrs) != size)
            pz::raise(PyExc_RuntimeError, "dictionary changed size during iteration");
    }
}

namespace {

/// A new document: the prolog comment with the package's version, then an empty root.
std::pair<pz::Ref, pz::Ref> new_document() {
    pz::Ref version = pz::check(PyObject_GetAttrString(g_package, "__version__"));
    pz::Ref text = pz::check(PyUnicode_FromFormat("Generated by python_zuvo %S", version.get()));
    const Library& lib = library();
    pz::Ref root = pz::check(PyObject_CallOneArg(lib.Element, strings().root_tag));
    pz::Ref tree = pz::check(PyObject_CallOneArg(lib.ElementTree, root.get()));
    pz::Ref comment = pz::check(PyObject_CallOneArg(lib.Comment, text.get()));
    pz::check(PyObject_CallMethod(root.get(), "addprevious", "O", comment.get()));
    return {std::move(tree), std::move(root)};
}

/// The whole document: XML declaration, UTF-8, pretty printed.
pz::Ref serialise(PyObject* tree) {
    pz::Ref args = pz::check(PyTuple_Pack(1, tree));
    pz::Ref kwargs = pz::check(Py_BuildValue("{sOsssO}", "xml_declaration", Py_True, "encoding",
                                             "utf-8", "pretty_print", Py_True));
    pz::Ref data = pz::check(
        PyObject_Call(library().tostring, args.get(), kwargs.get()));
    if (!PyBytes_Check(data.get()))
        pz::raise(PyExc_TypeError, "lxml.etree.tostring returned %.200s, not bytes",
                  Py_TYPE(data.get())->tp_name);
    return data;
}

/// Reads the new document back with the store's own parser before it replaces the file: what
/// the parser would refuse (a name or value beyond its limits, an entity reference whose
/// declaration the writer does not keep, ...) would make every later load and save of the
/// file fail, so the save is refused with ValueError, the parser's error as its cause.
void require_readable(PyObject* data) {
    pz::Ref hardened = parser(false);
    const pz::Ref root = pz::Ref::steal(
        PyObject_CallFunctionObjArgs(library().fromstring, data, hardened.get(), nullptr));
    if (root) return;
    if (!PyErr_ExceptionMatches(library().XMLSyntaxError)) throw pz::PyErrorSet{};
    pz::Ref reason = pz::take_exception();
    pz::Ref text = pz::check(PyUnicode_FromFormat(
        "the document would not be readable after this save; the file is left unchanged: %S",
        reason.get()));
    pz::Ref error = pz::check(PyObject_CallOneArg(PyExc_ValueError, text.get()));
    PyException_SetCause(error.get(), reason.release());
    PyErr_SetObject(PyExc_ValueError, error.get());
    throw pz::PyErrorSet{};
}

/// Adds the object's element to the document `fname` or rewrites the one stored under its
/// class and ID. The document is built, serialised and read back in memory first; the file
/// is only replaced once all of that has succeeded.
void savexml(PyObject* self, PyObject* fname, PyObject* ID) {
    require_text(fname, "fname");
    require_text(ID, "ID");
    pz::Ref name = document_name(fname);
    const BaseTable* table = base_table(self);
    pz::Ref tree;
    if (is_file(name.get())) {
        tree = parse_file(name.get(), true);
        pz::Ref root = root_of(tree.get());
        if (!has_tag(root.get(), strings().root_tag)) {
            pz::Ref tag = pz::check(PyObject_GetAttr(root.get(), strings().tag));
            raise_corrupted("corrupt root node in the uploaded file: ", tag.get());
        }
        pz::Ref tag = class_name(self);
        pz::Ref id = id_text(ID);
        std::vector<pz::Ref> found = find_elements(root.get(), tag.get(), id.get(), 2);
        if (found.size() > 1) raise_corrupted("multiple matches in the uploaded file: ", id.get());
        if (found.empty())
            call_entry(table->_addPyZUVOObject, self, root.get(), ID, 0);
        else
            call_entry(table->_updatePyZUVOObject, self, tree.get(), found.front().get(), ID, 0);
    } else {
        auto [new_tree, root] = new_document();
        tree = std::move(new_tree);
        call_entry(table->_addPyZUVOObject, self, root.get(), ID, 0);
    }
    pz::Ref data = serialise(tree.get());
    tree = pz::Ref();  // freed before the check builds its own tree of the document
    require_readable(data.get());
    write_file(name.get(), data.get());
}

constexpr pz::Method<&savexml> savexml_desc{
    "savexml", {"fname", "ID"},
    "Saves the object under ID into the document fname (\".pyzuvo\" is appended to a name\n"
    "without extension): its element is added, or the one stored under the same class and\n"
    "ID is rewritten; everything else in the document is kept."};

}  // namespace
}  // namespace xml

void install_base_xml(pz::ClassParts& parts, BaseTable& table) {
    table.savexml = pz::slot<&xml::savexml, xml::savexml_desc>;
    parts.methods.push_back(pz::method_def<xml::savexml_desc>());
}

}  // namespace trajmodel

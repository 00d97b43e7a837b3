// The XML document store: what the document frame, the file access, the number texts and
// the element codecs of Point1d and Trajectory1d share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "model.hpp"

namespace trajmodel {

/// The dict-or-None check of _getAttrib results from Python overrides (defined with the base).
void check_attrib_result(PyObject* o);

namespace xml {

inline constexpr const char* kRootTag = "PyZUVOObjectList";

/// The longest element text the parser reads without its huge-tree option (libxml2's limit).
inline constexpr Py_ssize_t kMaxText = 10000000;

/// Interned names and texts the store uses with lxml.
struct Strings {
    PyObject* tag;
    PyObject* text;
    PyObject* get;
    PyObject* set;
    PyObject* find;
    PyObject* getroot;
    PyObject* ID;
    PyObject* None;
    PyObject* root_tag;
    PyObject* cpts;
    PyObject* knots;
    PyObject* point_tag;
    PyObject* trajectory_tag;
};
const Strings& strings();

/// The functions of lxml.etree and os.path that the store calls, fetched once.
struct Library {
    PyObject* XMLParser;
    PyObject* fromstring;
    PyObject* XMLSyntaxError;
    PyObject* tostring;
    PyObject* Element;
    PyObject* ElementTree;
    PyObject* SubElement;
    PyObject* Comment;
    PyObject* splitext;
    PyObject* isfile;
    PyObject* realpath;
};
const Library& library();

// ---- arguments and names ----

/// TypeError "Argument 'name' has incorrect type (expected str, got T)" unless `o` is an
/// exact str or None.
void require_text(PyObject* o, const char* name);

/// The ID text: the ID itself, or "None" for None.
pz::Ref id_text(PyObject* ID);

/// `fname` with ".pyzuvo" appended when os.path.splitext finds no extension (None raises
/// splitext's TypeError).
pz::Ref document_name(PyObject* fname);

/// The name of the object's class, the tag of its element.
pz::Ref class_name(PyObject* self);

// ---- files and parsing ----

/// True for an existing regular file (os.path.isfile).
bool is_file(PyObject* name);

/// The contents of the regular file `name`; anything else raises OSError.
pz::Ref read_file(PyObject* name);

/// Replaces the file `name` (through symbolic links) with `data`: written whole to a new
/// file in the same folder, flushed to disk, given the old file's mode and renamed over it.
/// On failure the new file is removed and the old one is left as it was (OSError).
void write_file(PyObject* name, PyObject* data);

/// The parsed document (an lxml ElementTree) of the file `name`, through the hardened
/// parser: no entity resolution, no DTD loading, no network access, no huge trees; blank
/// text between elements dropped when `remove_blank` (savexml), kept otherwise (loaders). A
/// document that declares entities or names an external document type raises
/// CorruptedFileError.
pz::Ref parse_file(PyObject* name, bool remove_blank);

/// The root element of a parsed document.
pz::Ref root_of(PyObject* tree);

/// True when the element's tag is exactly `tag`.
bool has_tag(PyObject* element, PyObject* tag);

/// The children of `root` tagged `tag` whose ID attribute equals `id` (compared as values),
/// in document order, at most `limit`. A root not tagged "PyZUVOObjectList" has none.
std::vector<pz::Ref> find_elements(PyObject* root, PyObject* tag, PyObject* id,
                                   std::size_t limit = SIZE_MAX);

/// The first element stored under `tag` and the ID text `id` in the document `fname` (the
/// loaders' lookup); none raises ValueError "no match for ID: ".
pz::Ref load_element(PyObject* fname, PyObject* id, PyObject* tag);

/// A stored element and its ID text.
struct Stored {
    pz::Ref id, element;
};

/// The loaders' start: `fname` and `ID` checked (require_text), then the first element
/// stored under the tag `s.*tag` (s = strings()) and the ID text of `ID` (load_element).
Stored load_stored(PyObject* fname, PyObject* ID, PyObject* Strings::*tag);

/// The attribute `name` of an element (a str), or null when it has none.
pz::Ref attribute(PyObject* element, PyObject* name);

/// The attribute `name` of a loaded element; a missing one raises TypeError naming the
/// element (`tag` and the ID text `id`).
pz::Ref required_attribute(PyObject* element, const char* name, PyObject* tag, PyObject* id);

/// The first child of `element` tagged `tag`, or null.
pz::Ref find_child(PyObject* element, PyObject* tag);

// ---- element operations ----

/// Sets in the dict `attrs` each named attribute of `self`, formatted as format(v, "").
void add_formatted(PyObject* attrs, PyObject* self, std::initializer_list<const char*> names);

/// The object's attributes: its table's _getAttrib with the dispatch flag 0 (a Python
/// override runs).
pz::Ref attributes_of(PyObject* self);

/// Appends to `root` the object's element: tag its class name, attributes ID and then
/// `attrs` in their order. Returns the new element.
pz::Ref append_element(PyObject* self, PyObject* root, PyObject* ID, PyObject* attrs);

/// Sets every item of `attrs` on `node`, in order (an existing attribute keeps its place).
/// A None `attrs` raises AttributeError.
void set_attributes(PyObject* node, PyObject* attrs);

// ---- element codec of a class ----

/// A function of this library, so that the slot template takes its address as a constant.
inline void require_attrib_result(PyObject* o) { check_attrib_result(o); }

/// Docstrings of a class's element methods.
struct CodecDocs {
    const char* get_attrib;
    const char* add_object;
    const char* update_object;
    const char* loadxml;
};

/// The descriptors of a class's element methods: names shared, docstrings its own.
template <auto GetAttrib, auto AddObject, auto UpdateObject, auto LoadXml, const CodecDocs& Docs>
struct Codec {
    static constexpr pz::Method<GetAttrib> get_attrib{"_getAttrib", {}, Docs.get_attrib};
    static constexpr pz::Method<AddObject> add_object{
        "_addPyZUVOObject", {"root", "ID"}, Docs.add_object};
    static constexpr pz::Method<UpdateObject> update_object{
        "_updatePyZUVOObject", {"tree", "node", "ID"}, Docs.update_object};
    static constexpr pz::Function<LoadXml, nullptr> loadxml{"loadxml", {"fname", "ID"},
                                                            Docs.loadxml};
};

/// Installs a class's element codec: the loader and the three element slots in its base
/// table, then the methods _getAttrib, _addPyZUVOObject, _updatePyZUVOObject and the static
/// loadxml, in this order.
template <auto GetAttrib, auto AddObject, auto UpdateObject, auto LoadXml, const CodecDocs& Docs>
void install_codec(pz::ClassParts& parts, BaseTable& base) {
    using C = Codec<GetAttrib, AddObject, UpdateObject, LoadXml, Docs>;
    base.c_loadxml = pz::entry<LoadXml>;
    base._getAttrib = pz::slot<GetAttrib, C::get_attrib, &require_attrib_result>;
    base._addPyZUVOObject = pz::slot<AddObject, C::add_object>;
    base._updatePyZUVOObject = pz::slot<UpdateObject, C::update_object>;

    PyMethodDef load = pz::def<C::loadxml>().method;
    load.ml_flags |= METH_STATIC;
    for (const PyMethodDef& def : {
             pz::method_def<C::get_attrib>(),
             pz::method_def<C::add_object>(),
             pz::method_def<C::update_object>(),
             load,
         })
        parts.methods.push_back(def);
}

// ---- number texts ----

/// The values as Python writes floats (repr), joined by single blanks.
pz::Ref join_values(const double* values, int64_t count);

/// The number of pieces of `text` split at single blanks.
int64_t count_values(std::string_view text);

/// Reads every piece of `text` split at single blanks as Python's float() does (its
/// ValueError included) and stores the first `count` in `out`.
void read_values(std::string_view text, double* out, int64_t count);

}  // namespace xml
}  // namespace trajmodel

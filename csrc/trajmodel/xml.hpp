// The XML document store: what the document frame, the file access, the number texts and
// the element codecs of Point1d and Trajectory1d share.
#pragma once

#include <cstdint>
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
/// text between elements dropped when `remove_blank` (savexml), kept otherwise (loaders).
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

/// The attribute `name` of an element (a str), or null when it has none.
pz::Ref attribute(PyObject* element, PyObject* name);

/// The attribute `name` of a loaded element; a missing one raises TypeError naming the
/// element (`tag` and the ID text `id`).
pz::Ref required_attribute(PyObject* element, const char* name, PyObject* tag, PyObject* id);

/// The first child of `element` tagged `tag`, or null.
pz::Ref find_child(PyObject* element, PyObject* tag);

// ---- element operations ----

/// The object's attributes: slot 1 with the dispatch flag 0 (a Python override runs).
pz::Ref attributes_of(PyObject* self);

/// Appends to `root` the object's element: tag its class name, attributes ID and then
/// `attrs` in their order. Returns the new element.
pz::Ref append_element(PyObject* self, PyObject* root, PyObject* ID, PyObject* attrs);

/// Sets every item of `attrs` on `node`, in order (an existing attribute keeps its place).
/// A None `attrs` raises AttributeError.
void set_attributes(PyObject* node, PyObject* attrs);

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

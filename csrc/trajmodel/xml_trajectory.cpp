// Trajectory1d in XML documents: its attributes, its element (ID, p, n, owner, order,
// start, stop; children cpts and knots) and its loader.
#include <string_view>

#include "trajmodel/xml.hpp"

namespace trajmodel {
namespace {

/// {"p", "n", "owner", "order", "start", "stop"}: the fields, and start and stop read as
/// attributes and formatted as format(v, "").
pz::Ref get_attrib(PyObject* self) {
    const Trajectory1dObject* t = traj(self);
    pz::Ref items[4] = {
        pz::check(PyUnicode_FromFormat("%d", t->p)),
        pz::check(PyUnicode_FromFormat("%d", t->n)),
        pz::check(PyUnicode_FromString(t->ptrs_owner ? "True" : "False")),
        pz::check(PyUnicode_FromFormat("%u", t->order)),
    };
    pz::Ref attrs = pz::check(PyDict_New());
    const char* names[] = {"p", "n", "owner", "order"};
    for (int i = 0; i < 4; ++i)
        pz::check_status(PyDict_SetItemString(attrs.get(), names[i], items[i].get()));
    xml::add_formatted(attrs.get(), self, {"start", "stop"});
    return attrs;
}

/// A list text that the store could not read back is refused, so that a save never makes
/// a document unreadable.
pz::Ref list_text(const ConstArray1& values, const char* name) {
    pz::Ref text = xml::join_values(values.data, values.len);
    if (PyUnicode_GET_LENGTH(text.get()) > xml::kMaxText)
        pz::raise(PyExc_ValueError,
                  "the trajectory has too many values to be stored: its '%s' text would take %zd "
                  "bytes, documents are read with texts of at most %zd",
                  name, PyUnicode_GET_LENGTH(text.get()), xml::kMaxText);
    return text;
}

/// The two texts of the element. The arrays are held only now: a Python override called
/// before may have replaced them.
struct Texts {
    pz::Ref cpts, knots;
};
Texts texts_of(PyObject* self) {
    const HeldArrays a = hold_arrays(self);
    pz::Ref cpts = list_text(a.P, "cpts");
    return Texts{std::move(cpts), list_text(a.U, "knots")};
}

void set_text(PyObject* element, PyObject* text) {
    pz::check_status(PyObject_SetAttr(element, xml::strings().text, text));
}

/// Appends the element with its cpts and knots children; a trajectory without arrays is
/// refused before anything is appended.
void add_object(PyObject* self, PyObject* root, PyObject* ID) {
    xml::require_text(ID, "ID");
    require_arrays(traj(self));  // a trajectory without arrays is refused first
    pz::Ref attrs = xml::attributes_of(self);
    const Texts texts = texts_of(self);
    pz::Ref element = xml::append_element(self, root, ID, attrs.get());
    PyObject* sub_element = xml::library().SubElement;
    const xml::Strings& s = xml::strings();
    for (const auto& [tag, text] :
         {std::pair{s.cpts, texts.cpts.get()}, std::pair{s.knots, texts.knots.get()}}) {
        pz::Ref child =
            pz::check(PyObject_CallFunctionObjArgs(sub_element, element.get(), tag, nullptr));
        set_text(child.get(), text);
    }
}

/// Rewrites the stored element: the attributes on `node`, then the texts of the first cpts
/// and first knots children of the elements stored under the class and ID, both found
/// before either text changes.
void update_object(PyObject* self, PyObject* tree, PyObject* node, PyObject* ID) {
    xml::require_text(ID, "ID");
    require_arrays(traj(self));  // a trajectory without arrays is refused first
    pz::Ref attrs = xml::attributes_of(self);
    xml::set_attributes(node, attrs.get());
    pz::Ref root = xml::root_of(tree);
    pz::Ref tag = xml::class_name(self);
    pz::Ref id = xml::id_text(ID);
    const xml::Strings& s = xml::strings();
    pz::Ref cpts, knots;
    for (const pz::Ref& element : xml::find_elements(root.get(), tag.get(), id.get())) {
        if (!cpts) cpts = xml::find_child(element.get(), s.cpts);
        if (!knots) knots = xml::find_child(element.get(), s.knots);
    }
    for (const pz::Ref* child : {&cpts, &knots})
        if (!*child)
            pz::raise(PyExc_IndexError, "the element %U %R has no '%U' child", tag.get(), id.get(),
                      child == &cpts ? s.cpts : s.knots);
    const Texts texts = texts_of(self);
    set_text(cpts.get(), texts.cpts.get());
    set_text(knots.get(), texts.knots.get());
}

/// An integer attribute, read as int() reads it.
pz::Ref int_attribute(PyObject* element, const char* name, PyObject* id) {
    pz::Ref text = xml::required_attribute(element, name, xml::strings().trajectory_tag, id);
    return pz::check(PyLong_FromUnicodeObject(text.get(), 10));
}

/// The first child `tag` of a loaded element (IndexError without one).
pz::Ref loaded_child(PyObject* element, PyObject* tag, PyObject* id) {
    pz::Ref child = xml::find_child(element, tag);
    if (!child)
        pz::raise(PyExc_IndexError, "the element Trajectory1d %R has no '%U' child", id, tag);
    return child;
}

/// The text of the child `tag` of a loaded element (AttributeError without text).
std::string_view child_text(PyObject* child, PyObject* tag, PyObject* id, pz::Ref& holder) {
    holder = pz::check(PyObject_GetAttr(child, xml::strings().text));
    if (!PyUnicode_Check(holder.get()))
        pz::raise(PyExc_AttributeError, "the '%U' child of the element Trajectory1d %R has no text",
                  tag, id);
    Py_ssize_t len = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(holder.get(), &len);
    if (!utf8) throw pz::PyErrorSet{};
    return std::string_view(utf8, static_cast<size_t>(len));
}

}  // namespace

/// The first Trajectory1d stored under ID. Its sizes and the number of values in both texts
/// are checked before anything is allocated; the arrays are the trajectory's own and are
/// freed with it whatever its owner flag says.
pz::Ref load_trajectory(PyObject* fname, PyObject* ID) {
    auto [id, element] = xml::load_stored(fname, ID, &xml::Strings::trajectory_tag);
    const xml::Strings& s = xml::strings();
    const int32_t p = pz::to_int32(int_attribute(element.get(), "p", id.get()).get());
    const int32_t n = pz::to_int32(int_attribute(element.get(), "n", id.get()).get());
    const uint32_t order = pz::to_uint32(int_attribute(element.get(), "order", id.get()).get());
    pz::Ref owner_text = pz::check(PyUnicode_FromString("owner"));
    pz::Ref owner_value = xml::attribute(element.get(), owner_text.get());
    const bool owner = owner_value && PyUnicode_GET_LENGTH(owner_value.get()) > 0;
    if (p < 0)
        pz::raise(PyExc_ValueError, "the element Trajectory1d %R has a negative 'p': %d", id.get(),
                  p);
    if (n < p)
        pz::raise(PyExc_ValueError, "the element Trajectory1d %R has 'n' below 'p': n = %d, p = %d",
                  id.get(), n, p);
    const int64_t nknots = int64_t{n} + p + 2, ncpts = int64_t{n} + 1;
    // Both children are found before either text is read.
    pz::Ref knots_child = loaded_child(element.get(), s.knots, id.get());
    pz::Ref cpts_child = loaded_child(element.get(), s.cpts, id.get());
    pz::Ref knots_holder, cpts_holder;
    const std::string_view knots_text =
        child_text(knots_child.get(), s.knots, id.get(), knots_holder);
    const std::string_view cpts_text = child_text(cpts_child.get(), s.cpts, id.get(), cpts_holder);
    struct List {
        std::string_view text;
        int64_t need;
        const char* what;
    };
    for (const List& list :
         {List{knots_text, nknots, "knots"}, List{cpts_text, ncpts, "control points"}}) {
        const int64_t have = xml::count_values(list.text);
        if (have < list.need)
            pz::raise(PyExc_ValueError,
                      "the element Trajectory1d %R holds %lld %s, needs %lld (p = %d, n = %d)",
                      id.get(), static_cast<long long>(have), list.what,
                      static_cast<long long>(list.need), p, n);
    }
    NewArrays arrays(p, n);
    xml::read_values(knots_text, arrays.knots(), nknots);
    xml::read_values(cpts_text, arrays.cpts(), ncpts);
    // The loaded arrays are the trajectory's to free, whatever the stored owner flag says.
    pz::Ref obj = std::move(arrays).hand_over(g_traj_table, order, KnotOrigin::raw(RawSetter{}));
    traj(obj.get())->ptrs_owner = owner ? 1 : 0;
    return obj;
}

namespace {

constexpr xml::CodecDocs kCodecDocs{
    "The element attributes {'p', 'n', 'owner', 'order', 'start', 'stop'} as texts.",
    "Appends the trajectory's element, with its cpts and knots, to root.",
    "Rewrites the trajectory's stored element node and its cpts and knots texts.",
    "The trajectory stored under ID in the document fname (\".pyzuvo\" is appended to a\n"
    "name without extension)."};

}  // namespace

void install_trajectory_xml(pz::ClassParts& parts, TrajectoryTable& table) {
    xml::install_codec<&get_attrib, &add_object, &update_object, &load_trajectory, kCodecDocs>(
        parts, table.base);
    table.c_loadxml = pz::entry<&load_trajectory>;
}

}  // namespace trajmodel

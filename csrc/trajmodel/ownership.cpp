// Ownership of a trajectory's arrays: the array block that frees them, and the hold by which
// a NumPy view keeps the block it shows alive.
#include <initializer_list>
#include <vector>

#include "model.hpp"

namespace trajmodel {
namespace {

/// The two arrays of a trajectory that frees them; they are freed when the block goes.
struct ArrayBlock {
    PyObject_HEAD
    double* knots;
    double* cpts;
};

/// A view's hold on the block it shows. The hold is the callback of a weak reference to the
/// view and owns that reference; when the view dies, the interpreter detaches the callback
/// from the reference and drops it, and the hold goes with the block it held. The type is
/// not tracked by the cyclic collector: the reference, owned by an object the collector
/// cannot see, always counts as reachable, so the pair lives exactly as long as the view.
struct ViewHold {
    PyObject_HEAD
    PyObject* block;
    PyObject* ref;
};

PyTypeObject* g_block_type = nullptr;
PyTypeObject* g_hold_type = nullptr;

void block_dealloc(PyObject* self) {
    auto* b = reinterpret_cast<ArrayBlock*>(self);
    PyMem_Free(b->knots);
    PyMem_Free(b->cpts);
    pz::free_instance(self);
}

void hold_dealloc(PyObject* self) {
    auto* h = reinterpret_cast<ViewHold*>(self);
    // The reference no longer has this hold as its callback: the hold goes only when the
    // interpreter has detached it.
    Py_CLEAR(h->ref);
    Py_CLEAR(h->block);
    pz::free_instance(self);
}

/// The weak reference's callback: the hold is let go right after it, by its reference.
PyObject* hold_call(PyObject*, PyObject*, PyObject*) { Py_RETURN_NONE; }

PyTypeObject* make_type(const char* name, int basicsize, std::initializer_list<PyType_Slot> slots) {
    std::vector<PyType_Slot> all(slots);
    all.push_back(PyType_Slot{0, nullptr});
    PyType_Spec spec{name, basicsize, 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION |
                         Py_TPFLAGS_IMMUTABLETYPE,
                     all.data()};
    return reinterpret_cast<PyTypeObject*>(pz::check(PyType_FromSpec(&spec)).release());
}

}  // namespace

void ready_ownership() {
    // Nothing of the types depends on the module: made once, kept for the process.
    if (!g_block_type)
        g_block_type = make_type("pyzuvo.trajmodel._ArrayBlock", sizeof(ArrayBlock),
                                 {pz::type_slot<Py_tp_dealloc, &block_dealloc>()});
    if (!g_hold_type)
        g_hold_type = make_type("pyzuvo.trajmodel._ViewHold", sizeof(ViewHold),
                                {pz::type_slot<Py_tp_dealloc, &hold_dealloc>(),
                                 pz::type_slot<Py_tp_call, &hold_call>()});
}

pz::Ref make_block(double* knots, double* cpts) {
    pz::Ref block = pz::check(g_block_type->tp_alloc(g_block_type, 0));
    auto* b = reinterpret_cast<ArrayBlock*>(block.get());
    b->knots = knots;
    b->cpts = cpts;
    return block;
}

void hold_for_view(PyObject* view, PyObject* block) {
    if (!block) return;
    pz::Ref hold = pz::check(g_hold_type->tp_alloc(g_hold_type, 0));
    auto* h = reinterpret_cast<ViewHold*>(hold.get());
    h->block = Py_NewRef(block);
    h->ref = pz::check(PyWeakref_NewRef(view, hold.get())).release();
}

}  // namespace trajmodel

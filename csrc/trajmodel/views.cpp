// Trajectory1d array views: NumPy arrays over the trajectory's own memory, and the
// control-point abscissae.
#include "model.hpp"

namespace trajmodel {
namespace {

/// A writable float64 view of `data`, one array of the trajectory held by `a`, whose base is
/// the trajectory; the view holds the array block it shows, so those arrays outlive it also
/// when the trajectory replaces them.
pz::Ref view(PyObject* self, const HeldArrays& a, double* data, Py_ssize_t len) {
    if (!data) return pz::Ref::borrow(Py_None);
    npy_intp dims[1] = {static_cast<npy_intp>(len)};
    pz::Ref arr = pz::check(PyArray_SimpleNewFromData(1, dims, NPY_DOUBLE, data));
    pz::check_status(PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(arr.get()),
                                           Py_NewRef(self)));
    hold_for_view(arr.get(), a.hold.get());
    return arr;
}

/// The n + 1 averages of p consecutive knots: the abscissae of the control points.
pz::Ref xcpts(PyObject* self) {
    const HeldArrays a = hold_arrays(self);
    npy_intp dims[1] = {static_cast<npy_intp>(a.P.len)};
    pz::Ref C = pz::check(PyArray_SimpleNew(1, dims, NPY_DOUBLE));
    auto* c = reinterpret_cast<PyArrayObject*>(C.get());
    call_entry(g_kit.averagcpts, a.U, a.p,
               Array1{static_cast<double*>(PyArray_DATA(c)), a.P.len, C.get()});
    return C;
}

}  // namespace

// A raw setter: any knots can be written through the view.
pz::Ref knot_view(PyObject* self) {
    const HeldArrays a = hold_present(traj(self));
    return view(self, a, writable_knots(a, RawSetter{}), a.U.len);
}

pz::Ref cpts_view(PyObject* self) {
    const HeldArrays a = hold_present(traj(self));
    return view(self, a, a.P.data, a.P.len);
}

namespace {

constexpr pz::Method<&knot_view> knot_desc{
    "get_knotvector_asarray", {},
    "Writable view of the knot vector (None without arrays)."};
constexpr pz::Method<&cpts_view> cpts_desc{
    "get_cpts_asarray", {},
    "Writable view of the control points (None without arrays)."};
constexpr pz::Method<&xcpts> xcpts_desc{
    "get_xcpts", {},
    "New array of the control-point abscissae."};

}  // namespace

void install_views(pz::ClassParts& parts, TrajectoryTable&) {
    for (const PyMethodDef& def : {
             pz::method_def<knot_desc>(),
             pz::method_def<cpts_desc>(),
             pz::method_def<xcpts_desc>(),
         })
        parts.methods.push_back(def);
}

}  // namespace trajmodel

// Trajectories as the operations read and make them: their arrays, new owning
// trajectories and copies through the native method table.
#include <climits>

#include "ops.hpp"

namespace trajops {

Arrays arrays_of(const Trajectory1dObject* t) {
    if (!t->_knotvector || !t->_cpts)
        pz::raise(PyExc_ValueError, "cannot create an array from a null pointer");
    if (t->p < 0 || t->n < t->p)
        pz::raise(PyExc_ValueError, "the trajectory's sizes are invalid: p = %d, n = %d", t->p,
                  t->n);
    const int64_t m = int64_t{t->n} + t->p + 2, n = int64_t{t->n} + 1;
    return Arrays{Array1{t->_knotvector, static_cast<Py_ssize_t>(m), nullptr},
                  Array1{t->_cpts, static_cast<Py_ssize_t>(n), nullptr}};
}

pz::Ref adopt(Block& knots, Block& cpts, int64_t p, int64_t n, uint32_t order) {
    if (p < 0 || p > INT32_MAX || n < 0 || n > INT32_MAX)
        pz::raise(PyExc_OverflowError, "the resulting trajectory is too large: p = %lld, n = %lld",
                  static_cast<long long>(p), static_cast<long long>(n));
    const trajmodel::OwnerOpt owner{1, 1};
    pz::Ref obj = pz::check(g_classes.trajectory.table->from_ptrs(
        knots.get(), cpts.get(), static_cast<int32_t>(p), static_cast<int32_t>(n), order, &owner));
    knots.release();
    cpts.release();
    return obj;
}

pz::Ref copy_of(PyObject* traj) { return traj_result(table_of(traj)->copy(traj, 0)); }

}  // namespace trajops

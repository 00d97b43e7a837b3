// Trajectories as the operations make them: new owning trajectories and copies through
// the native method table.
#include <climits>

#include "ops.hpp"

namespace trajops {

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

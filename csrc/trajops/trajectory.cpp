// Trajectories as the operations make them: new owning trajectories and copies through
// the native method table.
#include "ops.hpp"

namespace trajops {

pz::Ref adopt(Block& knots, Block& cpts, int64_t p, int64_t n, uint32_t order) {
    return trajmodel::hand_over(*g_classes.trajectory.table, knots, cpts, p, n, order);
}

pz::Ref copy_of(PyObject* traj) { return traj_result(table_of(traj)->copy(traj, 0)); }

}  // namespace trajops

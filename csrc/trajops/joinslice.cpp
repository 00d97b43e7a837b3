// Join and slice: two trajectories end to start, any number of them in a row, and one
// trajectory cut in two at a point of its domain.
#include <cstring>

#include "ops.hpp"

namespace trajops {
namespace {

void copy_values(double* dst, const double* src, int64_t count) {
    std::memcpy(dst, src, static_cast<size_t>(count) * sizeof(double));
}

pz::Ref join(PyObject* traj1, PyObject* traj2) {
    const Trajectory1dObject* l = require_traj(traj1, "traj1");
    const Trajectory1dObject* r = require_traj(traj2, "traj2");
    // The toolkit reads the arrays without the interpreter lock: they are held.
    const HeldArrays a = trajmodel::hold_present(l), b = trajmodel::hold_present(r);
    trajmodel::require_same_degree(a.p, b.p);
    trajmodel::require_same_order(a.order, b.order);
    trajmodel::require_held(a);
    trajmodel::require_held(b);
    NewArrays out(a.p, int64_t{a.n} + b.n + 1);
    pz::call_entry(g_kit.splcjoin, a.U, a.P, b.U, b.P, a.p, out.knot_view(), out.cpts_view());
    return std::move(out).hand_over(*g_classes.trajectory.table, a.order,
                                    KnotOrigin::made(g_kit.validknots, &a, &b), "joined");
}

/// The test of joins: a trajectory, else TypeError "Cannot convert ...".
void require_joinable(PyObject* o) {
    if (!PyObject_TypeCheck(o, g_classes.trajectory.type))
        pz::raise(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(o)->tp_name,
                  g_classes.trajectory.type->tp_name);
}

/// Joins from left to right; a single argument comes back as it is (None passes only then).
pz::Ref joins(pz::Rest trajs) {
    if (trajs.count < 1) pz::raise(PyExc_ValueError, "at least 1 item required");
    if (trajs.count == 1 && trajs.items[0] == Py_None) return pz::Ref::borrow(Py_None);
    require_joinable(trajs.items[0]);
    pz::Ref result = pz::Ref::borrow(trajs.items[0]);
    for (Py_ssize_t i = 1; i < trajs.count; ++i) {
        require_joinable(trajs.items[i]);
        result = join(result.get(), trajs.items[i]);
    }
    return result;
}

pz::Ref trajsli(PyObject* traj, double x) {
    const Trajectory1dObject* t = require_traj(traj, "traj");
    // The domain test compares Python floats with the start and stop properties, so a
    // trajectory without arrays fails on comparing a float with None.
    pz::Ref xo = pz::check(PyFloat_FromDouble(x));
    pz::Ref start = pz::check(PyObject_GetAttrString(traj, "start"));
    pz::Ref stop = pz::check(PyObject_GetAttrString(traj, "stop"));
    const int below = PyObject_RichCompareBool(xo.get(), start.get(), Py_LT);
    pz::check_status(below);
    const int above = below ? 0 : PyObject_RichCompareBool(xo.get(), stop.get(), Py_GT);
    pz::check_status(above);
    if (below || above) pz::raise(PyExc_ValueError, "'x' out of domain: %S", xo.get());

    const HeldArrays a = hold_arrays(t);
    const int64_t p = a.p;
    pz::Block Uk(a.U.len + p + 1);
    pz::Block Pk(a.P.len + p + 1);
    pz::Ref pair = pz::check(g_kit.splcsli(a.U, a.P, a.p, x, Uk.view(), Pk.view()));
    int nl = 0, nr = 0;
    if (!PyArg_ParseTuple(pair.get(), "ii", &nl, &nr)) throw pz::PyErrorSet{};
    // Both pieces need control points and must lie inside the refined arrays.
    const auto refuse = [&] {
        pz::raise(PyExc_ValueError, "'x' cannot cut the trajectory: %S", xo.get());
    };
    if (nl < 0 || nr < 0 || int64_t{nl} + nr + p + 3 > Uk.size() || int64_t{nl} + nr + 2 > Pk.size())
        refuse();

    NewArrays left(p, nl), right(p, nr);
    copy_values(left.knots(), Uk.get(), left.knot_view().len);
    copy_values(right.knots(), Uk.get() + nl + 1, right.knot_view().len);
    copy_values(left.cpts(), Pk.get(), left.cpts_view().len);
    copy_values(right.cpts(), Pk.get() + nl + 1, right.cpts_view().len);
    // Each piece is traj's knots with a new joint end, which must pass the knot test: x
    // within the knot tolerance of an end by the test's rounding leaves a piece too short for
    // it.
    const TrajectoryTable& table = *g_classes.trajectory.table;
    // The left piece copies traj's knots from its first, the right one its last knots.
    const int64_t joint = p + 1;
    const int64_t right_first = a.U.len - (right.knot_view().len - joint);
    pz::Ref left_traj = std::move(left).hand_over(
        table, a.order, KnotOrigin::new_ends(g_kit.validknots, a, 0, joint, 0), refuse);
    pz::Ref right_traj = std::move(right).hand_over(
        table, a.order, KnotOrigin::new_ends(g_kit.validknots, a, joint, 0, right_first), refuse);
    return pz::check(PyTuple_Pack(2, left_traj.get(), right_traj.get()));
}

constexpr Function<&join> join_desc{
    "join", {"traj1", "traj2"},
    "A new trajectory that runs through traj1 and then through traj2, translated to start\n"
    "where traj1 stops. Both must have the same degree and order; the joint becomes a\n"
    "knot of full multiplicity."};
constexpr pz::Function<&joins, nullptr> joins_desc{
    "joins", {"*trajs"},
    "Joins the trajectories from left to right; one argument is returned as it is."};
constexpr Function<&trajsli> trajsli_desc{
    "trajsli", {"traj", "x"},
    "Cuts traj at x, strictly inside its domain, and returns the pair (left, right) of\n"
    "new trajectories on [start, x] and [x, stop]. An x within rounding of a knot cuts at\n"
    "that knot (where traj jumps there, the pieces are its two sides)."};

}  // namespace

PZ_DEFINE_FUNCTION(join);
PZ_DEFINE_FUNCTION(joins, pz::Face::body);
PZ_DEFINE_FUNCTION(trajsli);

}  // namespace trajops

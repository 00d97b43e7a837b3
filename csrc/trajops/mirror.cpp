// Mirror: a trajectory reflected in time about the end of its domain.
#include "core/basis.hpp"
#include "ops.hpp"
#include "support/convert.hpp"
#include "support/overlap.hpp"

namespace trajops {
namespace {

/// The scratch array of span widths: np.empty(count, np.float64) through the module's `np`,
/// looked up at every call.
pz::Ref span_scratch(int64_t count) {
    if (!g_module_object) pz::raise(PyExc_SystemError, "pyzuvo.trajops is not initialised");
    pz::Ref np = pz::check(PyObject_GetAttrString(g_module_object, "np"));
    pz::Ref empty = pz::check(PyObject_GetAttrString(np.get(), "empty"));
    pz::Ref float64 = pz::check(PyObject_GetAttrString(np.get(), "float64"));
    pz::Ref size = pz::check(PyLong_FromLongLong(count));
    return pz::check(PyObject_CallFunctionObjArgs(empty.get(), size.get(), float64.get(), nullptr));
}

/// On [b, 2b - a] for a trajectory on [a, b]: the control points in reverse order, the
/// knots 2b - U[m - i] built as a running sum of the knots' widths from the last back.
/// The widths are those of the knots as the evaluation reads them (in order, where the knot
/// test accepts them out of exact order), so that the mirror takes the curve's values;
/// knots the test refuses are mirrored as given.
/// The arrays are held from the start: making the scratch runs Python code (the module's
/// `np`, the buffer's acquisition), which may replace or free what the trajectory holds.
/// The loops are O(n) and keep the interpreter lock.
pz::Ref mirror(PyObject* traj) {
    const HeldArrays a = hold_arrays(require_traj(traj, "traj"));
    const int64_t p = a.p, n = a.n, m = n + p + 1;
    pz::Ref spanw_obj = span_scratch(n - p + 1);
    pz::Buffer spanw_buf;
    spanw_buf.acquire(spanw_obj.get(), 1, "spanw");
    const Array1 spanw_view = spanw_buf.array1(spanw_obj.get());
    if (spanw_view.len < n - p + 1)
        pz::raise(PyExc_ValueError, "'spanw' must hold %lld values, not %zd",
                  static_cast<long long>(n - p + 1), spanw_view.len);
    pz::refuse_overlap({{"spanw", spanw_view}}, {{"U", a.U}, {"P", a.P}});
    NewArrays r(p, n);
    const double* U = a.U.data;
    const double* P = a.P.data;
    double* spanw = spanw_view.data;
    double* Uh = r.knots();
    double* Ph = r.cpts();
    for (int64_t i = 0; i <= n; ++i) Ph[i] = P[n - i];
    // The test of exact order rides on the widths: none negative (nor NaN), the runs
    // ascending. Otherwise the widths are taken again from the knots read in order.
    bool ascending = true;
    for (int64_t j = 0; j <= n - p; ++j) {
        spanw[j] = U[p + 1 + j] - U[p + j];
        ascending &= spanw[j] >= 0.0;
    }
    for (int64_t i = 1; i <= p; ++i) ascending &= U[i - 1] <= U[i] && U[m - i] <= U[m - i + 1];
    const curvecore::KnotsInOrder ordered(
        U, m + 1,
        ascending || curvecore::read_as_given(U, m + 1) ||
            !trajmodel::usable_knots(g_kit.validknots, a.p, a.U));
    pz::require_allocated(ordered);
    if (ordered.data() != U) {
        U = ordered.data();
        for (int64_t j = 0; j <= n - p; ++j) spanw[j] = U[p + 1 + j] - U[p + j];
    }
    // The clamped runs reflect each other: a knot of the last run equal to the end knot
    // becomes the new start, one of the first run equal to the first knot the new end, and a
    // run equal to its end only within the tolerance keeps its widths, so that the pieces
    // next to the ends keep theirs. Where the rounding of those widths takes a run beyond
    // the tolerance of its end, the runs become the new ends exactly.
    const double start = U[m], stop = 2 * U[m] - U[0];
    Uh[0] = start;
    for (int64_t i = 1; i <= p; ++i) Uh[i] = Uh[i - 1] + (U[m - i + 1] - U[m - i]);
    for (int64_t i = p + 1; i <= n; ++i) Uh[i] = Uh[i - 1] + spanw[n - i + 1];
    for (int64_t i = n + 1; i < m; ++i)
        Uh[i] = U[m - i] == U[0] ? stop : Uh[i - 1] + (U[m - i + 1] - U[m - i]);
    Uh[m] = stop;
    const KnotOrigin origin = KnotOrigin::made(g_kit.validknots, &a);
    bool exact_runs = true;
    for (int64_t i = 0; i <= p; ++i) exact_runs &= Uh[i] == start && Uh[m - i] == stop;
    if (!exact_runs && !origin.accepts(static_cast<int32_t>(p), r.knot_view())) {
        for (int64_t i = 0; i <= p; ++i) {
            Uh[i] = start;
            Uh[m - i] = stop;
        }
    }
    return std::move(r).hand_over(*g_classes.trajectory.table, a.order, origin, "mirrored");
}

constexpr Function<&mirror> mirror_desc{
    "mirror", {"traj"},
    "A new trajectory on [stop, 2 stop - start] whose value at t is that of traj at\n"
    "2 stop - t.",
    pz::kOneArgument};

}  // namespace

PZ_DEFINE_FUNCTION(mirror);

}  // namespace trajops

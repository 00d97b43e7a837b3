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
    double* spanw = spanw_view.data;
    double* Uh = r.knots();
    double* Ph = r.cpts();
    const double* P = a.P.data;
    for (int64_t i = 0; i <= n; ++i) Ph[i] = P[n - i];
    // The knots as the evaluation reads them (in order, where the knot test accepts them out
    // of exact order), so that the mirror takes the curve's values; knots the test refuses
    // are mirrored as given.
    const curvecore::KnotsInOrder ordered(
        a.U.data, m + 1,
        curvecore::read_as_given(a.U.data, m + 1) ||
            !trajmodel::usable_knots(g_kit.validknots, a.p, a.U));
    pz::require_allocated(ordered);
    const double* U = ordered.data();
    for (int64_t j = 0; j <= n - p; ++j) spanw[j] = U[p + 1 + j] - U[p + j];
    // Each end run keeps its widths, built from its end knot inwards: the last run's from the
    // new start, the first run's back from the new end, so that a run equal to its end only
    // within the tolerance keeps the pieces next to it, and a run equal to its end stays
    // equal to it (as does an inner knot equal to the first knot). The rounding of the running
    // sum of the inner widths falls on the span next to the new end run, the mirror of the
    // first. Where the rounding of the widths, or the tolerance at the new place, takes a run
    // beyond the tolerance of its end, that run becomes its new end exactly (both runs, where
    // that is not enough).
    const double start = U[m], stop = 2 * U[m] - U[0];
    Uh[0] = start;
    for (int64_t i = 1; i <= p; ++i) Uh[i] = Uh[i - 1] + (U[m - i + 1] - U[m - i]);
    for (int64_t i = p + 1; i <= n; ++i) Uh[i] = Uh[i - 1] + spanw[n - i + 1];
    for (int64_t i = n; i > p && U[m - i] == U[0]; --i) Uh[i] = stop;
    Uh[m] = stop;
    for (int64_t i = m - 1; i > n; --i) Uh[i] = Uh[i + 1] - (U[m - i] - U[m - i - 1]);
    const KnotOrigin origin = KnotOrigin::made(g_kit.validknots, &a);
    bool exact_runs = true;
    for (int64_t i = 0; i <= p; ++i) exact_runs &= Uh[i] == start && Uh[m - i] == stop;
    if (!exact_runs && !origin.accepts(static_cast<int32_t>(p), r.knot_view())) {
        // The run that left the tolerance of its end first, then both.
        bool start_kept = true, stop_kept = true;
        for (int64_t i = 0; i <= p; ++i) {
            start_kept &= curvecore::equal(Uh[i], start);
            stop_kept &= curvecore::equal(Uh[m - i], stop);
        }
        for (int pass = 0; pass < 2; ++pass) {
            for (int64_t i = 0; i <= p; ++i) {
                if (!start_kept) Uh[i] = start;
                if (!stop_kept) Uh[m - i] = stop;
            }
            if (pass == 0 && origin.accepts(static_cast<int32_t>(p), r.knot_view())) break;
            start_kept = stop_kept = false;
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

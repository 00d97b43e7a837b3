// Mirror: a trajectory reflected in time about the end of its domain.
#include "ops.hpp"

namespace trajops {
namespace {

/// On [b, 2b - a] for a trajectory on [a, b]: the control points in reverse order, the
/// knots 2b - U[m - i] built as a running sum of the span widths from the last span back.
/// The loops are O(n) and keep the interpreter lock: the arrays read belong to `traj`, which
/// another thread could otherwise free meanwhile.
pz::Ref mirror(PyObject* traj) {
    const Trajectory1dObject* t = require_traj(traj, "traj");
    const Arrays a = arrays_of(t);
    const int64_t p = t->p, n = t->n, m = n + p + 1;
    Block knots(m + 1);
    Block cpts(n + 1);
    const double* U = a.U.data;
    const double* P = a.P.data;
    double* Uh = knots.get();
    double* Ph = cpts.get();
    for (int64_t i = 0; i <= n; ++i) Ph[i] = P[n - i];
    const double start = U[m], stop = 2 * U[m] - U[0];
    for (int64_t i = 0; i <= p; ++i) {
        Uh[i] = start;
        Uh[m - i] = stop;
    }
    // Span j of the domain has the width U[p + 1 + j] - U[p + j]; knot i adds span n - i + 1.
    for (int64_t i = p + 1; i <= n; ++i) Uh[i] = Uh[i - 1] + (U[n + p + 2 - i] - U[n + p + 1 - i]);
    return adopt(knots, cpts, p, n, t->order);
}

constexpr pz::Names<1> mirror_names{"mirror", {"traj"}, true};

static_assert(std::is_same_v<decltype(pz::entry<&mirror>), const mirror_fn>);

const Row kRows[] = {
    row<&mirror, mirror_names>(
        "mirror(traj)\n--\n\n"
        "A new trajectory on [stop, 2 stop - start] whose value at t is that of traj at\n"
        "2 stop - t."),
};

}  // namespace

std::span<const Row> mirror_rows() { return kRows; }

}  // namespace trajops

// Trajectory1d transformations of the independent variable, in place: translation of the
// domain, horizontal scaling about its start and mapping onto a new domain. Only the knots
// change.
#include <cmath>

#include "model.hpp"

namespace trajmodel {
namespace {

/// A change of the knots: every knot but the first scaled by `k` about the first (the
/// first is never written), then every knot moved by `shift`.
struct KnotMap {
    double k = 1.0;
    double shift = 0.0;
    bool scaled = false;
    bool shifted = false;
};

/// Knots 1 .. count - 1 by the map; with `write` they replace the old ones, else only the
/// test runs. Rounding may put a scaled knot an ulp or two below the first one, which is
/// never scaled: every scaled knot is raised to the new first one, so that knots in order
/// stay in order (each step of the map is monotone). Returns whether every new knot is
/// finite.
template <bool Scaled, bool Shifted>
bool map_rest(double* U, int64_t count, double k, double shift, double first, bool write) {
    const double dx = (k - 1.0) * U[0];
    bool finite = true;
    for (int64_t i = 1; i < count; ++i) {
        double v = U[i];
        if constexpr (Scaled) v = k * v - dx;
        if constexpr (Shifted) v += shift;
        if constexpr (Scaled) v = v < first ? first : v;
        if (write) U[i] = v;
        else finite &= std::isfinite(v);
    }
    return finite;
}

/// Rewrites the knots by `map`, or refuses (ValueError naming `what`, ending with `value`)
/// before any knot changes when one of them would not be finite or the domain would lose
/// its positive, finite length.
void map_knots(Trajectory1dObject* t, const KnotMap& map, const char* what, double value) {
    const int64_t count = held_sizes(t).knots;
    if (count == 0) return;
    double* U = t->_knotvector;
    const double k = map.k, shift = map.shift;
    const double first = map.shifted ? U[0] + shift : U[0];
    const auto run = map.scaled ? (map.shifted ? &map_rest<true, true> : &map_rest<true, false>)
                                : (map.shifted ? &map_rest<false, true> : &map_rest<false, false>);
    bool finite = std::isfinite(first) && run(U, count, k, shift, first, false);
    if (finite && count > 1 && U[count - 1] - U[0] > 0.0) {
        // The last knot alone, as the loop computes it.
        double last = U[count - 1];
        if (map.scaled) last = k * last - (k - 1.0) * U[0];
        if (map.shifted) last += shift;
        finite = last - first > 0.0 && std::isfinite(last - first);
    }
    if (!finite)
        pz::raise(PyExc_ValueError,
                  "%s must keep the knots finite and the domain length finite and positive: %S",
                  what, pz::check(PyFloat_FromDouble(value)).get());
    run(U, count, k, shift, first, true);
    U[0] = first;
}

/// Adds x to every knot.
void c_shift(PyObject* self, double x) {
    map_knots(traj(self), KnotMap{1.0, x, false, true}, "'x'", x);
}

/// Scales the domain by k > 0 about its first knot, which is never written.
void c_hscale(PyObject* self, double k) {
    if (!(k > 0.0))
        pz::raise(PyExc_ValueError, "'k' must be greater than zero: %S",
                  pz::check(PyFloat_FromDouble(k)).get());
    map_knots(traj(self), KnotMap{k, 0.0, true, false}, "'k'", k);
}

/// A property of the trajectory read as a Python attribute (a subclass may redefine it).
pz::Ref property(PyObject* self, const char* name) {
    return pz::check(PyObject_GetAttrString(self, name));
}

/// `a - b` with the interpreter's arithmetic (None gives its TypeError), as a double.
double difference(PyObject* a, PyObject* b) {
    return pz::to_double(pz::check(PyNumber_Subtract(a, b)).get());
}

void rshift(PyObject* self, double x) { c_shift(self, x); }

/// Translates the domain so that it starts at x.
void ashift(PyObject* self, double x) {
    pz::Ref xo = pz::check(PyFloat_FromDouble(x));
    const double shift = difference(xo.get(), property(self, "start").get());
    map_knots(traj(self), KnotMap{1.0, shift, false, true}, "'x'", x);
}

void hscale(PyObject* self, double k) { c_hscale(self, k); }

/// Maps the domain onto [start, stop]: scaling about the current start, then translation.
/// A NaN bound fails the order test, an infinite one the test of the factor, so nothing
/// changes.
void adapt(PyObject* self, double start, double stop) {
    if (!(stop > start))
        pz::raise(PyExc_ValueError, "'stop' must be strictly greater than 'start'");
    const double length = difference(property(self, "stop").get(), property(self, "start").get());
    if (length == 0.0) pz::raise(PyExc_ZeroDivisionError, "float division by zero");
    // An infinite bound, or a factor that overflows, would turn every knot into inf or NaN.
    const double k = (stop - start) / length;
    if (!std::isfinite(k))
        pz::raise(PyExc_ValueError, "'start' and 'stop' must give a finite scaling factor: %S",
                  pz::check(PyFloat_FromDouble(k)).get());
    // A factor that underflows, or a domain whose length reads negative, would collapse
    // the knots or run them backwards.
    if (!(k > 0.0))
        pz::raise(PyExc_ValueError, "'start' and 'stop' must give a positive scaling factor: %S",
                  pz::check(PyFloat_FromDouble(k)).get());
    // Scaling keeps the first knot, so the translation is known before either is made, and
    // both are checked before any knot changes.
    pz::Ref to = pz::check(PyFloat_FromDouble(start));
    pz::Ref from = property(self, "start");
    const int moved = PyObject_RichCompareBool(from.get(), to.get(), Py_NE);
    pz::check_status(moved);
    const double shift = moved ? difference(to.get(), from.get()) : 0.0;
    map_knots(traj(self), KnotMap{k, shift, true, moved != 0}, "'start' and 'stop'", k);
}

constexpr pz::Method<&rshift> rshift_desc{
    "rshift", {"x"},
    "Translates the domain by x, in place.", pz::kPositionalOnly};
constexpr pz::Method<&ashift> ashift_desc{
    "ashift", {"x"},
    "Translates the domain so that it starts at x, in place.", pz::kPositionalOnly};
constexpr pz::Method<&hscale> hscale_desc{
    "hscale", {"k"},
    "Scales the domain by k > 0 about its start, in place.", pz::kPositionalOnly};
constexpr pz::Method<&adapt> adapt_desc{
    "adapt", {"start", "stop"},
    "Maps the domain onto [start, stop], in place."};

}  // namespace

void install_transform(pz::ClassParts& parts, TrajectoryTable& table) {
    table.c_shift = pz::entry<&c_shift>;
    table.c_hscale = pz::entry<&c_hscale>;
    table.rshift = pz::slot<&rshift, rshift_desc>;
    table.ashift = pz::slot<&ashift, ashift_desc>;
    table.hscale = pz::slot<&hscale, hscale_desc>;
    table.adapt = pz::slot<&adapt, adapt_desc>;
    for (const PyMethodDef& def : {
             pz::method_def<rshift_desc>(),
             pz::method_def<ashift_desc>(),
             pz::method_def<hscale_desc>(),
             pz::method_def<adapt_desc>(),
         })
        parts.methods.push_back(def);
}

}  // namespace trajmodel

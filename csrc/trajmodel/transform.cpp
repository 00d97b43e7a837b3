// Trajectory1d transformations of the independent variable, in place: translation of the
// domain, horizontal scaling about its start and mapping onto a new domain. Only the knots
// change.
#include <cmath>

#include "model.hpp"

namespace trajmodel {
namespace {

/// Number of knots, 0 without them.
int64_t knot_count(const Trajectory1dObject* t) {
    const int64_t count = int64_t{t->n} + t->p + 2;
    return t->_knotvector && count > 0 ? count : 0;
}

/// Adds x to every knot.
void c_shift(PyObject* self, double x) {
    Trajectory1dObject* t = traj(self);
    const int64_t count = knot_count(t);
    for (int64_t i = 0; i < count; ++i) t->_knotvector[i] += x;
}

/// Scales the domain by k about its first knot, which is never written.
void c_hscale(PyObject* self, double k) {
    Trajectory1dObject* t = traj(self);
    const int64_t count = knot_count(t);
    if (count == 0) return;
    double* U = t->_knotvector;
    const double dx = (k - 1.0) * U[0];
    for (int64_t i = 1; i < count; ++i) U[i] = k * U[i] - dx;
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
    c_shift(self, difference(xo.get(), property(self, "start").get()));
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
    c_hscale(self, k);
    pz::Ref to = pz::check(PyFloat_FromDouble(start));
    pz::Ref from = property(self, "start");
    const int moved = PyObject_RichCompareBool(from.get(), to.get(), Py_NE);
    pz::check_status(moved);
    if (moved) c_shift(self, difference(to.get(), from.get()));
}

constexpr pz::Names<1> rshift_names{"rshift", {"x"}, true};
constexpr pz::Names<1> ashift_names{"ashift", {"x"}, true};
constexpr pz::Names<1> hscale_names{"hscale", {"k"}, true};
constexpr pz::Names<2> adapt_names{"adapt", {"start", "stop"}};

}  // namespace

void install_transform(pz::ClassParts& parts, TrajectoryTable& table) {
    table.c_shift = pz::entry<&c_shift>;
    table.c_hscale = pz::entry<&c_hscale>;
    table.rshift = pz::slot<&rshift, rshift_names>;
    table.ashift = pz::slot<&ashift, ashift_names>;
    table.hscale = pz::slot<&hscale, hscale_names>;
    table.adapt = pz::slot<&adapt, adapt_names>;
    for (const PyMethodDef& def : {
             pz::bound_method<&rshift, rshift_names>(
                 "rshift(x, /)\n--\n\nTranslates the domain by x, in place."),
             pz::bound_method<&ashift, ashift_names>(
                 "ashift(x, /)\n--\n\nTranslates the domain so that it starts at x, in place."),
             pz::bound_method<&hscale, hscale_names>(
                 "hscale(k, /)\n--\n\n"
                 "Scales the domain by k about its start, in place (k is not tested)."),
             pz::bound_method<&adapt, adapt_names>(
                 "adapt(start, stop)\n--\n\nMaps the domain onto [start, stop], in place."),
         })
        parts.methods.push_back(def);
}

}  // namespace trajmodel

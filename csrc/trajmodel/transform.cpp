// Trajectory1d transformations of the independent variable, in place: translation of the
// domain, horizontal scaling about its start and mapping onto a new domain. Only the knots
// change.
#include <cmath>
#include <limits>

#include "core/basis.hpp"
#include "model.hpp"

namespace trajmodel {
namespace {

/// A change of the knots: every knot but the first scaled by `k` about the first (the
/// first is never written), then every knot moved by `shift`; or, `onto` a new domain, the
/// same map written as the distance from the first knot scaled onto the new first knot, whose
/// rounding is that of the distance and not of the knots' magnitude.
struct KnotMap {
    double k = 1.0;
    double shift = 0.0;
    bool scaled = false;
    bool shifted = false;
    /// Onto [start, stop], from the domain [from, to] the factor and the translation were
    /// measured on: a first knot equal to `from` becomes `start`, and a last knot equal to `to`
    /// `stop`, exactly, when the first is `from` too.
    bool onto = false;
    double from = 0.0, to = 0.0, start = 0.0, stop = 0.0;

    /// The same map, without a scaling by 1 or a shift by 0: those leave each knot as it is
    /// (their arithmetic would turn a knot -0.0 into 0.0).
    KnotMap effective() const {
        KnotMap e = *this;
        e.scaled = scaled && k != 1.0;
        e.shifted = shifted && shift != 0.0;
        return e;
    }

    /// Where the (effective) map puts the first knot u0.
    double first(double u0) const { return onto && shifted && u0 == from ? start : moved(u0); }

    /// Where it puts the last knot um of a vector from u0, whose first goes to `new_first`.
    double last(double u0, double um, double new_first) const {
        if (onto && u0 == from && um == to) return stop == um ? um : stop;
        return (*this)(um, u0, new_first);
    }

    /// Where it puts the knot v of a vector from u0, whose first goes to `new_first`: by the
    /// order of operations of the scaling and of the translation, or onto a domain as
    /// new_first + k * (v - u0) (halving both knots where their distance overflows).
    double operator()(double v, double u0, double new_first) const {
        if (onto) {
            if (!scaled && !shifted) return v;
            const double d = v - u0;
            return new_first + (std::isfinite(d) ? k * d : (2.0 * k) * (0.5 * v - 0.5 * u0));
        }
        if (scaled) v = k * v - (k - 1.0) * u0;
        return moved(v);
    }

    /// v translated.
    double moved(double v) const { return shifted ? v + shift : v; }
};

/// The knots U[0 .. count - 1] (end runs of p + 1) moved by `map` into V, ends exact: a knot
/// equal to an end knot becomes the new end knot, as does a clamped knot (among the first or
/// the last p + 1, equal to its end knot within the knot tolerance) whose image is no longer
/// equal to the new end within it, or every clamped knot with `snap_runs`; a knot between the
/// ends whose image rounding put beyond a new end is moved onto it. Every other knot takes
/// its image, so an identity map keeps every knot. True when a clamped knot kept an image
/// that is not its new end knot (with `snap_runs`, V would differ).
bool map_image(const double* U, Py_ssize_t count, int32_t p, const KnotMap& given, bool snap_runs,
               double* V) {
    const KnotMap map = given.effective();
    const Py_ssize_t last_run = count - 1 - p;
    const double u0 = U[0], um = U[count - 1];
    const double first = map.first(u0);
    const double last = map.last(u0, um, first);
    const auto mapped = [&](double v) {
        const double w = map(v, u0, first);
        if (w < first && v >= u0) return first;
        return w > last && v <= um ? last : w;
    };
    // U[0] is never scaled; a knot equal to it takes its place (v may be the other zero, which
    // a map that moves nothing keeps).
    const auto image = [&](double v) {
        if (v == u0) return map.scaled || map.shifted ? first : v;
        return v == um ? last : mapped(v);
    };
    bool kept = false;
    const auto clamped = [&](double v, double end, double new_end) {
        if (v == end || !curvecore::equal(v, end)) return image(v);
        const double w = mapped(v);
        const double x = snap_runs || !curvecore::equal(w, new_end) ? new_end : w;
        kept |= x != new_end;
        return x;
    };
    const Py_ssize_t head = p + 1 < count ? p + 1 : count;
    const Py_ssize_t tail = last_run > head ? last_run : head;
    for (Py_ssize_t i = 0; i < head; ++i) V[i] = clamped(U[i], u0, first);
    for (Py_ssize_t i = head; i < tail; ++i) V[i] = image(U[i]);
    for (Py_ssize_t i = tail; i < count; ++i) V[i] = clamped(U[i], um, last);
    return kept;
}

/// Rewrites the knots by `map` (map_image), or refuses (ValueError naming `what`, ending with
/// `value`) before any knot changes when the contract does not accept them as new knots made
/// from the old ones (they fail the knot test where the old ones passed it, or a finite knot
/// became infinite or NaN). The map takes the knots as the evaluation reads them (in order,
/// where the knot test accepts them out of exact order), so that the curve moves with its
/// domain and the images keep their order; an identity leaves the knots as given. The knot
/// tolerance does not move with the map, so a map can spread knots that were one within it:
/// the clamped runs then all become their new end knots exactly, so that the ends stay clamped
/// however the map rounds their distances. The new knots are made aside and copied over the
/// old ones once they pass.
void map_knots(Trajectory1dObject* t, const KnotMap& map, const char* what, double value) {
    const HeldArrays a = hold_present(t);
    const Py_ssize_t count = a.U.len;
    if (count == 0) return;
    const KnotMap effective = map.effective();
    const curvecore::KnotsInOrder read(
        a.U.data, count,
        !(effective.scaled || effective.shifted) || curvecore::read_as_given(a.U.data, count));
    pz::require_allocated(read);
    const double* U = read.data();
    pz::Block image(count);
    const KnotOrigin origin = KnotOrigin::made(g_kit.validknots, &a);
    // The images first; where a clamped knot kept its own and they fail, the runs snapped.
    if (map_image(U, count, a.p, map, false, image.get()) && !origin.accepts(a.p, image.view()))
        map_image(U, count, a.p, map, true, image.get());
    commit_knots(a, image.view(), origin, [&] {
        pz::raise(PyExc_ValueError,
                  "%s must keep the knots finite, in order and clamped, on a domain of finite "
                  "length longer than the knot tolerance: %S",
                  what, pz::check(PyFloat_FromDouble(value)).get());
    });
}

/// Adds x to every knot.
void c_shift(PyObject* self, double x) {
    map_knots(traj(self), KnotMap{1.0, x, false, true}, "'x'", x);
}

/// Scales the domain by k > 0 about its first knot. The Python method names its argument
/// k, the operations module x: the messages name neither.
void c_hscale(PyObject* self, double k) {
    if (!(k > 0.0))
        pz::raise(PyExc_ValueError, "the scaling factor must be greater than zero: %S",
                  pz::check(PyFloat_FromDouble(k)).get());
    map_knots(traj(self), KnotMap{k, 0.0, true, false}, "the scaling factor", k);
}

/// A property of the trajectory read as a Python attribute (a subclass may redefine it).
pz::Ref property(PyObject* self, const char* name) {
    return pz::check(PyObject_GetAttrString(self, name));
}

/// `a - b` with the interpreter's arithmetic (None gives its TypeError), as a double.
double difference(PyObject* a, PyObject* b) {
    return pz::to_double(pz::check(PyNumber_Subtract(a, b)).get());
}

/// The value of a float (a property's), else NaN, which equals no knot; runs no Python code.
double float_or_nan(PyObject* o) {
    return PyFloat_Check(o) ? PyFloat_AS_DOUBLE(o) : std::numeric_limits<double>::quiet_NaN();
}

void rshift(PyObject* self, double x) { c_shift(self, x); }

/// Translates the domain so that it starts at x.
void ashift(PyObject* self, double x) {
    pz::Ref xo = pz::check(PyFloat_FromDouble(x));
    const double shift = difference(xo.get(), property(self, "start").get());
    map_knots(traj(self), KnotMap{1.0, shift, false, true}, "'x'", x);
}

void hscale(PyObject* self, double k) { c_hscale(self, k); }

/// Maps the domain onto [start, stop]: the factor and the translation of a scaling about the
/// current start followed by a translation, each knot mapped as start + k * (v - first knot)
/// so that it keeps the precision of its distance from the start whatever the magnitude of
/// the knots, the ends exactly start and stop. stop must lie above start by more than the
/// knot tolerance (so a NaN bound fails too); an infinite bound fails the test of the factor,
/// and a domain whose length is not finite the knot test of the new knots, so nothing
/// changes.
void adapt(PyObject* self, double start, double stop) {
    if (!curvecore::below(start, stop))
        pz::raise(PyExc_ValueError, "'stop' must be strictly greater than 'start'");
    pz::Ref hi = property(self, "stop");
    pz::Ref lo = property(self, "start");
    const double length = difference(hi.get(), lo.get());
    if (length == 0.0) pz::raise(PyExc_ZeroDivisionError, "float division by zero");
    // Where a length overflows, the lengths between the halves of the ends (exact at that
    // magnitude) give the factor, which is finite when the ratio is. An infinite bound, or a
    // factor that overflows, would turn every knot into inf or NaN.
    const double k = std::isfinite(length) && std::isfinite(stop - start)
                         ? (stop - start) / length
                         : (0.5 * stop - 0.5 * start) /
                               (0.5 * pz::to_double(hi.get()) - 0.5 * pz::to_double(lo.get()));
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
    // The ends land exactly on start and stop where the knots' ends are the domain the factor
    // was measured on: properties that read otherwise (not floats, or a start that changed
    // between its two reads) leave both ends to the arithmetic.
    const double from_value = float_or_nan(from.get());
    KnotMap map{k, shift, true, moved != 0};
    map.onto = true;
    map.from = from_value == float_or_nan(lo.get()) ? from_value
                                                    : std::numeric_limits<double>::quiet_NaN();
    map.to = float_or_nan(hi.get());
    map.start = start;
    map.stop = stop;
    map_knots(traj(self), map, "'start' and 'stop'", k);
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

// Bezier curve values over [0, 1] and the Bezier matrix.
#include "core/curvecore.hpp"
#include "kit.hpp"

namespace curvekit {
namespace {

using PointRoutine = void (*)(const double*, const int*, const double*, double*, int*);
using ArrayRoutine = void (*)(const double*, const int*, double*, const int*, int*);

/// The value at u by one of the core's point routines (bezpev, bezpev2).
template <PointRoutine Core>
double bez_point(double u, Array1 P) {
    // n is the highest index, len(P) - 1, as the core takes it: an empty P arrives as -1 and is
    // left to the core to refuse, and a length whose highest index exceeds INT32_MAX raises
    // ValueError before the call.
    int n = highest_index(P.len, "P");
    double value = 0.0;
    int info;
    Core(P.data, &n, &u, &value, &info);
    // A zero info returns; a negative one raises ValueError, and the positive codes 1 to 6 raise
    // their own exceptions.
    check_info(info);
    return value;
}

/// The values over C, in place, by one of the core's array routines (bezcev, bezcev2).
template <ArrayRoutine Core>
void bez_array(Array1 C, Array1 P) {
    pz::refuse_overlap({{"C", C}}, {{"P", P}});
    int n = highest_index(P.len, "P");
    // np is the highest index of C, the last parameter the core replaces; an empty C passes as -1.
    int np = highest_index(C.len, "C");
    int info;
    Core(P.data, &n, C.data, &np, &info);
    check_info(info);
}

// Each constant instantiates one of the two templates on one core routine, so the point and array
// forms share their checks.
constexpr auto bezpev = &bez_point<PointOnBezierCurve>;
constexpr auto bezpev2 = &bez_point<deCasteljau1>;
constexpr auto bezcev = &bez_array<BezierCurveEval>;
constexpr auto bezcev2 = &bez_array<BezierCurveEval2>;

void getbezmat(int32_t p, Array1 M) {
    if (p >= 0) {
        // The width is taken in 64 bits so that (p + 1) squared cannot overflow; p = 3 gives w = 4
        // and needs 16 values in M. A negative p skips the check and goes to the core as it is.
        const int64_t w = int64_t{p} + 1;
        require_length(M.len, w * w, "M");
    }
    GetBezierMatrix(&p, M.data);
}

double getbmtxelement(int32_t p, int32_t r, int32_t c) {
    double el = 0.0;
    // No info code comes back from this routine, so whatever the core leaves in el is returned,
    // 0.0 when it writes nothing.
    GetBezierMatrixElement(&p, &r, &c, &el);
    return el;
}

constexpr pz::Function<bezpev> bezpev_desc{
    "bezpev", {"u", "P"},
    "Value at `u` in [0, 1] of the Bezier curve with control points `P` (Bernstein sums).\n"
    "Raises ValueError with code -2 for an empty `P`, -3 for `u` outside [0, 1]."};
constexpr pz::Function<bezcev> bezcev_desc{
    "bezcev", {"C", "P"},
    "Replaces every parameter of `C` by the value of the Bezier curve `P` there (Bernstein\n"
    "sums). Code -2 for an empty `P`, -3 when any parameter lies outside [0, 1]; `C` is\n"
    "then unchanged."};
constexpr pz::Function<bezpev2> bezpev2_desc{
    "bezpev2", {"u", "P"},
    "Value at `u` in [0, 1] of the Bezier curve `P` by repeated linear interpolation.\n"
    "Errors as bezpev."};
constexpr pz::Function<bezcev2> bezcev2_desc{
    "bezcev2", {"C", "P"},
    "As bezcev, by repeated linear interpolation."};
constexpr pz::Function<&getbezmat> getbezmat_desc{
    "getbezmat", {"p", "M"},
    "Writes the lower triangle of the degree-p Bezier matrix into the flat row-major `M`\n"
    "of (p + 1)**2 values: M[i*(p + 1) + k] = C(p, i) C(i, k) (-1)**(i - k), k <= i.\n"
    "Entries above the diagonal keep their values."};
constexpr pz::Entry<&getbmtxelement> getbmtxelement_desc{"getbmtxelement"};

}  // namespace

// Each definition registers a function with its face and the name of the core routine it calls.
PZ_DEFINE_FUNCTION(bezpev, pz::Face::table, "PointOnBezierCurve");
PZ_DEFINE_FUNCTION(bezcev, pz::Face::table, "BezierCurveEval");
PZ_DEFINE_FUNCTION(bezpev2, pz::Face::table, "deCasteljau1");
PZ_DEFINE_FUNCTION(bezcev2, pz::Face::table, "BezierCurveEval2");
PZ_DEFINE_FUNCTION(getbezmat, pz::Face::table, "GetBezierMatrix");
PZ_DEFINE_FUNCTION(getbmtxelement, pz::Face::none, "GetBezierMatrixElement");

}  // namespace curvekit

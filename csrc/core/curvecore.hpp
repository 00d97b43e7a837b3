// C interface of the B-spline numerical core: plain routines on raw arrays of doubles.
//
// Conventions shared by every routine:
//  - scalars are passed by address (Bin takes its two ints by value);
//  - no lengths are passed: each array holds at least the shape stated at its routine, in
//    terms of the scalars. For a spline triple n is the highest control-point index and p the
//    degree: U holds the knots, shape (n + p + 2,), and P the control points, shape (n + 1,);
//  - two-dimensional arrays are flat row-major blocks, shape (rows, row width);
//  - routines with `info` set it to 0 first; on failure it holds the first code that applies,
//    in the order listed at the routine: -k when argument k is illegal (the spline triple's
//    checks come first: -2 p < 0, -1 n < p, -3 invalid knot vector), 1 when the scratch
//    memory could not be had, 2 for a zero denominator. On failure no output (array or
//    scalar) has been written, unless the routine says otherwise.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define CURVECORE_API __attribute__((visibility("default")))

// ---- conventions, span search and basis functions ----

/// Binomial coefficient C(n, k): 1 for k = 0, 0 for k < 0 or k > n, INT_MAX once the value
/// exceeds an int.
CURVECORE_API int Bin(int n, int k);

/// 0 when U (shape (n + p + 2,)) is a valid knot vector of degree p: its first p + 1 knots
/// equal, no knot below its predecessor, its last p + 1 knots equal and a domain of positive
/// length (all within the knot tolerance); 1 otherwise. Reads nothing when p < 0 or n < -1.
CURVECORE_API int ValidKnotVector(const int* n, const int* p, const double* U);

/// Knot span of u in U (shape (n + p + 2,)), as the span search places it (find_span):
/// p <= span <= n; p for NaN and for n < p.
CURVECORE_API int FindSpan(const int* n, const int* p, const double* u, const double* U);

/// *k = FindSpan(n, p, u, U) and *s = the multiplicity of u as a knot (the knots from U[*k]
/// down that equal u within the tolerance; 0 when u is no knot). U: shape (n + p + 2,).
CURVECORE_API void FindSpanMult(const int* n, const int* p, const double* u, const double* U,
                                int* k, int* s);

/// The p + 1 basis functions that do not vanish on span *i (p <= *i) at u, into N (shape
/// (p + 1,)); left and right (shape (p + 1,) each) are scratch. The knots are read in order
/// as the evaluation reads them, from U[0] to U[i + p]. No checks: the caller guarantees the
/// span.
CURVECORE_API void BasisFuns(const int* i, const double* u, const int* p, const double* U,
                             double* left, double* right, double* N);

/// *Nip = the basis function N(i, p) at u, for the knots U (shape (m + 1,), m the highest
/// knot index, all of them read) and 0 <= i <= m - p - 1; N (shape (p + 1,)) is scratch. 0.0
/// outside the support, outside the domain by more than the tolerance, and for NaN.
CURVECORE_API void OneBasisFun(const int* p, const int* m, const double* U, const int* i,
                               const double* u, double* N, double* Nip);

/// The basis functions of span *i at u and their derivatives of orders 0 .. n (n <= p) into
/// ders (shape (n + 1, p + 1)), row k the derivatives of order k. Scratch: ndu (shape
/// (p + 1, p + 1)), a (shape (2, p + 1)), left and right (shape (p + 1,) each). The knots are
/// read as BasisFuns reads them. No checks.
CURVECORE_API void DersBasisFuns(const int* i, const double* u, const int* p, const int* n,
                                 const double* U, double* ndu, double* a, double* left,
                                 double* right, double* ders);

// ---- knot-vector generation ----
// From parameters x: clamped vectors, the p + 1 first knots x[0] and the p + 1 last the last
// parameter. Nothing is written for arguments outside the stated ranges.

/// Uniform interior knots over [x[0], x[n]]: U shape (n + p + 2,), x (n + 1,) (only x[0] and
/// x[n] read). Needs p >= 0, n >= 0.
CURVECORE_API void EquallySpaced(const int* n, const double* x, const int* p, double* U);

/// Interior knots the means of p consecutive parameters (midpoints for p = 0): x shape
/// (n + 1,), U (n + p + 2,). Needs p >= 0, n >= 0.
CURVECORE_API void AveragingAlg1(const int* n, const double* x, const int* p, double* U);

/// As AveragingAlg1 with two more interior knots (for two end conditions): x shape (n + 1,),
/// U (n + p + 4,). Needs p >= 0, n >= 0.
CURVECORE_API void AveragingAlg2(const int* n, const double* x, const int* p, double* U);

/// As AveragingAlg1 with k more interior knots at the start and l at the end (for k and l
/// end derivatives): x shape (n + 1,), U (n + k + l + p + 2,). Needs p >= 0, n >= 0,
/// 0 <= k <= p, 0 <= l <= p.
CURVECORE_API void AveragingAlg3(const int* n, const double* x, const int* p, const int* k,
                                 const int* l, double* U);

/// Knots for least-squares approximation of m + 1 parameters by n + 1 control points: x
/// shape (m + 1,), U (n + p + 2,). Needs p >= 0, m >= 0, n >= -1, m >= n - p.
CURVECORE_API void KnotsEvalL2Approx(const int* m, const double* x, const int* p, const int* n,
                                     double* U);

/// Abscissae of the control points (the means of U[i + 1 .. i + p], midpoints of the spans
/// for p = 0) into C (shape (n + 1,)); U shape (n + p + 2,). Codes -2, -1, -3.
CURVECORE_API void AveragingCpts(const int* n, const int* p, const double* U, double* C,
                                 int* info);

// ---- curve evaluation, derivatives and antiderivative ----
// The spline triple (n, p, U, P) as in the conventions above; a parameter lies in the domain
// when U[0] <= u <= U[n + p + 1] (NaN does not).

/// *C = the curve's value at *u. Codes -2, -1, -3; -5 u outside the domain; 1.
CURVECORE_API void CurvePoint(const int* n, const int* p, const double* U, const double* P,
                              const double* u, double* C, int* info);

/// Replaces each parameter of C (shape (np + 1,), any order) by the curve's value there.
/// Codes -2, -1, -3; -6 np < 0; -5 some parameter outside the domain; 1.
CURVECORE_API void CurveEval(const int* n, const int* p, const double* U, const double* P,
                             double* C, const int* np, int* info);

/// The derivatives of orders 0 .. d at *u into CK (shape (d + 1,)), 0.0 for orders above p.
/// Codes -2, -1, -3; -5 u outside the domain; -6 d < 0; 1.
CURVECORE_API void CurveDerivsAlg1(const int* n, const int* p, const double* U, const double* P,
                                   const double* u, const int* d, double* CK, int* info);

/// The derivatives of orders r1 .. r2 at the parameters C (shape (np + 1,), any order, only
/// read) into CK (shape (cp + 1, np + 1)): row k the order r1 + k, 0.0 for orders above p.
/// Codes -2, -1, -3; -5 r1 < 0; -6 r2 < r1; -7 np < 0; -8 some parameter outside the domain;
/// -9 cp != r2 - r1; 1.
CURVECORE_API void CurveDerivsEval(const int* n, const int* p, const double* U, const double* P,
                                   const int* r1, const int* r2, const int* np, const double* C,
                                   const int* cp, double* CK, int* info);

/// Control points of the derivative curves of orders 0 .. d over the control points
/// P[r1 .. r2]: row k of PK (shape (d + 1, n + 1)) gets PK[k][0 .. r2 - r1 - k]; the rest of
/// each row is not written. Codes -2, -1, -3; -5 d < 0 or d > p; -6 r1 < 0 or r1 > n; -7
/// r2 > n or r2 < r1; 2 two equal knots U[r1 + i + k] = U[r1 + i + p + 1] of a difference.
CURVECORE_API void CurveDerivCptsAlg1(const int* n, const int* p, const double* U,
                                      const double* P, const int* d, const int* r1,
                                      const int* r2, double* PK, int* info);

/// The derivative curve of order d: its knots U[d .. n + p - d + 1] into UK (shape
/// (n + p - 2d + 2,)), its control points into PK[0 .. n - d] (PK shape (n + 1,), all of it
/// written), *nk = n - d and *p = p - d (*nk is not read). Codes -2, -1, -3; -5 d < 0 or
/// d > p; 2 two equal knots U[i + k] = U[i + p + 1] of a difference.
CURVECORE_API void CurveDerivCptsAlg2(const int* n, int* p, const double* U, const double* P,
                                      const int* d, int* nk, double* UK, double* PK, int* info);

/// The antiderivative curve of order d: knots into UK (shape
/// (n + p + 2d + 2,)), control points into PK (shape (n + d + 1,)), *nk = n + d and
/// *p = p + d. On entry *nk is the highest index PK can take. Codes -2, -1, -3; -5 d < 0;
/// -6 *nk < n + d.
CURVECORE_API void CurveAntiDerivCpts(const int* n, int* p, const double* U, const double* P,
                                      const int* d, int* nk, double* UK, double* PK, int* info);

// ---- knot insertion, refinement and degree elevation ----

/// Inserts u r times into the curve (np, p, UP, P) whose span of u is k, where u has
/// multiplicity s: the new curve into UQ (shape (np + p + r + 2,)) and Q (shape
/// (np + r + 1,)), *nq = np + r. k and s are taken as given (FindSpanMult gives them); u
/// goes into the span that holds it, among the knots equal to it. Codes -2, -1, -3; -5 u
/// outside the domain; -6 k < p or k > np; -7 s < 0, s > p or u within a clamped end; -8
/// r < 1 or r > p - s; 1; 2 two equal knots UP[L + i] = UP[k + 1 + i] of an insertion
/// ratio (L = k - p + j for the j-th insertion).
CURVECORE_API void CurveKnotIns(const int* np, const int* p, const double* UP, const double* P,
                                const double* u, const int* k, const int* s, const int* r,
                                int* nq, double* UQ, double* Q, int* info);

/// Inserts every knot of X (shape (r + 1,), ascending within the knot tolerance) once: the
/// new curve into Ubar (shape (n + p + r + 3,)) and Q (shape (n + r + 2,)). Codes -2, -1,
/// -3; -6 r < 0; -5 X not ascending or some knot not strictly inside the end knots (NaN).
CURVECORE_API void RefineKnotVectCurve(const int* n, const int* p, const double* U,
                                       const double* P, const double* X, const int* r,
                                       double* Ubar, double* Q, int* info);

/// Raises the degree by t: the new curve into Uh (shape (mh + 1,)) and Q (shape (nh + 1,)),
/// *nh = n + t * (s + 1) and mh = nh + p + t + 1, where s counts the distinct interior knots
/// of U[p + 1 .. n]. Codes, in this order: -2, -1, -3; -5 t < 1; 1; -3 a run of more than
/// p + 1 identical interior knots; -4 the knots as read leave no span (end knots overlapping
/// within the tolerance); -5 mh above INT_MAX; 7 an internal fault of the routine
/// (kElevationFault; none is known).
CURVECORE_API void DegreeElevateCurve(const int* n, const int* p, const double* U,
                                      const double* P, const int* t, double* Uh, int* nh,
                                      double* Q, int* info);

/// The knot vector U (shape (m + 1,)) with every knot's multiplicity raised by one, into Uh
/// (shape (mh + 1,), mh = m + the number of distinct knots). Writes only inside Uh[0 .. mh]
/// for any mh; nothing for p < 0, m < 0 or mh < p + 1.
CURVECORE_API void IncreaseMultByOne(const int* m, const int* p, const double* U, const int* mh,
                                     double* Uh);

// ---- knot removal ----
// In place: on success the curve is U[0 .. n + p + 1 - t], P[0 .. n - t] for t removals.

/// Removes the knot u (last copy U[r], s copies) up to num times while the deviation stays
/// within *TOL; *t = the number of removals. Knots out of exact order are read in order
/// (and so written when a removal is made). Codes -2, -1, -3; -5 u outside the domain; -6
/// r < p or r > n; -7 s < 1, s > p + 1, copies reaching into the first p + 1 knots, or u an
/// end knot; -8 num < 1 or num > s; -9 TOL negative or NaN; 1; 3 a removal that would turn
/// finite control points into infinite ones (only an infinite tolerance accepts one; nothing
/// is changed).
CURVECORE_API void RemoveCurveKnot(const int* n, const int* p, double* U, double* P,
                                   const double* u, const int* r, const int* s, const int* num,
                                   const double* TOL, int* t, int* info);

/// RemoveCurveKnot without a tolerance (every removal accepted); codes as there, without -9.
CURVECORE_API void RemoveCurveKnotWithoutTol(const int* n, const int* p, double* U, double* P,
                                             const double* u, const int* r, const int* s,
                                             const int* num, int* t, int* info);

/// Removes every interior knot it can within *TOL, in one sweep; *gap = the number of
/// removals (t above). Each run of identical knots (read in order) is removed as often as
/// *TOL allows; further copies of an end knot are kept. Codes -2, -1, -3; -5 TOL negative or
/// NaN; 1; 3 as RemoveCurveKnot (nothing is changed).
CURVECORE_API void RemoveCurveKnots(const int* n, const int* p, double* U, double* P,
                                    const double* TOL, int* gap, int* info);

/// *Br = the deviation that one removal of the knot u (last copy U[r], s copies) would
/// cause; temp (shape (p - s + 3,)) is scratch. NaN when p < 0, s < 0, s > p + 1, r < p + 1
/// or r - s + 1 > n (the round would leave the arrays). No other check.
CURVECORE_API void GetRemovalBndCurve(const int* n, const int* p, const double* U,
                                      const double* P, const double* u, const int* r,
                                      const int* s, double* temp, double* Br);

// ---- tridiagonal solve and Bezier utilities ----

/// Interior control points P[2 .. n] of the cubic through the data Q[1 .. n - 1] (Q shape
/// (n + 1,); Q[0] and Q[n] are not read) on the knots U (shape (n + 7,)), given P[1] and
/// P[n + 1] (P shape (n + 3,); P[0] and P[n + 2] are neither read nor written). Codes -1
/// n <= 2 or n > INT_MAX - 6; -3 invalid knot vector; 1; 2 a repeated data knot or a zero
/// pivot.
CURVECORE_API void SolveTridiagonal(const int* n, const double* Q, const double* U, double* P,
                                    int* info);

/// *el = element (r, c) of the Bezier matrix of degree p; 0.0 outside 0 <= c <= r <= p.
CURVECORE_API void GetBezierMatrixElement(const int* p, const int* r, const int* c, double* el);

/// The Bezier matrix of degree p into M (shape (p + 1, p + 1)): only the lower triangle
/// (column <= row) is written; nothing for p < 0.
CURVECORE_API void GetBezierMatrix(const int* p, double* M);

/// *B = the Bernstein polynomial B(i, n) at u. Codes -1 i < 0 or i > n; -3 u outside
/// [0, 1] (NaN); 1.
CURVECORE_API void Bernstein(const int* i, const int* n, const double* u, double* B, int* info);

/// The n + 1 Bernstein polynomials of degree n at u into B (shape (n + 1,)); nothing for
/// n < 0. No other check.
CURVECORE_API void AllBernstein(const int* n, const double* u, double* B);

/// *C = the Bezier curve with control points P (shape (n + 1,)) at u, through Bernstein sums.
/// Codes -2 n < 0; -3 u outside [0, 1] (NaN); 1.
CURVECORE_API void PointOnBezierCurve(const double* P, const int* n, const double* u, double* C,
                                      int* info);

/// As PointOnBezierCurve, through de Casteljau's algorithm.
CURVECORE_API void deCasteljau1(const double* P, const int* n, const double* u, double* C,
                                int* info);

/// Replaces each parameter of C (shape (np + 1,); none for np < 0) by the value there of the
/// Bezier curve with control points P (shape (n + 1,)), through Bernstein sums. Codes -2
/// n < 0; -3 some parameter outside [0, 1] (NaN); 1.
CURVECORE_API void BezierCurveEval(const double* P, const int* n, double* C, const int* np,
                                   int* info);

/// As BezierCurveEval, through de Casteljau's algorithm.
CURVECORE_API void BezierCurveEval2(const double* P, const int* n, double* C, const int* np,
                                    int* info);

#ifdef __cplusplus
}
#endif

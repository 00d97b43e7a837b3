// C interface of the B-spline numerical core: plain routines on raw arrays of doubles.
//
// Conventions shared by every routine:
//  - scalars are passed by address (Bin takes its two ints by value);
//  - no lengths are passed: each array holds at least the size that follows from the scalars;
//  - two-dimensional results are flat row-major blocks with the row width each routine states;
//  - routines with `info` set it to 0 first; then -k (argument k illegal, checks in argument
//    order after p < 0 (-2), n < p (-1), invalid knot vector (-3)), 1 (scratch allocation
//    failed), 2 (zero denominator). Nothing is written before every check has passed.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define CURVECORE_API __attribute__((visibility("default")))

// ---- conventions, span search and basis functions ----
CURVECORE_API int Bin(int n, int k);
CURVECORE_API int ValidKnotVector(const int* n, const int* p, const double* U);
CURVECORE_API int FindSpan(const int* n, const int* p, const double* u, const double* U);
CURVECORE_API void FindSpanMult(const int* n, const int* p, const double* u, const double* U,
                                int* k, int* s);
CURVECORE_API void BasisFuns(const int* i, const double* u, const int* p, const double* U,
                             double* left, double* right, double* N);
CURVECORE_API void OneBasisFun(const int* p, const int* m, const double* U, const int* i,
                               const double* u, double* N, double* Nip);
CURVECORE_API void DersBasisFuns(const int* i, const double* u, const int* p, const int* n,
                                 const double* U, double* ndu, double* a, double* left,
                                 double* right, double* ders);

// ---- knot-vector generation ----
CURVECORE_API void EquallySpaced(const int* n, const double* x, const int* p, double* U);
CURVECORE_API void AveragingAlg1(const int* n, const double* x, const int* p, double* U);
CURVECORE_API void AveragingAlg2(const int* n, const double* x, const int* p, double* U);
CURVECORE_API void AveragingAlg3(const int* n, const double* x, const int* p, const int* k,
                                 const int* l, double* U);
CURVECORE_API void KnotsEvalL2Approx(const int* m, const double* x, const int* p, const int* n,
                                     double* U);
CURVECORE_API void AveragingCpts(const int* n, const int* p, const double* U, double* C,
                                 int* info);

// ---- curve evaluation, derivatives and antiderivative ----
CURVECORE_API void CurvePoint(const int* n, const int* p, const double* U, const double* P,
                              const double* u, double* C, int* info);
CURVECORE_API void CurveEval(const int* n, const int* p, const double* U, const double* P,
                             double* C, const int* np, int* info);
CURVECORE_API void CurveDerivsAlg1(const int* n, const int* p, const double* U, const double* P,
                                   const double* u, const int* d, double* CK, int* info);
CURVECORE_API void CurveDerivsEval(const int* n, const int* p, const double* U, const double* P,
                                   const int* r1, const int* r2, const int* np, const double* C,
                                   const int* cp, double* CK, int* info);
CURVECORE_API void CurveDerivCptsAlg1(const int* n, const int* p, const double* U,
                                      const double* P, const int* d, const int* r1,
                                      const int* r2, double* PK, int* info);
CURVECORE_API void CurveDerivCptsAlg2(const int* n, int* p, const double* U, const double* P,
                                      const int* d, int* nk, double* UK, double* PK, int* info);
CURVECORE_API void CurveAntiDerivCpts(const int* n, int* p, const double* U, const double* P,
                                      const int* d, int* nk, double* UK, double* PK, int* info);

// ---- knot insertion, refinement and degree elevation ----
CURVECORE_API void CurveKnotIns(const int* np, const int* p, const double* UP, const double* P,
                                const double* u, const int* k, const int* s, const int* r,
                                int* nq, double* UQ, double* Q, int* info);
CURVECORE_API void RefineKnotVectCurve(const int* n, const int* p, const double* U,
                                       const double* P, const double* X, const int* r,
                                       double* Ubar, double* Q, int* info);
CURVECORE_API void DegreeElevateCurve(const int* n, const int* p, const double* U,
                                      const double* P, const int* t, double* Uh, int* nh,
                                      double* Q, int* info);
CURVECORE_API void IncreaseMultByOne(const int* m, const int* p, const double* U, const int* mh,
                                     double* Uh);

// ---- knot removal ----
CURVECORE_API void RemoveCurveKnot(const int* n, const int* p, double* U, double* P,
                                   const double* u, const int* r, const int* s, const int* num,
                                   const double* TOL, int* t, int* info);
CURVECORE_API void RemoveCurveKnotWithoutTol(const int* n, const int* p, double* U, double* P,
                                             const double* u, const int* r, const int* s,
                                             const int* num, int* t, int* info);
CURVECORE_API void RemoveCurveKnots(const int* n, const int* p, double* U, double* P,
                                    const double* TOL, int* gap, int* info);
CURVECORE_API void GetRemovalBndCurve(const int* n, const int* p, const double* U,
                                      const double* P, const double* u, const int* r,
                                      const int* s, double* temp, double* Br);

// ---- tridiagonal solve and Bezier utilities ----
CURVECORE_API void SolveTridiagonal(const int* n, const double* Q, const double* U, double* P,
                                    int* info);
CURVECORE_API void GetBezierMatrixElement(const int* p, const int* r, const int* c, double* el);
CURVECORE_API void GetBezierMatrix(const int* p, double* M);
CURVECORE_API void Bernstein(const int* i, const int* n, const double* u, double* B, int* info);
CURVECORE_API void AllBernstein(const int* n, const double* u, double* B);
CURVECORE_API void PointOnBezierCurve(const double* P, const int* n, const double* u, double* C,
                                      int* info);
CURVECORE_API void deCasteljau1(const double* P, const int* n, const double* u, double* C,
                                int* info);
CURVECORE_API void BezierCurveEval(const double* P, const int* n, double* C, const int* np,
                                   int* info);
CURVECORE_API void BezierCurveEval2(const double* P, const int* n, double* C, const int* np,
                                    int* info);

#ifdef __cplusplus
}
#endif

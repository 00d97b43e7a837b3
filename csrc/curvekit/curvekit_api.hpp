// Types of the native entries that pyzuvo.curvekit publishes, shared with the modules that
// bind them. The signature text of each entry is derived from these types.
#pragma once

#include <cstdint>

#include "support/types.hpp"

namespace curvekit {

using pz::Array1;
using pz::Array2;
using pz::DyOpt;
using pz::IntPair;
using pz::TolOpt;

// ---- curve evaluation and derivatives ----
using splpev_fn = double (*)(double u, Array1 U, Array1 P, int32_t p) noexcept;
using splcev_fn = void (*)(Array1 C, Array1 U, Array1 P, int32_t p) noexcept;
using dsplpev_fn = void (*)(double u, Array1 U, Array1 P, int32_t p, int32_t d, Array1 CK) noexcept;
using dsplcev_fn = void (*)(Array1 C, Array1 U, Array1 P, int32_t p, int32_t r1, int32_t r2,
                            Array2 CK) noexcept;
using dsplcpts_fn = void (*)(Array1 U, Array1 P, int32_t p, int32_t d, int32_t r1, int32_t r2,
                             Array2 PK) noexcept;
using dsplcpts2_fn = int32_t (*)(Array1 U, Array1 P, int32_t p, int32_t d, Array1 UK,
                                 Array1 PK) noexcept;
using asplcpts_fn = void (*)(Array1 U, Array1 P, int32_t p, int32_t d, Array1 UK,
                             Array1 PK) noexcept;

// ---- knot-vector generation and Bezier functions ----
using validknots_fn = int32_t (*)(int32_t p, Array1 U) noexcept;
using eqspaced_fn = void (*)(Array1 xp, int32_t p, Array1 U) noexcept;
using averaging_fn = void (*)(Array1 xp, int32_t p, Array1 U) noexcept;
using averaging2_fn = void (*)(Array1 xp, int32_t p, Array1 U) noexcept;
using averaging3_fn = void (*)(Array1 xp, int32_t p, int32_t k, int32_t l, Array1 U) noexcept;
using kevalappr_fn = void (*)(Array1 xp, int32_t p, Array1 U) noexcept;
using averagcpts_fn = void (*)(Array1 U, int32_t p, Array1 C) noexcept;
using knotsdegelev_fn = void (*)(Array1 U, int32_t p, Array1 Uh) noexcept;
using bezpev_fn = double (*)(double u, Array1 P) noexcept;
using bezcev_fn = void (*)(Array1 C, Array1 P) noexcept;
using bezpev2_fn = double (*)(double u, Array1 P) noexcept;
using bezcev2_fn = void (*)(Array1 C, Array1 P) noexcept;
using getbmtxelement_fn = double (*)(int32_t p, int32_t r, int32_t c) noexcept;
using getbezmat_fn = void (*)(int32_t p, Array1 M) noexcept;

// ---- span search and basis functions ----
using findspan_fn = int32_t (*)(int32_t p, double u, Array1 U) noexcept;
using findspanmult_fn = IntPair (*)(int32_t p, double u, Array1 U) noexcept;
using bfunpev_fn = double (*)(double u, int32_t span, Array1 U, int32_t p) noexcept;
using bfuncev_fn = void (*)(Array1 C, int32_t span, Array1 U, int32_t p) noexcept;
using bfunspev_fn = void (*)(double u, int32_t span, Array1 U, int32_t p, Array1 N) noexcept;
using dbfunspev_fn = void (*)(double u, int32_t span, Array1 U, int32_t p, int32_t k,
                              Array2 nders) noexcept;

// ---- cubic interpolation ----
using cdsplint_fn = void (*)(Array1 xp, Array1 fp, Array1 U, Array1 P, const DyOpt* dy) noexcept;

// ---- interpolation and least-squares approximation ----
using gcsplint_fn = void (*)(Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P) noexcept;
using gdsplint_fn = void (*)(Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P,
                             const DyOpt* dy) noexcept;
using gadsplint_fn = void (*)(Array1 xp, Array1 fp, int32_t p, Array1 Ds, Array1 De, Array1 U,
                              Array1 P) noexcept;
using gcsplapp_fn = void (*)(Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P) noexcept;
using gdsplapp_fn = void (*)(Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P,
                             const DyOpt* dy) noexcept;

// ---- knot insertion, refinement, removal and degree elevation ----
using splkins_fn = void (*)(Array1 UP, Array1 P, int32_t p, double u, int32_t r, Array1 UQ,
                            Array1 Q) noexcept;
using splkref_fn = void (*)(Array1 U, Array1 P, int32_t p, Array1 X, Array1 Ubar,
                            Array1 Q) noexcept;
using splkrem_fn = int32_t (*)(Array1 U, Array1 P, int32_t p, double u, int32_t num,
                               const TolOpt* tol) noexcept;
using splksrem_fn = int32_t (*)(Array1 U, Array1 P, int32_t p, const TolOpt* tol) noexcept;
using splkrem_notol_fn = int32_t (*)(Array1 U, Array1 P, int32_t p, double u,
                                     int32_t num) noexcept;
using getbndrem_fn = double (*)(Array1 U, Array1 P, int32_t p, double u) noexcept;
using degelevc_fn = void (*)(Array1 U, Array1 P, int32_t p, int32_t t, Array1 Uh,
                             Array1 Q) noexcept;

// ---- knot union and curve sum ----
using distintknots_fn = int32_t (*)(Array1 U, int32_t p) noexcept;
using knotuniondim_fn = PyObject* (*)(Array1 U1, Array1 U2, int32_t p) noexcept;
using splcsum_fn = void (*)(Array1 U1, Array1 P1, Array1 U2, Array1 P2, int32_t p, int32_t mk,
                            Array1 UK, int32_t nk, Array1 PK) noexcept;

// ---- curve join and slice ----
using splcjoin_fn = void (*)(Array1 Ul, Array1 Pl, Array1 Ur, Array1 Pr, int32_t p, Array1 UK,
                             Array1 PK) noexcept;
using splcsli_fn = PyObject* (*)(Array1 U, Array1 P, int32_t p, double u, Array1 UK,
                                 Array1 PK) noexcept;

}  // namespace curvekit

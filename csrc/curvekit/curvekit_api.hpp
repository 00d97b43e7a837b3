// The functions of pyzuvo.curvekit and the types of the native entries it publishes, shared
// with the modules that bind them. The signature text of each entry is derived from these
// types.
#pragma once

#include <cstdint>

#include "support/entries.hpp"
#include "support/types.hpp"

namespace curvekit {

using pz::Array1;
using pz::Array2;
using pz::ConstArray1;
using pz::DyOpt;
using pz::IntPair;
using pz::TolOpt;

// The module's functions, in the order of __all__ (the last two have no Python face), each
// as X(name, result, (parameters)): its native entry has the type name_fn below. Every
// function is described in its family's source file. A knot vector that an entry only
// reads is a ConstArray1: a trajectory's hold hands its knots out read-only.
#define CURVEKIT_FUNCTIONS(X)                                                                      \
    /* ---- knot vectors ---- */                                                                   \
    X(validknots, int32_t, (int32_t p, ConstArray1 U))                                             \
    X(eqspaced, void, (Array1 xp, int32_t p, Array1 U))                                            \
    X(averaging, void, (Array1 xp, int32_t p, Array1 U))                                           \
    X(averaging2, void, (Array1 xp, int32_t p, Array1 U))                                          \
    X(averaging3, void, (Array1 xp, int32_t p, int32_t k, int32_t l, Array1 U))                    \
    X(averagcpts, void, (ConstArray1 U, int32_t p, Array1 C))                                      \
    /* ---- span search and basis functions ---- */                                                \
    X(findspan, int32_t, (int32_t p, double u, ConstArray1 U))                                     \
    X(findspanmult, IntPair, (int32_t p, double u, ConstArray1 U))                                 \
    X(bfunpev, double, (double u, int32_t span, ConstArray1 U, int32_t p))                         \
    X(bfuncev, void, (Array1 C, int32_t span, ConstArray1 U, int32_t p))                           \
    X(bfunspev, void, (double u, int32_t span, ConstArray1 U, int32_t p, Array1 N))                \
    X(dbfunspev, void, (double u, int32_t span, ConstArray1 U, int32_t p, int32_t k,               \
      Array2 nders))                                                                               \
    /* ---- curve evaluation and derivatives ---- */                                               \
    X(splpev, double, (double u, ConstArray1 U, Array1 P, int32_t p))                              \
    X(splcev, void, (Array1 C, ConstArray1 U, Array1 P, int32_t p))                                \
    X(dsplpev, void, (double u, ConstArray1 U, Array1 P, int32_t p, int32_t d, Array1 CK))         \
    X(dsplcev, void, (Array1 C, ConstArray1 U, Array1 P, int32_t p, int32_t r1, int32_t r2,        \
      Array2 CK))                                                                                  \
    X(dsplcpts, void, (ConstArray1 U, Array1 P, int32_t p, int32_t d, int32_t r1, int32_t r2,      \
      Array2 PK))                                                                                  \
    X(dsplcpts2, int32_t, (ConstArray1 U, Array1 P, int32_t p, int32_t d, Array1 UK, Array1 PK))   \
    X(asplcpts, void, (ConstArray1 U, Array1 P, int32_t p, int32_t d, Array1 UK, Array1 PK))       \
    /* ---- knot insertion, refinement, removal and degree elevation ---- */                       \
    X(splkins, void, (ConstArray1 UP, Array1 P, int32_t p, double u, int32_t r, Array1 UQ,         \
      Array1 Q))                                                                                   \
    X(splkref, void, (ConstArray1 U, Array1 P, int32_t p, Array1 X, Array1 Ubar, Array1 Q))        \
    X(splkrem, int32_t, (Array1 U, Array1 P, int32_t p, double u, int32_t num, const TolOpt* tol)) \
    X(splksrem, int32_t, (Array1 U, Array1 P, int32_t p, const TolOpt* tol))                       \
    X(splkrem_notol, int32_t, (Array1 U, Array1 P, int32_t p, double u, int32_t num))              \
    X(getbndrem, double, (ConstArray1 U, Array1 P, int32_t p, double u))                           \
    X(degelevc, void, (ConstArray1 U, Array1 P, int32_t p, int32_t t, Array1 Uh, Array1 Q))        \
    /* ---- interpolation ---- */                                                                  \
    X(gcsplint, void, (Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P))                       \
    X(gdsplint, void, (Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P, const DyOpt* dy))      \
    X(gadsplint, void, (Array1 xp, Array1 fp, int32_t p, Array1 Ds, Array1 De, Array1 U,           \
      Array1 P))                                                                                   \
    X(cdsplint, void, (Array1 xp, Array1 fp, Array1 U, Array1 P, const DyOpt* dy))                 \
    /* ---- curve join and slice ---- */                                                           \
    X(splcjoin, void, (ConstArray1 Ul, Array1 Pl, ConstArray1 Ur, Array1 Pr, int32_t p, Array1 UK, \
      Array1 PK))                                                                                  \
    X(splcsli, PyObject*, (ConstArray1 U, Array1 P, int32_t p, double u, Array1 UK, Array1 PK))    \
    /* ---- knot union and curve sum ---- */                                                       \
    X(knotuniondim, PyObject*, (ConstArray1 U1, ConstArray1 U2, int32_t p))                        \
    X(splcsum, void, (ConstArray1 U1, Array1 P1, ConstArray1 U2, Array1 P2, int32_t p, int32_t mk, \
      Array1 UK, int32_t nk, Array1 PK))                                                           \
    /* ---- least-squares approximation and degree elevation of knot vectors ---- */               \
    X(kevalappr, void, (Array1 xp, int32_t p, Array1 U))                                           \
    X(gcsplapp, void, (Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P))                       \
    X(gdsplapp, void, (Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P, const DyOpt* dy))      \
    X(knotsdegelev, void, (ConstArray1 U, int32_t p, Array1 Uh))                                   \
    /* ---- Bezier functions ---- */                                                               \
    X(bezpev, double, (double u, Array1 P))                                                        \
    X(bezcev, void, (Array1 C, Array1 P))                                                          \
    X(bezpev2, double, (double u, Array1 P))                                                       \
    X(bezcev2, void, (Array1 C, Array1 P))                                                         \
    X(getbezmat, void, (int32_t p, Array1 M))                                                      \
    /* ---- native entries only ---- */                                                            \
    X(distintknots, int32_t, (ConstArray1 U, int32_t p))                                           \
    X(getbmtxelement, double, (int32_t p, int32_t r, int32_t c))

CURVEKIT_FUNCTIONS(PZ_ENTRY_FN)

/// The entry types by name: each family file's definition checks its function against
/// them, and the modules that bind the entries make their kits from them.
struct Entries {
    static constexpr const char* module = "pyzuvo.curvekit";
    CURVEKIT_FUNCTIONS(PZ_ENTRY_FN_MEMBER)
};

}  // namespace curvekit

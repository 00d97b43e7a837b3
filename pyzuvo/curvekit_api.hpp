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

// ---- interpolation and least-squares approximation ----
using gcsplint_fn = void (*)(Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P) noexcept;
using gdsplint_fn = void (*)(Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P,
                             const DyOpt* dy) noexcept;
using gadsplint_fn = void (*)(Array1 xp, Array1 fp, int32_t p, Array1 Ds, Array1 De, Array1 U,
                              Array1 P) noexcept;
using gcsplapp_fn = void (*)(Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P) noexcept;
using gdsplapp_fn = void (*)(Array1 xp, Array1 fp, int32_t p, Array1 U, Array1 P,
                             const DyOpt* dy) noexcept;

}  // namespace curvekit

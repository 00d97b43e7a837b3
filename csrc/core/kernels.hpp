// The core's C++ kernels that the toolkit (curvekit) uses besides the C routines of
// curvecore.hpp: the scratch-memory convention (ScratchOf, Scratch), the span search
// (find_span, find_span_fast, SpanLocator), the basis functions (basis_funs,
// ders_basis_funs), the knot tolerance and the argument checks (check_spline and the checks
// of the knot-modifying routines). curvekit includes the core through this header and
// curvecore.hpp only; the headers below stay the core's own files, one concern each.
#pragma once

#include "basis.hpp"         // basis functions
#include "knot_reading.hpp"  // the order test of knots and how they are read
#include "span.hpp"          // span search, rounding at a knot, the side of a jump
#include "insertion.hpp"     // Boehm's knot insertion step
#include "modify.hpp"        // argument checks of insertion, refinement, elevation, removal
#include "scratch.hpp"       // per-call work space, check_spline
#include "tolerance.hpp"     // how knots and parameters compare

// The core as the toolkit (curvekit) includes it: its C routines and the C++ kernels below,
// which stay the core's own files, one concern each.
#pragma once

#include "curvecore.hpp"     // the C routines
#include "basis.hpp"         // basis functions
#include "knot_reading.hpp"  // the order test of knots and how they are read
#include "span.hpp"          // span search, rounding at a knot, the side of a jump
#include "insertion.hpp"     // Boehm's knot insertion step
#include "modify.hpp"        // argument checks of insertion, refinement, elevation, removal
#include "scratch.hpp"       // per-call work space, check_spline
#include "tolerance.hpp"     // how knots and parameters compare

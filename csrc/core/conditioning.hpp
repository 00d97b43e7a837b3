// When a linear solve of a fit counts as singular in floating point: shared by the core's
// tridiagonal solve and the toolkit's banded solves, so that every fit refuses alike.
#pragma once

#include <cfloat>
#include <cmath>

#include "tolerance.hpp"

namespace curvecore {

/// The pivot of an elimination is no larger than the rounding of the `terms` products that
/// make up its row, whose largest entry is `row_scale`: the row is a combination of the rows
/// before it within rounding. A row of zeros counts too; a NaN does not (it says nothing).
inline bool negligible_pivot(double pivot, double row_scale, int terms) {
    return std::fabs(pivot) <= terms * DBL_EPSILON * row_scale;
}

/// A solution whose largest magnitude `largest` is so far above `data_scale` (the largest
/// datum over the largest entry of its row) that the rounding at its own size exceeds the
/// data tolerance: the curve would miss its data by more than the knot tolerance's relative
/// part of their magnitude. Data or a solution that are not finite (an overflow, NaN counted
/// as infinite by the caller) decide nothing here: the callers' finite checks report them.
inline bool amplifies_rounding(double largest, double data_scale) {
    if (!(data_scale <= DBL_MAX) || !(largest <= DBL_MAX)) return false;
    return largest * DBL_EPSILON > kRelTol * data_scale;
}

}  // namespace curvecore

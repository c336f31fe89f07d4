// Seven-tap table-driven Gaussian blur of a float plane record in place.
#pragma once
#include "foundation/plane_image.h"
#include "road/filters/plane_filter_namespace.h"

namespace planefilter {

// Vertical pass (sigmaY > 0.4) with gauss7Kernel(sigmaY) into a scratch over rows
// 3 .. h - 4 (the first and last three rows copied), horizontal pass (sigmaX > 0.4) with
// gauss7Kernel(sigmaX) back into the plane over columns 3 .. w - 4; a skipped pass is a
// whole-plane copy. Returns 1. Throws MemoryException before writing when the scratch
// cannot be allocated.
int gaussBlur32f(PlaneImage<float>& plane, float sigmaX, float sigmaY);

// The two passes from src through scratch into dst (all at least src's size; dst may be
// src, scratch may not): scratch := src's first and last three rows, then the column
// pass with kernelY (seven taps, anchor 3) over rows 3 .. h - 4; dst := the row pass of
// scratch with kernelX over columns 3 .. w - 4 of every row. A null kernel makes its pass
// a whole-plane copy. A plane too small for a pass (7 rows or columns or fewer) gets no
// filtering from it; dst's first and last three columns are not written by the row pass.
void sevenTapPasses32f(const PlaneImage<float>& src, PlaneImage<float>& scratch, PlaneImage<float>& dst,
                       const float* kernelX, const float* kernelY);

}  // namespace planefilter

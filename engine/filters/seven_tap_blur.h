// Seven-tap table-driven Gaussian blur of a float plane record in place.
#pragma once
#include "core/plane_image.h"
#include "filters/plane_filter_namespace.h"

namespace planefilter {

// Vertical pass (sigmaY > 0.4) with gauss7Kernel(sigmaY) into a scratch over rows
// 3 .. h - 4 (the first and last three rows copied), horizontal pass (sigmaX > 0.4) with
// gauss7Kernel(sigmaX) back into the plane over columns 3 .. w - 4; a skipped pass is a
// whole-plane copy. Returns 1. Throws MemoryException before writing when the scratch
// cannot be allocated.
int gaussBlur32f(PlaneImage<float>& plane, float sigmaX, float sigmaY);

}  // namespace planefilter

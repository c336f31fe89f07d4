// Steps shared by the wavelet front ends (families/video/wavelet_front_ends.h).
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

namespace wavefront {

// The margin check of the front ends.
bool marginFits(int width, int height, int x, int y, int roiW, int roiH, int m);

// True when amount, widened to double, asks for the EnhEdge stage.
bool wantsEnhEdge(float amount);

// Runs the EnhEdge stage on each of `count` planes with one enhancer.
void enhEdgeStage(PlaneImage<int16_t>* const* planes, int count, const float sigma[2], float amount);

// The one-channel variant chosen by `parallel`.
int edgeVariant1(PlaneImage<int16_t>& plane, int parallel, const float sigma[2], int medianSize,
                 const float* weights, int directions, float noiseLevel, float gain, float mix, float extra);

}  // namespace wavefront

// EnhEdge driven by detail gains, as the frame and still enhancement front ends set them.
//
// EnhEdge itself adds its gain times (blurred - T) to the blur: with its construction gains
// it gives 2 x blurred - T, and -1 gives T back. The enhancement front ends think of the
// same filter as base + detail x gain with detail = T - blurred, so that a base gain of 1
// with no edge gain gives T back and larger gains boost the detail. This runs the filter
// with such gains:
//   dst = blurred + (baseGain + min(edgeGain x edgeMap, edgeGainLimit)) x (T - blurred),
// the limit (the filter's edgeGainLimit) applying only when it is below 99. The filter's
// own gain fields keep their values. Returns 1; throws MemoryException as EnhEdge::apply.
#pragma once
#include "families/filters/edge_enhance.h"

int applyDetailGains(EnhEdge& filter, const PlaneImage<float>& src, PlaneImage<float>& dst, float baseGain,
                     float edgeGain);

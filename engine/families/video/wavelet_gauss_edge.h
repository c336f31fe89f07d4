// Multi-scale wavelet edge filters of signed 16-bit planes in place: the four-scale
// directional scheme of families/filters/four_scale_denoise.h (Gaussian splits over 2, 3 or 4
// scales, any other count meaning 4; at scale k the band's weight is
//   min(max((energy - thresholds[k]) / max(1e-15, thresholds[k] factors[k]), floor), limits[k]))
// after the median of medianMask (1 .. 4), with only the samples at least 8 pixels from
// every edge changed: the 8-pixel ring keeps its input values. Both return 0, the plane
// untouched, when a side is under 25 pixels or directions is neither 4 nor 8; else 1.
// MemoryException when a work plane cannot be had (the image untouched).
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

int vdwledgeGauss_C1(PlaneImage<int16_t>& plane, int medianMask, const float* thresholds, const float* factors,
                     const float* limits, int directions, int scaleCount, float floor);

// Three planes with one weight per pixel and band from all three energies: thresholds
// hold four values a plane (plane c, scale k at 4 c + k); factors and limits are per
// scale, shared by the planes.
int vdwledgeGauss_P3(PlaneImage3<int16_t>& image, int medianMask, const float* thresholds, const float* factors,
                     const float* limits, int directions, int scaleCount, float floor);

// Three-plane directional edge filter of a signed 16-bit colour image in place: the
// three-plane form of the wavelet edge filter. Each plane's detail (the image less its
// nine-tap Gaussian low-pass, or the image itself without the split) is filtered with
// the directional kernel bank; one weight per pixel and direction, shared by the three
// planes, comes from their energies M_d[c] = |E_d[c]| + |O_d[c]|, each against its own
// threshold:
//   R_d = min(max(sum_c (M_d[c] - t[c]) / (3 max(1e-15, t[c] m[c])), floor), gain),
//   V_d = g[d] x (M_d[0] + M_d[1] + M_d[2]),
// and the interior (8 pixels in from every edge) of plane c becomes
//   gain x [mix x (sum V R E[c]) (sum V R) / (1e-20 + sum V^2) + (1 - mix) x sum R E[c]],
// the second term only when mix < 0.99, rounded to nearest (ties to even) and saturated
// to int16, plus, with the split, the low-pass of plane c (saturating int16 addition).
// The ring of 8 pixels keeps its values (after the optional median).
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// sigma: low-pass sigmas, [0] horizontal, [1] vertical, for all three planes; the split
// runs when either is at least 0.2. medianSelector 1 .. 4: the three-plane median first.
// thresholds t, rampScales m: 3 values; directionWeights g: D values. Returns 0, the
// image untouched, when either side is 16 or less or the direction count is neither 4
// nor 8; else 1. Throws MemoryException (work images released; the image is untouched
// when a work image of its own cannot be had). The result does not depend on the thread
// count.
int vdwledge2_16s_P3IR(PlaneImage3<int16_t>& image, const float sigma[2], int medianSelector,
                       const float thresholds[3], const float rampScales[3], const float* directionWeights,
                       int directions, float gain, float mix, float floor);

// Directional detail coring of signed 16-bit images in place: the detail (the image
// less its nine-tap Gaussian low-pass, or the image itself without the split) is
// filtered with the directional kernel bank and rebuilt as the sum over the directions
// of each even response E_d weighted by a clamped ramp of its energy
// M_d = |E_d| + |O_d|: detail below the threshold is cut down to the floor, detail above
// it passes up to the ceiling. No renormalisation by the energy, no direction weights.
// The interior (8 pixels in from every edge) receives the result; the ring keeps its
// values (after the optional median), except in the three-plane form with the split,
// where it takes the low-pass. Directions are summed in ascending order (and the planes'
// ramp terms in order 0, 1, 2), so the results are reproducible bit for bit.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// One plane, on the calling thread only:
//   R_d = min(max((M_d - threshold) / max(1e-15, rampWidth x threshold), floor), ceiling),
// interior := sat(round(sum R_d E_d)) (+ low-pass, saturated, with the split). sigma and
// medianSelector as for the wavelet edge accent (sigma[0] alone decides the split).
// Returns 0, the plane untouched, when either side is 16 or less, when threshold < 1e-20
// and rampWidth < 0.5, or when the direction count is neither 4 nor 8; else 1. A ramp
// width x threshold below 1e-15 makes the ramp a step from floor to ceiling at the
// threshold. Throws MemoryException (planes released; the image is untouched when a
// plane of its own cannot be had).
int vdwledgeSerial_16s_C1IR(PlaneImage<int16_t>& plane, const float sigma[2], int medianSelector, int directions,
                            float threshold, float rampWidth, float ceiling, float floor);

// Three planes with one weight per pixel and direction from all three energies:
//   R_d = min(max(sum_c (M_d[c] - thresholds[c]) / (3 max(1e-15, thresholds[c] x rampFactors[c])),
//                 floor), ceiling),
// interior of plane c := sat(round(low-pass[c] + sum R_d E_d[c])) (a single rounding;
// without the split the low-pass term is 0); with the split the ring of plane c becomes
// its low-pass (rows 0 .. 3 and h - 4 .. h - 1 of which are filtered horizontally only). The split runs unless both sigmas are below
// 0.2; the median is the three-plane median of that selector. Returns 0, the image
// untouched, when either side is 16 or less or the direction count is neither 4 nor 8.
int vdwledge_16s_P3IR(PlaneImage3<int16_t>& image, const float sigma[2], int medianSelector,
                      const float thresholds[3], const float rampFactors[3], int directions, float ceiling,
                      float floor);

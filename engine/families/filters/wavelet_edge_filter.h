// Wavelet edge filter: edge-preserving detail filtering of one signed 16-bit plane in
// place. As the wavelet edge accent, the plane is split into a nine-tap Gaussian
// low-pass and a detail, and the detail is filtered with the directional kernel bank;
// each direction d is weighted at each pixel by a soft-threshold ramp of its energy
// M_d = |E_d| + |O_d|,
//   R_d = min(max((M_d - threshold) k, floor), 1),  k = 1 / (3 threshold + 1e-10),
// (rising from the threshold, 1 at four times it; the floor is applied first), and the
// interior (8 pixels in from every edge) becomes low-pass + rebuilt detail,
//   gain x [mix x (sum V R E) (sum V R) / (1e-20 + sum V^2) + (1 - mix) x sum R E],
//   V_d = M_d x weights[d], the second term only when mix < 0.99,
// rounded to nearest (ties to even) and saturated to int16, once for the rebuilt detail
// and once more when the low-pass is added. The ring of 8 pixels keeps its values (after
// the optional median).
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// sigma and medianSelector as for vdwledgeAccent_16s_C1IR (sigma[0] below 0.2: no split;
// selector 1 .. 4: median pre-filter). weights: D values, acting on the energy-weighted
// rebuild only. Returns 0, the plane untouched, when either side is 16 or less or the
// direction count is neither 4 nor 8; else 1. Throws MemoryException (work planes
// released). The result does not depend on the thread count.
int vdwledge_16s_C1IR(PlaneImage<int16_t>& plane, const float sigma[2], int medianSelector, const float* weights,
                      int directions, float threshold, float gain, float mix, float floor);

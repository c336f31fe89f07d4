// Cored Gaussian sharpening of one signed 16-bit plane in place.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"
#include "road/filters/plane_filter_namespace.h"

namespace planefilter {

// With L the nine-tap Gaussian of the plane (guass9Filter with sigma[0] horizontal and
// sigma[1] vertical) and H = sat(img - L):
//   img := L + c H + core(t H),  t = max(0, a - c),
// where c H = round(H C / 256), C = trunc(256 c); t H = round(H T / 8), T = trunc(8 t);
// and core shrinks t H toward 0: positive values by Qp = trunc(t b + 0.49), negative ones
// by Qn = trunc(t b + 0.5), values within them becoming 0. Integer steps round to nearest
// with ties to even and saturate to int16 (as do C, T, Qp and Qn). With a <= c the extra
// term is 0; c = 1 then returns the input. Returns 1. Throws MemoryException, before the
// plane changes, when a work plane cannot be allocated.
int gaussSharpen16s(PlaneImage<int16_t>& img, const float sigma[2], float a, float b, float c);

}  // namespace planefilter

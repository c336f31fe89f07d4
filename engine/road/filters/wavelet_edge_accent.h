// Wavelet edge accent: strengthens coherent edges of one signed 16-bit plane in place.
// The plane is split into a Gaussian low-pass and a detail; the detail is filtered with
// the directional kernel bank; each direction d is weighted at each pixel by its energy
// M_d = |even_d| + |odd_d| raised to an accent exponent; and the interior (8 pixels in
// from every edge) becomes
//   low-pass + gain x (sum W_d E_d) x (1e-12 + sum M_d) / (1e-12 + sum W_d M_d),
//   W_d = (max(M_d - energyOffset, 1e-9) x weights[d])^p,
// rounded to nearest (ties to even) and saturated to int16, once for the rebuilt detail
// and once more when the low-pass is added. Strong edges come out stronger and crisper;
// weak detail in directions that do not dominate is reduced.
#pragma once
#include <cstdint>
#include <functional>

#include "foundation/plane_image.h"

// Arguments:
//   sigma           low-pass sigmas, [0] horizontal and [1] vertical; sigma[0] below 0.2
//                   switches the split off (the detail is then the plane itself)
//   medianSelector  1 .. 4: the median pre-filter of that selector runs on the plane
//                   first (its outer band keeps its values); any other value: none
//   energyOffset    subtracted from each directional energy before it becomes a weight
//   accent          exponent p of the weights: 1 -> 1/4, 2 -> 1/2, 3 -> 1, 4 -> 2,
//                   5 -> 4, 6 or more -> 1; 0 or less: nothing is done
//   weights         one weight per direction, not negative
//   directions      4 (7 x 7 kernels) or 8 (9 x 9 kernels)
//   gain            factor on the rebuilt detail
// Returns 0 with the plane untouched when either side is 16 or less, accent <= 0 or the
// direction count is neither 4 nor 8; else 1. Throws MemoryException (every work plane
// released) when a work plane cannot be allocated; the median may then already have
// run, the interior is not yet written. Deterministic: the result does not depend on the
// thread count.
int vdwledgeAccent_16s_C1IR(PlaneImage<int16_t>& plane, const float sigma[2], int medianSelector,
                            float energyOffset, int accent, const float* weights, int directions, float gain);
// The same with the caller's working memory (kept from call to call when its size
// fits). interiorRowsDone, when given, gets every band of interior rows
// [y0, y1) (within kDirectionalBorder of neither edge) once they are written, bands side
// by side; it is not called when the call returns 0.
struct DirectionalSplit;
using AccentRowsDone = std::function<void(int y0, int y1)>;
int vdwledgeAccent_16s_C1IR(PlaneImage<int16_t>& plane, const float sigma[2], int medianSelector,
                            float energyOffset, int accent, const float* weights, int directions, float gain,
                            DirectionalSplit* work, const AccentRowsDone& interiorRowsDone = {});
// The same without the median, into `out` (made the plane's size unless it has it; the
// plane stays as it is): out becomes what the in-place member makes of the plane, in one
// parallel loop; interiorRowsDone gets out's interior rows. Returns 0 with out untouched
// when the in-place member would do nothing.
int vdwledgeAccent_16s_C1R(const PlaneImage<int16_t>& plane, PlaneImage<int16_t>& out, const float sigma[2],
                           float energyOffset, int accent, const float* weights, int directions, float gain,
                           DirectionalSplit* work, const AccentRowsDone& interiorRowsDone = {});

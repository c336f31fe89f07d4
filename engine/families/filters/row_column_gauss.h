// Seventeen-tap separable Gaussians of float plane records, chosen by a selector (used by
// the log-Gabor filter bank).
#pragma once
#include "foundation/plane_image.h"
#include "road/filters/plane_filter_namespace.h"

namespace planefilter {

// Taps d = -8 .. 8 of the selector's kernel (selector 1 .. 5 = sigma 1, 2.5, 4, 2, 5), or
// null for any other selector. Selector 1 is the normal density (tails fixed at
// 6.07588e-09, 9.13e-12 and 1e-14 for |d| = 6, 7, 8); the others are normalised to sum 1.
const float* rowColumnKernel(int selector);

// dst's interior (the frame of eight pixels excluded) := src filtered along columns
// into scratch, then along rows into dst. dst's frame is not written. Another selector
// writes nothing. dst or scratch smaller than src is first reallocated.
void filterRowColumn32f(const PlaneImage<float>& src, PlaneImage<float>& dst, int selector,
                        PlaneImage<float>& scratch);

}  // namespace planefilter

// Toggle-contrast filter of the base library: every pixel moves to the nearer of its
// local maximum and local minimum. (The older filter library's 8-bit toggle on plane
// records is filters/morph_filter.h's toggleContrast8u.)
#pragma once
#include "core/img.h"

// The local extremes are `radius` (capped at 32) repeated 3 x 3 dilations and erosions
// of the image's region, each followed by replicating the second row and column into the
// outermost ones. Ties go to the maximum. Radius 0 or less: nothing. Returns 1.
// Throws the image codes of the work images.
int toggleContrast32f(GIMG<float>* img, int radius);

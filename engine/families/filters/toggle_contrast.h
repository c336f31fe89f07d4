// Toggle-contrast filter of the base library: every pixel moves to the nearer of its
// local maximum and local minimum. (The older filter library's 8-bit toggle on plane
// records, which compares with the mid-range instead, is families/filters/morph_filter.h's
// planefilter::toggleContrast8u.)
#pragma once
#include "foundation/img.h"

// The local extremes are `radius` (capped at 32) repeated 3 x 3 dilations and erosions
// of the image's region, each followed by replicating the second row and column into the
// outermost ones. Ties go to the maximum. Radius 0 or less: nothing. Returns 1.
// Throws the image codes of the work images.
int toggleContrast32f(GIMG<float>* img, int radius);
int toggleContrast8u(GIMG<unsigned char>* img, int radius);

// The building blocks, for float and 8-bit images.
// work := `steps` rounds of the 3 x 3 maximum (dilate) or minimum over the interior of
// the whole image, each followed by the frame replication above; the primitive's status
// goes to work.status.
template <class T>
void extremeSteps3x3(GIMG<T>& work, int steps, bool dilate);
// Every pixel of img's region takes lo where hi - img > img - lo, else hi (hi and lo
// are images of the region's size).
template <class T>
void toggleToNearer(GIMG<T>* img, const GIMG<T>& hi, const GIMG<T>& lo);

// Whole-plane statistics of float planes over their region of interest. Partial results
// are combined in a fixed order, so the results do not depend on the thread count.
#pragma once
#include "foundation/img.h"

// Arithmetic mean, accumulated in double; 0 for an empty region.
double planeMean32f(const GIMG<float>& plane);

// Smallest and largest value (NaN samples are passed over); both 0 for an empty region
// or one holding only NaN.
void planeMinMax32f(const GIMG<float>& plane, float* minValue, float* maxValue);

// Tapers that fade a plane to zero outside an inner rectangle (for frequency-domain
// filtering). Rows above and below the rectangle are scaled whole first, then the
// columns left and right of it in every row, so the corner blocks receive both factors.
// k counts the rows or columns away from the rectangle from 0.
#pragma once
#include "foundation/plane_image.h"

// Taper table entry k = 1 - ((k + 1) / 16)^2 to four decimals; entries past the 16th
// count as 0.
extern const float kTaperTable[16];

// Real plane: row k away is scaled by table[k] while k < n, else 0; column k away by
// table[k] while k <= n, else 0.
void taperOutsideRect32f(float* plane, int step, const IppiSize* size, const IppiRect* inner, int n);

// Complex plane: weight max(1 - (k + 1) x d, 0) for rows and columns alike, applied to
// both parts of each pixel.
void taperOutsideRectComplex32f(float* plane, int step, const IppiSize* size, const IppiRect* inner, float d);

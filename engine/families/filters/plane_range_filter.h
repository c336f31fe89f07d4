// Range snap of a float plane: every pixel becomes the local maximum or the local minimum
// of its (2 radius + 1)-square neighbourhood, whichever is nearer (the maximum on ties).
#pragma once
#include "foundation/img.h"

// Radius above 32 counts as 32; below 1 the plane is left unchanged. The extremes are
// built by radius passes of a 3 x 3 maximum (minimum) over the inside of the plane, the
// edge rows and columns copied from their inner neighbours after each pass. Returns 1.
int planeRangeFilter32f(GIMG<float>& plane, int radius);

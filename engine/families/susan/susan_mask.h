// Mask radius of the SUSAN smoothers: r = trunc(1.5 sigma) + 1, clamped to 1..6; for a
// list of sigmas the largest radius of the list, 0 for an empty list. The float SUSAN
// filters take their radius from here too.
#pragma once

int snMaskRadius(const float* sigmas, int count);

inline int snMaskRadius(float sigma) { return snMaskRadius(&sigma, 1); }

/*
 * Finds the one mask radius that serves every sigma in a list; sigma 2.0 gives trunc(3.0) + 1 = 4,
 * and 4.0 gives 7, cut to 6.
 */
#include "families/susan/susan_mask.h"

#include <algorithm>

int snMaskRadius(const float* sigmas, int count) {
  if (!sigmas || count <= 0) return 0;
  int radius = 1;
  for (int i = 0; i < count; ++i) {
    const int r = static_cast<int>(1.5 * static_cast<double>(sigmas[i])) + 1;
    radius = std::max(radius, std::clamp(r, 1, 6));
  }
  return radius;
}

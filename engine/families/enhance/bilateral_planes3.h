// CBilateralPlanes3: three float planes in 0 .. 1 smoothed to their edge-preserving
// bilateral base layers (CBilateral16u), each at its own strength.
#pragma once
#include "foundation/img.h"

class CBilateralPlanes3 {
 public:
  float planeSigma[3] = {0.0f, 0.0f, 0.0f};  // strength of CBilateral16u::run per plane

  // Each plane := its bilateral base at its planeSigma; the details are dropped. Returns
  // 0, or 2 with nothing changed when the three regions differ in size. Throws the image
  // codes and the grid codes.
  int proc(GIMG<float>* plane0, GIMG<float>* plane1, GIMG<float>* plane2) const;
};

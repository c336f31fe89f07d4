// Edge-preserving smoothing of three float planes to their bilateral base layers.
#include "families/enhance/bilateral_planes3.h"
#include "families/filters/bilateral_smoothing.h"

int CBilateralPlanes3::proc(GIMG<float>* plane0, GIMG<float>* plane1, GIMG<float>* plane2) const {
  const int w = plane0->roiWidth, h = plane0->roiHeight;
  if (plane1->roiWidth != w || plane1->roiHeight != h || plane2->roiWidth != w || plane2->roiHeight != h) return 2;
  if (w <= 0 || h <= 0) return 0;
  // One scratch plane serves all three runs, since the detail a run leaves in it is never read
  // here. It is allocated only after the size checks, so the early returns leave every plane
  // untouched.
  GIMG<float> detail(w, h);
  CBilateral16u split;
  GIMG<float>* const planes[3] = {plane0, plane1, plane2};
  for (int c = 0; c < 3; ++c) split.run(planes[c], &detail, planeSigma[c]);
  detail.release();
  return 0;
}

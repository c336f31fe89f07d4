#include "families/filters/gauss_split.h"

#include <algorithm>

#include "foundation/parallel.h"
#include "foundation/plane_copy.h"
#include "families/filters/plane_gauss_filter.h"
#include "road/filters/work_plane.h"
#include "prim/arith.h"

int guassLPFHPF(PlaneImage3<float>& image, PlaneImage3<float>& lowPass, float sigma) {
  if (!planefilter::holdsAtLeast(lowPass, image.size.width, image.size.height)) return 0;
  planefilter::guassFilter(image, lowPass, sigma);
  // One plane a chunk; small planes are not worth a team.
  const bool large = static_cast<long>(image.size.width) * image.size.height >= 4096;
  vl::parallelFor(3, 1, [&](long c0, long c1) {
    for (long c = c0; c < c1; ++c)
      prim::sub(image.data[c], image.step, lowPass.data[c], lowPass.step, image.data[c], image.step, image.size);
  }, large ? 3 : 1);
  return 1;
}

int guassLPFHPFSerial(PlaneImage3<float>& image, PlaneImage3<float>& lowPass, PlaneImage<float>& scratch,
                      float sigma) {
  if (!planefilter::holdsAtLeast(lowPass, image.size.width, image.size.height) ||
      !planefilter::holdsAtLeast(scratch, image.size.width, image.size.height))
    return 0;
  planefilter::guassFilter(image, lowPass, scratch, sigma);
  for (int c = 0; c < 3; ++c)
    prim::sub(image.data[c], image.step, lowPass.data[c], lowPass.step, image.data[c], image.step, image.size);
  return 1;
}

int guassLPFHPF_C1(PlaneImage<float>& image, PlaneImage<float>& lowPass, float sigma) {
  copyToSized(&image, &lowPass);
  planefilter::guassFilter(lowPass, sigma, sigma);
  prim::sub(image.data, image.step, lowPass.data, lowPass.step, image.data, image.step, image.size);
  return 1;
}

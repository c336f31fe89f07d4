// The morphology filter's area opening and iterated 3 x 3 dilation.
#include "families/filters/toggle_contrast.h"
#include "families/enhance/area_opening.h"
#include "families/enhance/morphology_filter.h"

int MorphologyFilter::areaOpen(GIMG<unsigned char>* image, int area) {
  // A component has at least one pixel, so an area of 1 or less could remove nothing.
  if (area < 2) return 1;
  areaOpenOrThrow(image, area);
  return 1;
}

int MorphologyFilter::dilate3x3(GIMG<unsigned char>* image, int iterations) {
  if (iterations < 1) return 1;
  GIMG<unsigned char> region(image->roiWidth, image->roiHeight, image->roiOrigin, image->step);
  extremeSteps3x3(region, iterations, true);
  // The steps run on a local header over the region of interest, so their status has to be carried
  // back to the caller's image.
  image->status = region.status;
  return 1;
}

int MorphologyFilter::toggleContrast(GIMG<unsigned char>* image, int iterations) {
  return toggleContrast8u(image, iterations);
}

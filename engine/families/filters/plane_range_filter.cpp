/*
 * Moves every pixel to whichever is nearer, the highest or the lowest value around it. Two copies
 * of the plane grow apart, one by repeated maxima and one by repeated minima, and the source is
 * overwritten only once both are finished.
 */
#include "families/filters/plane_range_filter.h"

#include <algorithm>
#include <cstring>

#include "prim/copy.h"
#include "prim/morphology.h"

namespace {

// Row 1 into row 0, the second-to-last row into the last, then the same for columns.
void copyEdges(GIMG<float>& p) {
  const int w = p.roiWidth, h = p.roiHeight;
  std::memcpy(p.roiRow(0), p.roiRow(1), sizeof(float) * w);
  std::memcpy(p.roiRow(h - 1), p.roiRow(h - 2), sizeof(float) * w);
  for (int y = 0; y < h; ++y) {
    float* r = p.roiRow(y);
    r[0] = r[1];
    r[w - 1] = r[w - 2];
  }
}

}  // namespace

int planeRangeFilter32f(GIMG<float>& plane, int radius) {
  radius = std::min(radius, 32);
  const int w = plane.roiWidth, h = plane.roiHeight;
  if (radius < 1 || w < 3 || h < 3) return 1;
  GIMG<float> hi(w, h), lo(w, h);
  prim::copy(plane.roiOrigin, plane.step, hi.roiOrigin, hi.step, plane.roiSize());
  prim::copy(plane.roiOrigin, plane.step, lo.roiOrigin, lo.step, plane.roiSize());
  const prim::Size inside{w - 2, h - 2};
  for (int pass = 0; pass < radius; ++pass) {
    // Each pass reaches one pixel further, so three passes give the extremes of a 7 x 7 square.
    prim::dilate3x3InPlace(hi.roiRow(1) + 1, hi.step, inside);
    prim::erode3x3InPlace(lo.roiRow(1) + 1, lo.step, inside);
    // The passes write only the inside, so without this the next pass would read stale edges.
    copyEdges(hi);
    copyEdges(lo);
  }
  for (int y = 0; y < h; ++y) {
    float* __restrict p = plane.roiRow(y);
    const float* __restrict a = hi.roiRow(y);
    const float* __restrict b = lo.roiRow(y);
    for (int x = 0; x < w; ++x) p[x] = (a[x] - p[x]) <= (p[x] - b[x]) ? a[x] : b[x];
  }
  hi.release();
  lo.release();
  return 1;
}

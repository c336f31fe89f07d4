// Alternating area filter: area openings and closings at a few geometrically growing
// thresholds, on float planes quantised to 8 bits (k / 255.5).
#include <algorithm>
#include <cmath>

#include "foundation/parallel.h"
#include "families/enhance/area_opening.h"
#include "families/enhance/byte_planes.h"
#include "families/enhance/morphology_filter.h"

namespace {

constexpr float kToByte = 255.5f;
constexpr float kFromByte = 0.0039138943f;  // 1 / 255.5

void filterPlane(const MorphologyFilter& m, GIMG<float>* plane, int area, float toggleAmount) {
  const int w = plane->roiWidth, h = plane->roiHeight;
  if (w <= 0 || h <= 0) return;
  GIMG<unsigned char> a(w, h), b(w, h);
  planeToBytes(plane, kToByte, a);
  if (toggleAmount > 0.01f) MorphologyFilter().toggleContrastFrac(&a, toggleAmount);
  float s = static_cast<float>(area / std::pow(m.ratio, m.levels - 1));
  for (int i = 0; i < m.levels && s > 1.0f; ++i) {
    const int lambda = static_cast<int>(std::min(s + 0.49, 2147483647.0));
    if (lambda > 1) areaOpenOrThrow(&a, lambda);
    invertBytes(a, b);
    if (lambda > 1) areaOpenOrThrow(&b, lambda);
    invertBytes(b, a);
    s = static_cast<float>(s * m.ratio);
  }
  bytesToPlane(a, kFromByte, plane);
  b.release();
  a.release();
}

}  // namespace

int MorphologyFilter::Simplify(GIMG<float>* const planes[3], int area, float toggleAmount) {
  // The planes side by side, each opening with a third of the threads.
  const int inner = std::max(1, vl::parallelThreads() / 3);
  vl::parallelTeams(3, 1, inner, [&](long, long c0, long c1) {
    for (long c = c0; c < c1; ++c) filterPlane(*this, planes[c], area, toggleAmount);
  });
  return 0;
}

int MorphologyFilter::alternatingAreaFilter(GIMG<float>* plane, int area) {
  filterPlane(*this, plane, area, 0.0f);
  return 0;
}

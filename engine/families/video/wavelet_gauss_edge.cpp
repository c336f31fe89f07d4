// Multi-scale wavelet edge filters: the four-scale directional scheme with the ring kept.
#include "families/video/wavelet_gauss_edge.h"

#include <algorithm>

#include "foundation/plane_copy.h"
#include "families/filters/four_scale_denoise.h"

namespace {

constexpr int kRing = 8;

// Counts such as 1 or 5 become 4, in line with the four thresholds held for a plane.
int effectiveScales(int n) { return n == 2 || n == 3 ? n : 4; }

// Puts back the 8-pixel ring of `plane` from `saved` (same size).
void restoreRing(const PlaneImage<int16_t>& saved, PlaneImage<int16_t>& plane) {
  // Rows within 8 of the top or bottom are copied whole, the others only in their first and last 8
  // samples, so w must be at least 8.
  const int w = plane.size.width, h = plane.size.height;
  for (int y = 0; y < h; ++y) {
    const int16_t* s = saved.row(y);
    int16_t* d = plane.row(y);
    if (y < kRing || y >= h - kRing) {
      std::copy(s, s + w, d);
    } else {
      std::copy(s, s + kRing, d);
      std::copy(s + w - kRing, s + w, d + w - kRing);
    }
  }
}

}  // namespace

int vdwledgeGauss_C1(PlaneImage<int16_t>& plane, int medianMask, const float* thresholds, const float* factors,
                     const float* limits, int directions, int scaleCount, float floor) {
  PlaneHolder<PlaneImage<int16_t>> saved;
  // The copy has to be taken before the call, since the filter overwrites the plane in place.
  copyToSized(&plane, saved.get());
  const int r = vdwldn4scale_16s_C1IR(plane, medianMask, thresholds, factors, limits, directions,
                                      effectiveScales(scaleCount), floor);
  // A result of 0 means the plane was refused and left as it was, so there is nothing to put back.
  if (r) restoreRing(*saved, plane);
  return r;
}

int vdwledgeGauss_P3(PlaneImage3<int16_t>& image, int medianMask, const float* thresholds, const float* factors,
                     const float* limits, int directions, int scaleCount, float floor) {
  const int n = effectiveScales(scaleCount);
  float t[12], m[12];
  // Regroups the thresholds from plane order to scale order: plane 1, scale 2 moves from
  // thresholds[6] to t[7]. A scale's factor is repeated for the three planes. Entries from 3 n on
  // stay unset, and the filter is given the same n.
  for (int k = 0; k < n; ++k)
    for (int c = 0; c < 3; ++c) {
      t[3 * k + c] = thresholds[4 * c + k];
      m[3 * k + c] = factors[k];
    }
  PlaneHolder<PlaneImage3<int16_t>> saved;
  copyToSized(&image, saved.get());
  const int r = vdwldn4scale_16s_P3IR(image, medianMask, t, m, limits, directions, n, floor);
  if (r)
    for (int c = 0; c < 3; ++c) {
      // restoreRing takes a non-const reference, so the plane needs a named variable here.
      PlaneImage<int16_t> p = image.plane(c);
      restoreRing(saved->plane(c), p);
    }
  return r;
}

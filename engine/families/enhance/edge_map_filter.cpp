// Edge maps of three float planes: Sobel gradient magnitude above a threshold, or the
// magnitude on Canny edges, of each plane quantised to 8 bits, with optional flattening
// by an area opening and closing, fragment removal and Gaussian thickening.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "foundation/errors.h"
#include "foundation/parallel.h"
#include "families/enhance/area_opening.h"
#include "families/enhance/byte_planes.h"
#include "families/enhance/morphology_filter.h"
#include "prim/arith.h"
#include "prim/copy.h"
#include "prim/edge_detect.h"
#include "prim/detail.h"

namespace {

struct EdgeMode {
  int mask;      // Sobel window
  int shift;     // magnitude scale 2^-shift
  float scale;   // Canny thresholds (threshold + 1) x scale and twice that
  bool canny;
};

EdgeMode edgeMode(int mode) {
  const bool small = mode == 1 || mode == 3;
  return {small ? 3 : 5, small ? 2 : 5, small ? 4.0f : 32.0f, mode >= 2};
}

struct Settings {
  EdgeMode mode;
  int threshold;
  float flattenArea, strength, fragmentArea, thickness;
};

using Bytes = GIMG<unsigned char>;
using Shorts = GIMG<short>;

// a := sat8(sat16(round((|gx| + |gy|) x k / 2^shift))); with `saturateSum` the sum is
// saturated to 16 bits before the scaling.
void magnitudeBytes(const Shorts& gx, const Shorts& gy, int k, int shift, bool saturateSum, Bytes& a) {
  for (int y = 0; y < a.height; ++y) {
    const int16_t* x0 = gx.row(y);
    const int16_t* y0 = gy.row(y);
    uint8_t* d = a.row(y);
    for (int x = 0; x < a.width; ++x) {
      const int32_t ax = std::min(32767, std::abs(static_cast<int32_t>(x0[x])));
      const int32_t ay = std::min(32767, std::abs(static_cast<int32_t>(y0[x])));
      int32_t sum = ax + ay;
      if (saturateSum) sum = std::min(sum, 32767);
      const int32_t v = prim::detail::shiftRoundHalfEven(sum * k, shift);
      d[x] = static_cast<uint8_t>(std::clamp(std::min(v, 32767), 0, 255));
    }
  }
}

void edgePlane(GIMG<float>* plane, const Settings& s) {
  const int w = plane->roiWidth, h = plane->roiHeight;
  if (w <= 0 || h <= 0) return;
  const prim::Size size{w, h};
  Bytes a(w, h), b(w, h);
  planeToBytes(plane, 255.0f, a);
  if (s.flattenArea > 1.0f) {
    const int lambda = static_cast<int>(std::min(s.flattenArea, 2.0e9f));
    if (lambda >= 2) areaOpenOrThrow(&a, lambda);
    invertBytes(a, b);
    if (lambda >= 2) areaOpenOrThrow(&b, lambda);
    invertBytes(b, a);
  }
  uint8_t* buffer = nullptr;
  if (s.mode.canny) {
    buffer = static_cast<uint8_t*>(prim::mallocVector(prim::cannyBufferSize(size) + 100));
    if (!buffer) throw static_cast<int>(kErrKernelAlloc);
  }
  struct BufferRelease {
    uint8_t* p;
    ~BufferRelease() { prim::freeVector(p); }
  } bufferRelease{buffer};
  Shorts gx(w, h), gy(w, h);
  plane->status = prim::sobel8u16s(a.base, a.step, gx.base, gx.step, gy.base, gy.step, size, s.mode.mask);
  if (!s.mode.canny) {
    magnitudeBytes(gx, gy, 1, s.mode.shift, false, a);
    int mx = 0;
    for (int y = 0; y < h; ++y) mx = std::max(mx, static_cast<int>(*std::max_element(a.row(y), a.row(y) + w)));
    const float top = static_cast<float>(mx);
    const float g = s.threshold < mx ? top / ((top + 1e-7f) - static_cast<float>(s.threshold)) : 0.0f;
    a.status = prim::subCSat(a.base, a.step, s.threshold, a.base, a.step, size);
    const int k = static_cast<int>(std::min(255.0f, s.strength * 32.0f * g));
    a.status = prim::mulCScaled(a.base, a.step, k, a.base, a.step, size, 5);
    const int fragments = static_cast<int>(std::min(s.fragmentArea, 2.0e9f));
    if (s.fragmentArea > 1.0f && fragments > 1) areaOpenOrThrow(&a, fragments);
  } else {
    const float low = (static_cast<float>(s.threshold) + 1.0f) * s.mode.scale;
    plane->status = prim::canny16s8u(gx.base, gx.step, gy.base, gy.step, b.base, b.step, size, low, 2.0f * low, buffer);
    const int k = static_cast<int>(std::min(255.0f, s.strength * 32.0f));
    magnitudeBytes(gx, gy, k, s.mode.shift + 5, true, a);
    // a := round(a x b / 256): the magnitude on edge pixels, 0 elsewhere.
    for (int y = 0; y < h; ++y) {
      uint8_t* p = a.row(y);
      const uint8_t* e = b.row(y);
      for (int x = 0; x < w; ++x)
        p[x] = static_cast<uint8_t>(prim::detail::shiftRoundHalfEven(static_cast<int32_t>(p[x]) * e[x], 8));
    }
  }
  if (s.thickness > 0.33f) {
    MorphologyFilter().gaussDilate(&a, &b, s.thickness);
    prim::copy(b.base, b.step, a.base, a.step, size);
  }
  bytesToPlane(a, 0.0039215689f, plane);
  gy.release();
  gx.release();
  b.release();
  a.release();
}

}  // namespace

int MorphologyFilter::Edge(GIMG<float>* const planes[3], int mode, int threshold, float flattenArea, float strength,
                           float fragmentArea, float thickness) {
  if (!(strength >= 0.001f)) return 0;
  const Settings s{edgeMode(mode), threshold, flattenArea, strength, fragmentArea, thickness};
  // The planes side by side, each opening with a third of the threads.
  const int inner = std::max(1, vl::parallelThreads() / 3);
  vl::parallelTeams(3, 1, inner, [&](long, long c0, long c1) {
    for (long c = c0; c < c1; ++c) edgePlane(planes[c], s);
  });
  return 0;
}

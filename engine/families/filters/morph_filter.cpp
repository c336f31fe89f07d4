/*
 * Builds closing and a contrast toggle from one windowed min/max step that runs on a plane's
 * interior, where the window fits entirely inside the source. The plain filters and the first half
 * of closing also copy the untouched frame, so their output plane is complete. Closing then feeds
 * that output through a second pass back into the source, while the toggle computes both extremes
 * before it rewrites any pixel.
 */
#include "families/filters/morph_filter.h"

#include "foundation/frame_copy.h"
#include "road/filters/work_plane.h"
#include "prim/morphology.h"

namespace planefilter {
namespace {

enum class Extreme { kMax, kMin };

// Can be zero or negative: a width of 10 with rx = 5 leaves 0, so callers test the result before
// filtering.
prim::Size interiorOf(prim::Size size, int rx, int ry) {
  return {size.width - 2 * rx, size.height - 2 * ry};
}

int extreme(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, prim::Size region, int rx,
            int ry, Extreme which) {
  if (rx < 0 || ry < 0) return prim::kSizeErr;
  const prim::Size window{2 * rx + 1, 2 * ry + 1};
  return which == Extreme::kMax ? prim::filterMax(src, srcStep, dst, dstStep, region, window, rx, ry)
                                : prim::filterMin(src, srcStep, dst, dstStep, region, window, rx, ry);
}

// b's frame := a's frame and b's interior := the extreme of a.
int frameAndExtreme(const PlaneImage<uint8_t>& a, PlaneImage<uint8_t>& b, int rx, int ry, Extreme which) {
  if (!a.data || prim::isEmpty(a.size)) return prim::kSizeErr;
  ensureAtLeast(b, a.size.width, a.size.height);
  copyFrame(a.data, a.step, b.data, b.step, a.size, rx, ry);
  const prim::Size inner = interiorOf(a.size, rx, ry);
  // By now b may have been reallocated and its frame written, so an error here does not mean b is
  // unchanged.
  if (prim::isEmpty(inner)) return prim::kSizeErr;
  // Both pointers start at the first interior pixel; the window reaches back rx columns and ry
  // rows, exactly to the plane's origin.
  return extreme(a.row(ry) + rx, a.step, b.row(ry) + rx, b.step, inner, rx, ry, which);
}

}  // namespace

int maxFilter8u(const PlaneImage<uint8_t>& a, PlaneImage<uint8_t>& b, int rx, int ry) {
  return frameAndExtreme(a, b, rx, ry, Extreme::kMax);
}

int minFilter8u(const PlaneImage<uint8_t>& a, PlaneImage<uint8_t>& b, int rx, int ry) {
  return frameAndExtreme(a, b, rx, ry, Extreme::kMin);
}

int closeFilter8u(PlaneImage<uint8_t>& a, PlaneImage<uint8_t>& b, int rx, int ry, int ox, int oy) {
  const prim::Size inner = interiorOf(a.size, rx, ry);
  // For a 10 x 10 plane with rx = ry = 1 the interior is 8 x 8, so ox and oy may be 0 to 2. An
  // empty interior can pass this test but is refused by the next step, before a is written.
  if (ox < 0 || oy < 0 || ox + inner.width > a.size.width || oy + inner.height > a.size.height)
    return prim::kSizeErr;
  const int status = frameAndExtreme(a, b, rx, ry, Extreme::kMax);
  if (status != prim::kOk) return status;
  // Near the interior's edge this window also covers b's frame, which holds a's original values
  // rather than maxima.
  return extreme(b.row(ry) + rx, b.step, a.row(oy) + ox, a.step, inner, rx, ry, Extreme::kMin);
}

int toggleContrast8u(PlaneImage<uint8_t>& a, int rx, int ry, PlaneImage<uint8_t>& lo,
                     PlaneImage<uint8_t>& hi, PlaneImage<uint8_t>& mask) {
  const prim::Size inner = interiorOf(a.size, rx, ry);
  if (!a.data || prim::isEmpty(inner) || rx < 0 || ry < 0) return 1;
  ensureAtLeast(lo, inner.width, inner.height);
  ensureAtLeast(hi, inner.width, inner.height);
  ensureAtLeast(mask, inner.width, inner.height);
  // Both extremes must be complete before the loop changes a, or later windows would see replaced
  // pixels.
  extreme(a.row(ry) + rx, a.step, lo.data, lo.step, inner, rx, ry, Extreme::kMin);
  extreme(a.row(ry) + rx, a.step, hi.data, hi.step, inner, rx, ry, Extreme::kMax);
  for (int y = 0; y < inner.height; ++y) {
    uint8_t* __restrict p = a.row(ry + y) + rx;
    const uint8_t* __restrict l = lo.row(y);
    const uint8_t* __restrict h = hi.row(y);
    uint8_t* __restrict m = mask.row(y);
    for (int x = 0; x < inner.width; ++x) {
      const int sum = l[x] + h[x];
      // A sum of 5 gives 2 and a sum of 7 gives 4; even sums are halved exactly.
      const int mid = (sum + ((sum >> 1) & 1)) >> 1;  // halves round to even
      // A pixel equal to mid takes the minimum, so a flat window keeps its value and gets mask
      // 255.
      const bool above = p[x] > mid;
      p[x] = above ? h[x] : l[x];
      m[x] = above ? 0 : 255;
    }
  }
  return 1;
}

}  // namespace planefilter

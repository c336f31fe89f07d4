/*
 * Runs median filters over image planes. The float path shifts and scales each plane in place,
 * converts it to 16 bits, filters the inner region into a second image and then undoes the
 * mapping, so the plane holds intermediate values while it is processed. Planes are handled
 * independently of each other, which lets them run in parallel.
 */
#include "families/filters/base_median_filter.h"

#include <algorithm>
#include <cmath>

#include "foundation/frame_copy.h"
#include "foundation/parallel.h"
#include "prim/arith.h"
#include "prim/convert.h"
#include "prim/copy.h"
#include "prim/median.h"

namespace {

void medianOfPlane(GIMG<float>& plane, int mode, float scale, float offset) {
  const int w = plane.roiWidth, h = plane.roiHeight;
  const prim::Size size{w, h};
  GIMG<short> a(w, h), b(w, h);
  float* p = plane.roiOrigin;
  prim::addC(p, plane.step, -offset, p, plane.step, size);
  prim::mulC(p, plane.step, scale, p, plane.step, size);
  prim::convert(p, plane.step, a.base, a.step, size);

  // The frame of r pixels keeps each window inside the plane: mode 3 gives r = 3, a 7 x 7 window
  // and a first centre at (3, 3).
  const int r = medianRadius(mode);
  const prim::Size inner{w - 2 * r, h - 2 * r};
  const short* src = prim::rowPtr(a.base, a.step, r) + r;
  short* dst = prim::rowPtr(b.base, b.step, r) + r;
  if (mode <= 2)
    b.status = prim::filterMedianCross(src, a.step, dst, b.step, inner, mode == 1 ? 3 : 5);
  else
    b.status = prim::filterMedian(src, a.step, dst, b.step, inner, prim::Size{2 * r + 1, 2 * r + 1}, r, r);
  // The median writes only the inner region of b, so its frame must come from a before b is
  // converted back.
  copyFrame<short>(a.base, a.step, b.base, b.step, size, r, r);

  prim::convert(b.base, b.step, p, plane.step, size);
  prim::mulC(p, plane.step, 1.0f / scale, p, plane.step, size);
  prim::addC(p, plane.step, offset, p, plane.step, size);
  a.release();
  b.release();
}

}  // namespace

int medianRadius(int mode) { return std::clamp(mode, 1, 5); }

int medianFilter(GIMG<float>** planes, int count, const int* modes, float maxValue,
                 float minValue) {
  // For a range of 0 to 1 the scale is 65435 and the offset 0.5, so the ends map to -32717.5 and
  // 32717.5, just inside 16 bits.
  const float scale = 65435.0f / (maxValue - minValue);
  const float offset = (maxValue + minValue) * 0.5f;
  if (!std::isfinite(scale) || scale == 0.0f || !std::isfinite(offset)) return 0;
  // One plane a chunk; the first failing plane's exception reaches the caller.
  vl::parallelFor(count, 1, [&](long k0, long k1) {
    for (long k = k0; k < k1; ++k)
      if (modes[k] > 0) medianOfPlane(*planes[k], modes[k], scale, offset);
  });
  return 1;
}

int medianCross16s(GIMG<short>* img, int mode) {
  if (mode <= 0) return 1;
  const int w = img->roiWidth, h = img->roiHeight, m = mode == 1 ? 1 : 2;
  GIMG<short> work(w, h);
  const prim::Size inner{w - 2 * m, h - 2 * m};
  short* origin = prim::rowPtr(img->roiOrigin, img->step, m) + m;
  short* workInner = prim::rowPtr(work.base, work.step, m) + m;
  work.status = prim::filterMedianCross<short>(origin, img->step, workInner, work.step, inner, 3);
  // The frame of work was never written, so only the inner region goes back.
  prim::copy(workInner, work.step, origin, img->step, inner);
  work.release();
  return 1;
}

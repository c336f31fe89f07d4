/*
 * Sharpens a 16-bit plane by splitting it into a Gaussian low-pass and the remaining detail, then
 * adding the detail back with a plain gain and a second, cored gain. The low-pass is finished for
 * the whole plane before the plane is overwritten, so each pixel then depends only on its own two
 * samples and the bands can run in any order.
 */
#include "families/filters/gauss_sharpen.h"

#include <algorithm>
#include <cmath>

#include "foundation/parallel.h"
#include "road/filters/gauss9_filter.h"
#include "prim/detail.h"

namespace planefilter {
namespace {

using prim::detail::saturateInt;
using prim::detail::shiftRoundHalfEven;

// A float or double taken as a 16-bit integer: truncated toward zero, saturated.
int32_t toInt16(double v) {
  if (!(v > -32768.0)) return -32768;  // NaN included
  if (v > 32767.0) return 32767;
  return static_cast<int32_t>(v);
}

}  // namespace

int gaussSharpen16s(PlaneImage<int16_t>& img, const float sigma[2], float a, float b, float c) {
  const float t = std::max(0.0f, a - c);
  const int w = img.size.width, h = img.size.height;
  PlaneHolder<PlaneImage<int16_t>> low;
  allocPlaneImage(low.get(), w, h);
  PlaneHolder<PlaneImage<int16_t>> scratch;
  allocPlaneImage(scratch.get(), w, h);
  // The Gaussian of the unchanged image, both passes of a band in one parallel loop.
  guass9Filter(img, *low, *scratch, sigma[0], sigma[1]);

  // The gains are fixed point with 8 and 3 fraction bits: c = 1.5 gives 384, and a detail of 10
  // becomes 3840 / 256 = 15.
  const int32_t gainC = toInt16(std::trunc(static_cast<double>(c * 256.0f)));
  const int32_t gainT = toInt16(std::trunc(static_cast<double>(8.0f * t)));
  const float tb = t * b;
  // The two offsets differ only near halves: tb = 2.5 gives qp = 2 but qn = 3.
  const int32_t qp = toInt16(std::trunc(static_cast<double>(tb) + 0.49));
  const int32_t qn = toInt16(std::trunc(static_cast<double>(tb) + 0.5));
  vl::parallelRows(h, w, 12.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      int16_t* __restrict p = img.row(y);
      const int16_t* __restrict l = low->row(y);
      for (int x = 0; x < w; ++x) {
        const int32_t high = saturateInt<int16_t>(p[x] - l[x]);
        const int32_t base = saturateInt<int16_t>(l[x] + saturateInt<int16_t>(shiftRoundHalfEven(high * gainC, 8)));
        const int32_t extra = saturateInt<int16_t>(shiftRoundHalfEven(high * gainT, 3));
        // With qp = 2 and qn = 3, an extra of 10 gives up = 8 and down = 0, while -10 gives 0 and
        // -7, so the sum is the shrunken value.
        const int32_t up = std::max<int32_t>(saturateInt<int16_t>(extra - qp), 0);
        const int32_t down = std::min<int32_t>(saturateInt<int16_t>(extra + qn), 0);
        p[x] = saturateInt<int16_t>(saturateInt<int16_t>(up + down) + base);
      }
    }
  });
  return 1;
}

}  // namespace planefilter

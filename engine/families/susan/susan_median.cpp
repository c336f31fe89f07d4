// 3 x 3 medians of the SUSAN smoothers' fall-back step, in bands of rows on the parallel
// helper: a compare-exchange network over nine row-shifted values per pixel, which the
// compiler vectorises.
#include <algorithm>
#include <cstdint>

#include "prim/detail.h"
#include "families/susan/susan_frame_taps.h"

namespace susan {
namespace {

template <class T>
inline void order(T& a, T& b) {
  const T lo = std::min(a, b), hi = std::max(a, b);
  a = lo;
  b = hi;
}

// Median of nine (19 compare-exchanges; the median ends in p4).
template <class T>
inline T median9(T p0, T p1, T p2, T p3, T p4, T p5, T p6, T p7, T p8) {
  order(p1, p2); order(p4, p5); order(p7, p8);
  order(p0, p1); order(p3, p4); order(p6, p7);
  order(p1, p2); order(p4, p5); order(p7, p8);
  order(p0, p3); order(p5, p8); order(p4, p7);
  order(p3, p6); order(p1, p4); order(p2, p5);
  order(p4, p7); order(p4, p2); order(p6, p4);
  order(p4, p2);
  return p4;
}

// One row of medians: out[i] = median of the 3 x 3 block centred on (i, 0) of the rows
// above, at and below `mid` (each read from index -1 to n).
template <class T, class Out, class Convert>
VL_SUSAN_CLONES void medianRow(const T* __restrict up, const T* __restrict mid, const T* __restrict down,
                               Out* __restrict out, int n, Convert convert) {
  for (int i = 0; i < n; ++i)
    out[i] = convert(median9(up[i - 1], up[i], up[i + 1], mid[i - 1], mid[i], mid[i + 1], down[i - 1], down[i],
                             down[i + 1]));
}

}  // namespace

void median3x3(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height) {
  forRows(height, width, 20.0, [&](int y) {
    medianRow(prim::rowPtr(src, srcStep, y - 1), prim::rowPtr(src, srcStep, y), prim::rowPtr(src, srcStep, y + 1),
              prim::rowPtr(dst, dstStep, y), width, [](uint8_t v) { return v; });
  });
}

namespace {
// The rounded median of one float plane through the int16 plane `fixed` of its size.
void roundedMedianThrough(PlaneImage<float>& plane, PlaneImage<int16_t>& fixed) {
  const int width = plane.size.width, height = plane.size.height;
  forRows(height, width, 2.0, [&](int y) {
    const float* in = plane.row(y);
    int16_t* out = fixed.row(y);
    for (int x = 0; x < width; ++x) out[x] = prim::detail::saturateFloat<int16_t>(in[x]);
  });
  forRows(height, width, 20.0, [&](int y) {
    const int16_t* q = fixed.row(y);
    float* out = plane.row(y);
    if (y == 0 || y == height - 1 || width < 3) {
      for (int x = 0; x < width; ++x) out[x] = q[x];
      return;
    }
    out[0] = q[0];
    out[width - 1] = q[width - 1];
    medianRow(fixed.row(y - 1) + 1, q + 1, fixed.row(y + 1) + 1, out + 1, width - 2,
              [](int16_t v) { return static_cast<float>(v); });
  });
}
}  // namespace

void roundedMedian3x3(PlaneImage<float>& plane) {
  if (!plane.data || plane.size.width <= 0 || plane.size.height <= 0) return;
  PlaneHolder<PlaneImage<int16_t>> fixed;
  allocPlaneImage(fixed.get(), plane.size.width, plane.size.height);
  roundedMedianThrough(plane, *fixed);
}

void roundedMedian3x3(PlaneImage3<float>& planes) {
  if (!planes.data[0] || planes.size.width <= 0 || planes.size.height <= 0) return;
  PlaneHolder<PlaneImage<int16_t>> fixed;  // one scratch, had before any plane changes
  allocPlaneImage(fixed.get(), planes.size.width, planes.size.height);
  for (int c = 0; c < 3; ++c) {
    PlaneImage<float> plane = planes.plane(c);
    roundedMedianThrough(plane, *fixed);
  }
}

}  // namespace susan

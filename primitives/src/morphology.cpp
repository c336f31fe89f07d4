// Flat rectangular max/min, computed separably (a column extreme over the mask height
// into a row buffer, then a row extreme over the mask width), which is exact for max and
// min. All inner loops run across x and vectorise.
#include "prim/morphology.h"

#include "dispatch.h"
#include "prim/detail.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace prim {
namespace {

constexpr long kParallelPixels = 1L << 16;

struct Max {
  template <class T> static T pick(T a, T b) { return a < b ? b : a; }
};
struct Min {
  template <class T> static T pick(T a, T b) { return b < a ? b : a; }
};

template <class Op, class T>
PRIM_DISPATCH void combineInto(T* __restrict acc, const T* __restrict row, int n) {
  for (int x = 0; x < n; ++x) acc[x] = Op::pick(acc[x], row[x]);
}

// out[x] = Op over in[x .. x + k - 1].
template <class Op, class T>
inline void slideRow(const T* __restrict in, T* __restrict out, int n, int k) {
  std::memcpy(out, in, sizeof(T) * static_cast<std::size_t>(n));
  for (int i = 1; i < k; ++i) combineInto<Op>(out, in + i, n);
}

template <class Op, class T>
Status extremeFilter(const T* src, int srcStep, T* dst, int dstStep, Size roi, Size mask,
                     int anchorX, int anchorY) {
  if (Status st = detail::check(roi, src, dst)) return st;
  if (isEmpty(mask)) return kSizeErr;
  const int span = roi.width + mask.width - 1;
  const long work = static_cast<long>(roi.width) * roi.height;
#pragma omp parallel if (work >= kParallelPixels)
  {
    std::vector<T> column(static_cast<std::size_t>(span));
#pragma omp for schedule(static)
    for (int y = 0; y < roi.height; ++y) {
      const T* first = rowPtr(src, srcStep, y - anchorY) - anchorX;
      std::memcpy(column.data(), first, sizeof(T) * static_cast<std::size_t>(span));
      for (int j = 1; j < mask.height; ++j)
        combineInto<Op>(column.data(), rowPtr(src, srcStep, y - anchorY + j) - anchorX, span);
      slideRow<Op>(column.data(), rowPtr(dst, dstStep, y), roi.width, mask.width);
    }
  }
  return kOk;
}

// 3 x 3 extreme in place: the row extremes of the original rows y - 1, y, y + 1 are
// kept in a ring of three buffers, each formed before its row is overwritten.
template <class Op, class T>
Status extreme3x3InPlace(T* img, int step, Size roi) {
  if (Status st = detail::check(roi, img)) return st;
  const std::size_t w = static_cast<std::size_t>(roi.width);
  std::vector<T> ring(3 * w);
  auto rowExtreme = [&](int y, T* out) {
    slideRow<Op>(rowPtr(img, step, y) - 1, out, roi.width, 3);
  };
  rowExtreme(-1, ring.data());
  rowExtreme(0, ring.data() + w);
  for (int y = 0; y < roi.height; ++y) {
    T* above = ring.data() + (static_cast<std::size_t>(y) % 3) * w;
    T* here = ring.data() + (static_cast<std::size_t>(y + 1) % 3) * w;
    T* below = ring.data() + (static_cast<std::size_t>(y + 2) % 3) * w;
    rowExtreme(y + 1, below);
    T* out = rowPtr(img, step, y);
    for (std::size_t x = 0; x < w; ++x) out[x] = Op::pick(Op::pick(above[x], here[x]), below[x]);
  }
  return kOk;
}

}  // namespace

template <class T>
Status filterMax(const T* src, int srcStep, T* dst, int dstStep, Size roi, Size mask,
                 int anchorX, int anchorY) {
  return extremeFilter<Max>(src, srcStep, dst, dstStep, roi, mask, anchorX, anchorY);
}
template <class T>
Status filterMin(const T* src, int srcStep, T* dst, int dstStep, Size roi, Size mask,
                 int anchorX, int anchorY) {
  return extremeFilter<Min>(src, srcStep, dst, dstStep, roi, mask, anchorX, anchorY);
}
template <class T>
Status dilate3x3InPlace(T* srcDst, int step, Size roi) {
  return extreme3x3InPlace<Max>(srcDst, step, roi);
}
template <class T>
Status erode3x3InPlace(T* srcDst, int step, Size roi) {
  return extreme3x3InPlace<Min>(srcDst, step, roi);
}

#define PRIM_MORPH_INSTANCES(T)                                              \
  template Status filterMax<T>(const T*, int, T*, int, Size, Size, int, int); \
  template Status filterMin<T>(const T*, int, T*, int, Size, Size, int, int); \
  template Status dilate3x3InPlace<T>(T*, int, Size);                        \
  template Status erode3x3InPlace<T>(T*, int, Size);
PRIM_MORPH_INSTANCES(uint8_t)
PRIM_MORPH_INSTANCES(int16_t)
PRIM_MORPH_INSTANCES(float)
#undef PRIM_MORPH_INSTANCES

}  // namespace prim

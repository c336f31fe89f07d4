/*
 * Resizes 8-bit images bilinearly in fixed point. Index and weight tables are built once per axis
 * and then shared read-only by the threads; each output row blends two source rows horizontally
 * into 32-bit buffers, then blends those vertically and rounds once.
 */
#include <cmath>
#include <vector>

#include "prim/detail.h"
#include "prim/resize.h"

namespace prim {
namespace {

constexpr int kWeightBits = kBilinearWeightBits;
constexpr int kOne = 1 << kWeightBits;

}  // namespace

std::vector<BilinearTap> bilinearTaps(int dstLen, int srcLen, double factor) {
  std::vector<BilinearTap> t(dstLen);
  for (int d = 0; d < dstLen; ++d) {
    // Pixel centres are aligned: with factor 2, d = 1 maps to 0.25, while d = 0 maps to -0.25 and
    // is clamped to 0.
    double s = (d + 0.5) / factor - 0.5;
    if (s < 0) s = 0;
    if (s > srcLen - 1) s = srcLen - 1;
    const int i0 = static_cast<int>(s);
    // On the last sample both indices coincide, so no read passes the end.
    const int i1 = i0 + 1 < srcLen ? i0 + 1 : i0;
    t[d] = {i0, i1, static_cast<int>(std::lround((s - i0) * kOne))};
  }
  return t;
}

Status resizeBilinear8u(const uint8_t* src, int srcStep, Size srcSize, uint8_t* dst, int dstStep, Size dstSize,
                        double fx, double fy) {
  if (isEmpty(srcSize) || isEmpty(dstSize) || !(fx > 0) || !(fy > 0)) return kSizeErr;
  if (!src || !dst) return kNullPtrErr;
  const std::vector<BilinearTap> tx = bilinearTaps(dstSize.width, srcSize.width, fx);
  const std::vector<BilinearTap> ty = bilinearTaps(dstSize.height, srcSize.height, fy);
  const int w = dstSize.width;
#pragma omp parallel if (int64_t(dstSize.width) * dstSize.height > 32768)
  {
    std::vector<int32_t> top(w), bottom(w);
#pragma omp for schedule(static)
    for (int y = 0; y < dstSize.height; ++y) {
      const BilinearTap vy = ty[y];
      const uint8_t* __restrict r0 = rowPtr(src, srcStep, vy.i0);
      const uint8_t* __restrict r1 = rowPtr(src, srcStep, vy.i1);
      int32_t* __restrict a = top.data();
      int32_t* __restrict b = bottom.data();
      for (int x = 0; x < w; ++x) {
        const BilinearTap t = tx[x];
        a[x] = r0[t.i0] * (kOne - t.w) + r0[t.i1] * t.w;
        b[x] = r1[t.i0] * (kOne - t.w) + r1[t.i1] * t.w;
      }
      uint8_t* __restrict d = rowPtr(dst, dstStep, y);
      for (int x = 0; x < w; ++x) {
        // Both weight pairs sum to kOne, so v carries 2 * kWeightBits fraction bits; 255 << (2 *
        // kWeightBits) must fit in int32_t.
        const int32_t v = a[x] * (kOne - vy.w) + b[x] * vy.w;
        d[x] = detail::saturateInt<uint8_t>(detail::shiftRoundHalfEven(v, 2 * kWeightBits));
      }
    }
  }
  return kOk;
}

}  // namespace prim

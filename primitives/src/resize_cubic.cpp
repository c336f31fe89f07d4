/*
 * Resizes float images with a four-tap cubic in each direction. Tap tables are computed once per
 * axis; each output row first combines four source rows over the full source width into a
 * per-thread buffer, then samples that buffer horizontally. Results are not clamped, so they can
 * overshoot the source range near edges.
 */
#include <cmath>
#include <vector>

#include "prim/detail.h"
#include "prim/resize.h"

namespace prim {
namespace {

// The four source indices (clamped to the plane) and weights of one destination index.
struct CubicTap {
  // i[k] pairs with w[k]; near an edge the same index may occur several times, which repeats the
  // border sample.
  int i[4];
  float w[4];
};

// Cubic convolution kernel with parameter -0.5: 1 at distance 0, and 0 at distances 1, 2 and
// beyond.
float keys(double t) {
  t = std::fabs(t);
  if (t <= 1.0) return static_cast<float>((1.5 * t - 2.5) * t * t + 1.0);
  if (t < 2.0) return static_cast<float>(((-0.5 * t + 2.5) * t - 4.0) * t + 2.0);
  return 0.0f;
}

std::vector<CubicTap> cubicTaps(int dstLen, int srcLen, double factor) {
  std::vector<CubicTap> taps(dstLen);
  for (int d = 0; d < dstLen; ++d) {
    double s = (d + 0.5) / factor - 0.5;
    if (s < 0) s = 0;
    if (s > srcLen - 1) s = srcLen - 1;
    const int base = static_cast<int>(std::floor(s));
    const double t = s - base;
    for (int k = 0; k < 4; ++k) {
      const int i = base - 1 + k;
      taps[d].i[k] = i < 0 ? 0 : (i > srcLen - 1 ? srcLen - 1 : i);
      // Tap k lies at base + k - 1. For t = 0.5 the weights are -0.0625, 0.5625, 0.5625, -0.0625,
      // which sum to 1; for t = 0 only tap 1 counts.
      taps[d].w[k] = keys(t - (k - 1));
    }
  }
  return taps;
}

}  // namespace

Status resizeCubic32f(const float* src, int srcStep, Size srcSize, float* dst, int dstStep, Size dstSize,
                      double fx, double fy) {
  if (isEmpty(srcSize) || isEmpty(dstSize) || !(fx > 0) || !(fy > 0)) return kSizeErr;
  if (!src || !dst) return kNullPtrErr;
  const std::vector<CubicTap> tx = cubicTaps(dstSize.width, srcSize.width, fx);
  const std::vector<CubicTap> ty = cubicTaps(dstSize.height, srcSize.height, fy);
  const int sw = srcSize.width, w = dstSize.width;
#pragma omp parallel if (int64_t(dstSize.width) * dstSize.height > 32768)
  {
    std::vector<float> column(sw);
#pragma omp for schedule(static)
    for (int y = 0; y < dstSize.height; ++y) {
      const CubicTap& v = ty[y];
      const float* __restrict r0 = rowPtr(src, srcStep, v.i[0]);
      const float* __restrict r1 = rowPtr(src, srcStep, v.i[1]);
      const float* __restrict r2 = rowPtr(src, srcStep, v.i[2]);
      const float* __restrict r3 = rowPtr(src, srcStep, v.i[3]);
      float* __restrict c = column.data();
      for (int x = 0; x < sw; ++x) c[x] = v.w[0] * r0[x] + v.w[1] * r1[x] + v.w[2] * r2[x] + v.w[3] * r3[x];
      float* __restrict d = rowPtr(dst, dstStep, y);
      for (int x = 0; x < w; ++x) {
        const CubicTap& h = tx[x];
        d[x] = h.w[0] * c[h.i[0]] + h.w[1] * c[h.i[1]] + h.w[2] * c[h.i[2]] + h.w[3] * c[h.i[3]];
      }
    }
  }
  return kOk;
}

}  // namespace prim

// The row kernels of the Lucy-Richardson deconvolution, compiled for AVX-512, AVX2 and the
// baseline (the same operations in the same order every way: no contraction).
#include <algorithm>
#include <cmath>

#include "dispatch.h"
#include "prim/deconv_lr.h"

namespace prim {
namespace lrdetail {

PRIM_DISPATCH void blurRow(const float* in, std::ptrdiff_t stride, int w, int h, int y, const float* k, int n,
                           float* __restrict line, float* __restrict out, int firstRow) {
  const int half = n / 2;
  float* __restrict mid = line + half;
  auto rowAt = [&](int r) { return in + static_cast<std::ptrdiff_t>(std::clamp(r, 0, h - 1) - firstRow) * stride; };
  const float* r0 = rowAt(y - half);
  for (int x = 0; x < w; ++x) mid[x] = k[0] * r0[x];
  for (int j = 1; j < n; ++j) {
    const float* __restrict rj = rowAt(y + j - half);
    const float kj = k[j];
    for (int x = 0; x < w; ++x) mid[x] += kj * rj[x];
  }
  for (int i = 0; i < half; ++i) {
    line[i] = mid[0];
    mid[w + i] = mid[w - 1];
  }
  for (int x = 0; x < w; ++x) out[x] = k[0] * line[x];
  for (int i = 1; i < n; ++i) {
    const float ki = k[i];
    const float* __restrict li = line + i;
    for (int x = 0; x < w; ++x) out[x] += ki * li[x];
  }
}

PRIM_DISPATCH void ratioRow(float* __restrict r, const float* __restrict f, int w, float thr) {
  for (int x = 0; x < w; ++x) r[x] = std::fabs(r[x]) > thr ? f[x] / r[x] : 0.0f;
}

PRIM_DISPATCH void productRow(float* __restrict out, const float* __restrict u, const float* __restrict c, int w) {
  for (int x = 0; x < w; ++x) out[x] = u[x] * c[x];
}

}  // namespace lrdetail
}  // namespace prim

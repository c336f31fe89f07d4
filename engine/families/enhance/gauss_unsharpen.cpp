// Seven-tap Gaussian unsharp mask of a float plane, edges replicated.
#include "families/enhance/gauss_unsharpen.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/parallel.h"

void Unsharpen::kernel(float radius, float taps[7]) {
  // The small term keeps the division defined at radius 0, where the centre weight is 1 and the
  // others vanish, so the kernel becomes the identity.
  const double v = 2.0 * static_cast<double>(radius) * radius + 1e-8;
  double sum = 0.0;
  double w[7];
  for (int d = -3; d <= 3; ++d) sum += w[d + 3] = std::exp(-static_cast<double>(d * d) / v);
  for (int i = 0; i < 7; ++i) taps[i] = static_cast<float>(w[i] / sum);
}

int Unsharpen::proc(GIMG<float>* plane) const {
  // Written as a negated condition so that a NaN amount or radius also returns with the plane
  // untouched.
  if (!(std::fabs(static_cast<double>(amount) - 1.0) > 0.001 && radius > 0.4f)) return 0;
  const int w = plane->roiWidth, h = plane->roiHeight;
  if (w <= 0 || h <= 0) return 0;
  float k[7];
  kernel(radius, k);

  // Row pass into `rows`, then the column pass and the mask in one sweep over the plane:
  // a band reads only `rows`, and writes only its own rows of the plane.
  GIMG<float> rows(w, h);
  vl::parallelRows(h, w, 8.0, [&](long y0, long y1) {
    // Three extra samples on each side let p[x] to p[x + 6] centre on source column x without edge
    // tests, even when w is 1. Each band owns its buffer.
    std::vector<float> padded(static_cast<std::size_t>(w) + 6);
    for (long y = y0; y < y1; ++y) {
      const float* src = plane->roiRow(static_cast<int>(y));
      std::copy(src, src + w, padded.begin() + 3);
      for (int i = 0; i < 3; ++i) {
        padded[static_cast<std::size_t>(i)] = src[0];
        padded[static_cast<std::size_t>(w) + 3 + static_cast<std::size_t>(i)] = src[w - 1];
      }
      const float* __restrict p = padded.data();
      float* __restrict out = rows.row(static_cast<int>(y));
      for (int x = 0; x < w; ++x)
        out[x] = k[0] * p[x] + k[1] * p[x + 1] + k[2] * p[x + 2] + k[3] * p[x + 3] + k[4] * p[x + 4] +
                 k[5] * p[x + 5] + k[6] * p[x + 6];
    }
  });
  const float a = amount;
  vl::parallelRows(h, w, 10.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const float* r[7];
      // Clamping repeats the edge rows: y = 0 reads rows 0, 0, 0, 0, 1, 2, 3.
      for (int t = 0; t < 7; ++t) r[t] = rows.row(std::clamp(static_cast<int>(y) + t - 3, 0, h - 1));
      float* __restrict p = plane->roiRow(static_cast<int>(y));
      for (int x = 0; x < w; ++x) {
        const float blur = k[0] * r[0][x] + k[1] * r[1][x] + k[2] * r[2][x] + k[3] * r[3][x] + k[4] * r[4][x] +
                           k[5] * r[5][x] + k[6] * r[6][x];
        // With blur 0.5 and a sample of 0.6, amount 1.5 gives 0.65 and 0.5 gives 0.55. The result
        // is not clamped, so sharpening can overshoot the input range.
        p[x] = blur + (p[x] - blur) * a;
      }
    }
  });
  rows.release();
  return 0;
}

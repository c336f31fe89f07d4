/*
 * Blurs a float image with two one-dimensional convolutions through one work image: the columns go
 * from the image into t, the rows from t back into the image. As t holds every sample between the
 * passes, a skipped pass is just a plain copy. Samples within half a kernel of an edge are copied
 * instead of filtered, which keeps the kernels inside the image.
 */
#include "families/filters/gauss_blur.h"

#include <algorithm>
#include <cstring>

#include "foundation/gauss_kernel.h"
#include "foundation/parallel.h"
#include "prim/linear_filter.h"

namespace {

constexpr int kMaxTaps = 17;

// trunc(4 sigma), limited first so that huge sigmas cannot overflow.
int fourSigma(float sigma) { return static_cast<int>(std::min(4.0f * sigma, 64.0f)); }
// Both limits are odd, so an odd count stays odd and the kernel keeps a centre tap; the upper one
// also bounds the kernel array in guassFilter.
int clampTaps(int n) { return std::clamp(n, 5, kMaxTaps); }

// Copies rows [y0, y1) of `width` floats.
void copyRows(const float* src, int srcStep, float* dst, int dstStep, int width, int y0, int y1) {
  for (int y = y0; y < y1; ++y)
    std::memcpy(prim::rowPtr(dst, dstStep, y), prim::rowPtr(src, srcStep, y), width * sizeof(float));
}

}  // namespace

int guassTapsX(float sigmaX) { return clampTaps(fourSigma(sigmaX) | 1); }
// The two directions differ for the same sigma: 1.5 gives 6, hence 7 taps across and 9 down.
int guassTapsY(float sigmaY) { return clampTaps((fourSigma(sigmaY) & ~1) + 3); }

int guassFilter(GIMG<float>* image, float sigmaX, float sigmaY) {
  // The threshold is the float 0.4, so a sigma given as 0.4f counts as at most 0.4.
  const bool vertical = sigmaY > 0.4f;
  const bool horizontal = sigmaX > 0.4f;
  if (!vertical && !horizontal) return 0;

  const int w = image->roiWidth;
  const int h = image->roiHeight;
  float* img = image->roiOrigin;
  const int step = image->step;
  GIMG<float> t(w, h);
  float kernel[kMaxTaps];
  int frame = 0;

  if (vertical) {
    const int n = guassTapsY(sigmaY);
    const int half = n / 2;
    computeGaussFilter(kernel, n, sigmaY);
    // On a short image the two frames meet and still cover each row once: h = 10 with 17 taps
    // gives y0 = y1 = 8, so rows 0..7 and 8..9 are copied and none is filtered.
    const int y0 = std::min(half, h);
    const int y1 = std::max(y0, h - half);
    // Bands of rows small enough for the filter to run each on one thread of the
    // engine's parallel helper.
    if (y1 > y0)
      vl::parallelRows(y1 - y0, w, 2.0 * n, [&](long b0, long b1) {
        const int r0 = y0 + static_cast<int>(b0);
        prim::filterColumn32f(prim::rowPtr(img, step, r0), step, t.row(r0), t.step, {w, static_cast<int>(b1 - b0)},
                              kernel, n, half);
      });
    copyRows(img, step, t.base, t.step, w, 0, y0);
    copyRows(img, step, t.base, t.step, w, y1, h);
    frame = half;
  } else {
    // The row pass reads t, so t must be filled even when no column pass runs.
    copyRows(img, step, t.base, t.step, w, 0, h);
  }

  if (horizontal) {
    const int n = guassTapsX(sigmaX);
    const int half = n / 2;
    computeGaussFilter(kernel, n, sigmaX);
    const int x0 = std::min(half, w);
    const int x1 = std::max(x0, w - half);
    if (x1 > x0)
      vl::parallelRows(h, x1 - x0, 2.0 * n, [&](long b0, long b1) {
        const int r0 = static_cast<int>(b0);
        prim::filterRow32f(t.row(r0) + x0, t.step, prim::rowPtr(img, step, r0) + x0, step,
                           {x1 - x0, static_cast<int>(b1 - b0)}, kernel, n, half);
      });
    for (int y = 0; y < h; ++y) {
      const float* s = t.row(y);
      float* d = prim::rowPtr(img, step, y);
      std::copy(s, s + x0, d);
      std::copy(s + x1, s + w, d + x1);
    }
    frame = std::max(frame, half);
  } else {
    copyRows(t.base, t.step, img, step, w, 0, h);
  }

  t.release();
  return frame;
}

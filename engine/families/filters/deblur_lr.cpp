/*
 * Deconvolves a float plane against a Gaussian. Setup builds the kernel and settles iterations,
 * threshold and sigma; proc runs the deconvolution and then puts back the source's border. proc
 * derives its one-dimensional taps afresh from sigma and kernelSize, and tests the held kernel
 * only to see that one was built.
 */
#include "families/filters/deblur_lr.h"

#include <cmath>

#include "foundation/borders.h"
#include "foundation/errors.h"
#include "foundation/parallel.h"
#include "prim/core.h"
#include "prim/deconv_lr.h"

namespace {

// Compares in double, which decides the limits: 0.6f widens to slightly above 0.6 and gets 5,
// while 0.9f widens to slightly below 0.9 and also gets 5.
int kernelSizeFor(float sigma) {
  const double s = sigma;
  return s < 0.6 ? 3 : s < 0.9 ? 5 : s < 1.4 ? 7 : 9;
}

// The one-dimensional Gaussian of the kernel, normalised to sum 1.
void gaussTaps(float sigma, int size, float* g) {
  const int half = size / 2;
  const float twoSigma2 = 2.0f * sigma * sigma;
  float sum = 0.0f;
  for (int i = 0; i < size; ++i) {
    const float d = static_cast<float>(i - half);
    g[i] = std::exp(-(d * d) / twoSigma2);
    sum += g[i];
  }
  for (int i = 0; i < size; ++i) g[i] /= sum;
}

}  // namespace

int DeblurLR::borderForSigma(float sigma) {
  return sigma < 0.65f ? 4 : sigma < 1.0f ? 5 : sigma < 1.5f ? 6 : 8;
}

int DeblurLR::iterationsForSigma(float s) {
  const double d = s;
  iterations = d < 0.6 ? 5 : d < 0.9 ? 10 : d < 1.4 ? 15 : 20;
  return iterations;
}

void DeblurLR::calGaussKernal(float s) {
  release();
  const int size = kernelSizeFor(s);
  // g[r] g[c] / sum over all entries, which is the outer product of the normalised g.
  float g[9];
  const int half = size / 2;
  const float twoSigma2 = 2.0f * s * s;
  for (int i = 0; i < size; ++i) {
    const float d = static_cast<float>(i - half);
    g[i] = std::exp(-(d * d) / twoSigma2);
  }
  float* k = static_cast<float*>(prim::mallocVector(sizeof(float) * size * size));
  if (!k) throw static_cast<int>(kErrKernelAlloc);
  float sum = 0.0f;
  for (int r = 0; r < size; ++r)
    for (int c = 0; c < size; ++c) sum += k[r * size + c] = g[r] * g[c];
  for (int i = 0; i < size * size; ++i) k[i] /= sum;
  // Set only once the allocation has succeeded: after a throw no kernel is held, and proc returns
  // 4.
  kernel = k;
  kernelSize = size;
}

int DeblurLR::Setup(int iters, float s, float thresh) {
  // The negated test also catches NaN. It must precede calGaussKernal, which begins by releasing
  // the kernel already held.
  if (!(static_cast<double>(s) > 0.01)) return 4;
  calGaussKernal(s);
  if (iters > 0)
    iterations = iters;
  else
    iterationsForSigma(s);
  if (thresh >= 0.0f) threshold = thresh;
  sigma = s;
  return 0;
}

int DeblurLR::proc(const GIMG<float>* src, GIMG<float>* dst) {
  if (!kernel) return 4;
  const int w = src->roiWidth, h = src->roiHeight;
  // Returns before the release, so the kernel survives and proc can be called again with a larger
  // dst.
  if (dst->roiWidth < w || dst->roiHeight < h) return 2;
  if (w > 0 && h > 0) {
    float taps[9];
    gaussTaps(sigma, kernelSize, taps);
    // The size covers the region plus half a kernel on each side: width 100 with side 5 gives 104.
    if (prim::deconvLRInitAlloc32f(taps, kernelSize, {w + kernelSize - 1, h + kernelSize - 1}, threshold, &state) !=
        prim::kOk)
      throw static_cast<int>(kErrKernelAlloc);
    prim::deconvLR32f(src->roiOrigin, src->step, dst->roiOrigin, dst->step, {w, h}, iterations, state,
                      [](long count, auto&& body) {
                        vl::parallelFor(count, 1, [&](long c0, long c1) {
                          for (long c = c0; c < c1; ++c) body(c);
                        });
                      });
    const int b = borderForSigma(sigma);
    // The two regions of interest as whole images of src's size.
    const GIMG<float> in(w, h, const_cast<float*>(src->roiOrigin), src->step);
    GIMG<float> out(w, h, dst->roiOrigin, dst->step);
    copyBorderBands32f(&in, &out, b, b, b, b);
  }
  // Reached for an empty region too, so that call also uses up the kernel.
  release();
  return 0;
}

void DeblurLR::release() {
  prim::deconvLRFree32f(state);
  state = nullptr;
  prim::freeVector(kernel);
  kernel = nullptr;
  kernelSize = 0;
}

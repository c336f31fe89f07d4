/*
 * Builds one float kernel in setup and hands it to sepFilter32f in apply as both the row and the
 * column taps. A successful setup has to come first: while kernel is null, apply writes nothing
 * and still returns 0.
 */
#include "road/filters/gauss_filter.h"

#include <algorithm>

#include "foundation/errors.h"
#include "foundation/gauss_kernel.h"
#include "foundation/sep_filter.h"

CGaussFilter::~CGaussFilter() { prim::freeVector(kernel); }

int32_t CGaussFilter::setup(int32_t n, float sigma) {
  if (n < 3 || n > 512) return 4;
  // Freed only after the range check, so a rejected length leaves the previous kernel usable.
  prim::freeVector(kernel);
  kernel = static_cast<float*>(prim::mallocVector((static_cast<std::size_t>(n) + 10) * sizeof(float)));
  if (!kernel) throw static_cast<int>(kErrGaussKernelAlloc);
  length = n;
  computeGaussFilter(kernel, n, sigma);
  return 0;
}

int32_t CGaussFilter::apply(const GIMG<float>* src, GIMG<float>* dst) const {
  if (!kernel) return 0;
  const prim::Size roi{std::min(src->roiWidth, dst->roiWidth), std::min(src->roiHeight, dst->roiHeight)};
  sepFilter32f(src->roiOrigin, src->step, dst->roiOrigin, dst->step, roi, kernel, length, kernel, length,
               2, 0.0f);
  return 0;
}

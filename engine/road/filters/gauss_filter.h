// CGaussFilter: one normalised float Gaussian kernel applied as a separable blur
// (mirrored borders) to float images.
#pragma once
#include <cstdint>

#include "foundation/img.h"

class CGaussFilter {
 public:
  int32_t length = 0;       // 0 until the first successful set-up
  float* kernel = nullptr;  // length taps (room for length + 10), owned

  CGaussFilter() = default;
  CGaussFilter(const CGaussFilter&) = delete;
  CGaussFilter& operator=(const CGaussFilter&) = delete;
  ~CGaussFilter();

  // Builds the kernel of `length` taps (3..512) and `sigma`: 0, or 4 for a length out
  // of range (the previous kernel stays). Throws kErrGaussKernelAlloc when the kernel cannot be
  // allocated; the object then has no kernel.
  int32_t setup(int32_t length, float sigma);

  // dst := src blurred along rows and columns over src's region of interest (clipped to
  // dst's), borders mirrored with the edge repeated. Always 0; before a successful
  // set-up nothing is written.
  int32_t apply(const GIMG<float>* src, GIMG<float>* dst) const;
};

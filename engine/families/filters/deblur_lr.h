// DeblurLR: sharpens a float plane assumed blurred by a small Gaussian, by
// Lucy-Richardson deconvolution with a Gaussian kernel chosen by sigma, keeping the
// source in a border band whose width grows with the blur.
//
// Use: construct; Setup; proc (which consumes the kernel); Setup again for another proc.
//
// By sigma (the float widened to double, compared with the double constants):
//   kernel side   3 below 0.6, 5 below 0.9, 7 below 1.4, else 9;
//   iterations    5 below 0.6, 10 below 0.9, 15 below 1.4, else 20 (when none is given);
//   border band   4 below 0.65, 5 below 1.0, 6 below 1.5, else 8 (float compares).
#pragma once
#include <cstdint>

#include "foundation/img.h"

namespace prim {
struct DeconvLRState32f;
}

class DeblurLR {
 public:
  float* kernel = nullptr;                  // kernelSize x kernelSize, row-major, sums to 1
  prim::DeconvLRState32f* state = nullptr;  // deconvolution state while proc runs
  int32_t kernelSize = 0;                   // 3, 5, 7 or 9; 0 when no kernel is held
  int32_t iterations = 20;
  float threshold = 1e-4f;  // denominators and outputs of magnitude not above it count as 0
  float sigma = 0.0f;       // of the last successful Setup

  DeblurLR() = default;
  DeblurLR(const DeblurLR&) = delete;
  DeblurLR& operator=(const DeblurLR&) = delete;
  ~DeblurLR() { release(); }

  // Builds the kernel for sigma, stores iterations (<= 0: the count by sigma) and
  // threshold (negative: the stored one is kept). 4 when sigma is not above 0.01 (or
  // not a number), nothing changed; else 0. A kernel already held is released first.
  // Throws kErrKernelAlloc when the kernel cannot be allocated.
  int Setup(int iterations, float sigma, float threshold);

  // dst := src deconvolved (over src's region of interest, written at dst's), then the
  // border band of src copied into dst; releases the kernel. 0 when done; 4 when no
  // kernel is held and 2 when dst is smaller than src (dst untouched either way).
  // Throws kErrKernelAlloc when the deconvolution's work memory cannot be had.
  int proc(const GIMG<float>* src, GIMG<float>* dst);

  // The kernel-building part of Setup: kernelSize and kernel for sigma.
  void calGaussKernal(float sigma);
  // Sets iterations by the sigma rule and returns it.
  int iterationsForSigma(float sigma);
  // Border band width proc keeps for a sigma.
  static int borderForSigma(float sigma);
  // Frees the state and the kernel; kernelSize becomes 0. Safe to repeat.
  void release();
};

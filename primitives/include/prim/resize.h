// Bilinear resize of 8-bit planes.
#pragma once
#include <vector>

#include "prim/core.h"

namespace prim {

// One output position of the bilinear resize: value = src[i0] x (one - w) + src[i1] x w,
// with one = 1 << kBilinearWeightBits.
constexpr int kBilinearWeightBits = 11;
struct BilinearTap {
  int i0, i1, w;
};
// The taps of dstLen positions over srcLen source samples at factor (the mapping and edge
// rule of resizeBilinear8u), for code that interpolates by the same rule.
std::vector<BilinearTap> bilinearTaps(int dstLen, int srcLen, double factor);

// Resizes the whole of src (srcSize) into the dstSize area of dst by the factors fx and
// fy (dst x maps to source x (x + 0.5) / fx - 0.5, likewise y; pixel centres line up).
// Source positions outside the plane take the nearest edge pixel, so a dst area larger
// than the scaled source repeats the last row and column. Interpolation weights are
// 11-bit fixed point; the result is rounded to nearest with ties to even. Rows run in
// parallel (OpenMP, static schedule); the result does not depend on the thread count.
// kOk, kNullPtrErr, or kSizeErr for an empty size or a factor that is not positive.
Status resizeBilinear8u(const uint8_t* src, int srcStep, Size srcSize, uint8_t* dst, int dstStep, Size dstSize,
                        double fx, double fy);

}  // namespace prim

namespace prim {

// Cubic resize of float planes: the same mapping and edge rule as resizeBilinear8u, with
// the cubic convolution kernel of Keys (a = -0.5, the Catmull-Rom spline) over the 4 x 4
// source pixels around each position:
//   w(t) = 1.5|t|^3 - 2.5|t|^2 + 1          for |t| <= 1,
//          -0.5|t|^3 + 2.5|t|^2 - 4|t| + 2  for 1 < |t| < 2.
// Columns are interpolated first, then rows, in float; the result may overshoot the
// source's range near steps (no clamping). Rows run in parallel; the result does not
// depend on the thread count. kOk, kNullPtrErr, or kSizeErr for an empty size or a
// factor that is not positive.
Status resizeCubic32f(const float* src, int srcStep, Size srcSize, float* dst, int dstStep, Size dstSize,
                      double fx, double fy);

}  // namespace prim

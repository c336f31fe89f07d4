// Linear filters of one-channel planes: one-dimensional row and column convolutions with
// float or integer kernels, two-dimensional integer kernels, and the fixed 3 x 3 and
// 5 x 5 Gaussian masks.
//
// Operand order: every kernel is applied as a convolution about its anchor,
//   row:    dst(x, y) = sum_i k[i] * src(x + anchor - i, y)
//   column: dst(x, y) = sum_i k[i] * src(x, y + anchor - i)
//   2-D:    dst(x, y) = sum_{j,i} k[j * kw + i] * src(x + anchorX - i, y + anchorY - j)
// (so a symmetric kernel centred on its anchor reads the samples either side equally).
// `src` and `dst` point at the first output pixel; the caller keeps the samples the
// kernel reaches inside the source plane (no border handling). Steps are in bytes.
//
// Float kernels accumulate in single precision, taps in index order. Integer kernels
// accumulate exactly in 32-bit integers; the sum is divided by `divisor`, rounded to the
// nearest integer with ties to even and saturated to the sample type's range.
//
// Statuses: kOk; kNullPtrErr for a null pointer; kSizeErr for an empty region or
// kernel, a divisor of 0 or less, or an integer kernel whose absolute taps could
// overflow 32-bit sums with the sample type. Source and destination must not overlap. Large regions run over rows
// in parallel; results do not depend on the thread count.
#pragma once
#include <cstdint>

#include "prim/core.h"

namespace prim {

Status filterRow32f(const float* src, int srcStep, float* dst, int dstStep, Size roi,
                    const float* kernel, int kernelSize, int anchor);
Status filterColumn32f(const float* src, int srcStep, float* dst, int dstStep, Size roi,
                       const float* kernel, int kernelSize, int anchor);

// Integer kernels. Instances: uint8_t, int16_t, uint16_t.
template <class T>
Status filterRow32s(const T* src, int srcStep, T* dst, int dstStep, Size roi,
                    const int32_t* kernel, int kernelSize, int anchor, int divisor);
template <class T>
Status filterColumn32s(const T* src, int srcStep, T* dst, int dstStep, Size roi,
                       const int32_t* kernel, int kernelSize, int anchor, int divisor);
template <class T>
Status filter2D32s(const T* src, int srcStep, T* dst, int dstStep, Size roi,
                   const int32_t* kernel, Size kernelSize, int anchorX, int anchorY,
                   int divisor);

// Fixed centred Gaussian masks, rounded to nearest with ties to even:
//   3 x 3: outer product of (1, 2, 1), divided by 16;
//   5 x 5: rows 2 7 12 7 2 / 7 31 52 31 7 / 12 52 127 52 12 / 7 31 52 31 7 / 2 7 12 7 2,
//          divided by 571.
// They read 1 (3 x 3) or 2 (5 x 5) samples around the region. Instances: uint8_t, int16_t
// (and uint16_t for 3 x 3).
template <class T>
Status filterGauss3x3(const T* src, int srcStep, T* dst, int dstStep, Size roi);
template <class T>
Status filterGauss5x5(const T* src, int srcStep, T* dst, int dstStep, Size roi);

}  // namespace prim

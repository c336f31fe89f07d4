// Separable resampling of 8-bit and 16-bit planes or packed pixels of three samples.
//
// The whole source (srcSize) is resampled into the dstSize area of dst by the factors
// fx and fy: destination column x is centred on source column (x + 0.5) / fx - 0.5
// (likewise rows). Source positions outside the plane take the nearest edge sample.
// Kernels:
//   Lanczos3     sinc(t) sinc(t / 3) over the 6 samples around the position, weights
//                normalised to sum 1 (no widening when shrinking);
//   Cubic        Catmull-Rom (Keys, a = -0.5) over 4 samples;
//   Supersample  area averaging: destination pixel x averages the source interval
//                [x / fx, (x + 1) / fx), partial samples weighted by their overlap
//                (meant for shrinking).
// Columns are filtered first into single-precision rows, then the rows; results are
// rounded to nearest (ties to even) and saturated to the sample range. Bands of rows run
// on the parallel helper; the result does not depend on the thread count. Throws
// MemoryException when the intermediate rows cannot be allocated.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

enum class ResampleKind { Lanczos3, Cubic, Supersample };

// channels: samples a pixel (1 for a plain plane, 3 or 4 for packed pixels); steps in
// bytes. Does nothing for an empty size or a factor that is not positive.
template <class T>
void resamplePlane(const T* src, int srcStep, IppiSize srcSize, T* dst, int dstStep, IppiSize dstSize, int channels,
                   double fx, double fy, ResampleKind kind);

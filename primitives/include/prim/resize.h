// Bilinear resize of 8-bit planes.
#pragma once
#include "prim/core.h"

namespace prim {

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

// 8-bit colour conversions between interleaved RGB and planar YCbCr (ITU-R BT.601,
// studio range):
//   Y  =  0.257 R + 0.504 G + 0.098 B + 16
//   Cb = -0.148 R - 0.291 G + 0.439 B + 128
//   Cr =  0.439 R - 0.368 G - 0.071 B + 128
//   R = 1.164 (Y - 16) + 1.596 (Cr - 128)
//   G = 1.164 (Y - 16) - 0.813 (Cr - 128) - 0.392 (Cb - 128)
//   B = 1.164 (Y - 16) + 2.017 (Cb - 128)
// computed in float, rounded to nearest (ties to even) and saturated to 0..255.
// Widths in pixels, steps in bytes; the three planes share one step. Rows of large
// images run in parallel (OpenMP); every pixel is computed alone, so the result does
// not depend on the thread count.
// kOk, kNullPtrErr or kSizeErr (nothing written).
#pragma once
#include "prim/core.h"

namespace prim {

Status rgbToYCbCr601_8u(const uint8_t* rgb, int rgbStep, uint8_t* const planes[3], int planeStep, Size roi);
Status yCbCr601ToRgb_8u(const uint8_t* const planes[3], int planeStep, uint8_t* rgb, int rgbStep, Size roi);

}  // namespace prim

// RGB <-> BT.601 studio-range YCbCr on three float planes, for values in lo .. hi:
//   Y  =  0.257 R + 0.504 G + 0.098 B + o16      o16  = (16 / 255) (hi - lo)
//   Cb = -0.148 R - 0.291 G + 0.439 B + o128     o128 = (128 / 255) (hi - lo)
//   Cr =  0.439 R - 0.368 G - 0.071 B + o128
//   R = 1.164 Y' + 1.596 Cr', G = 1.164 Y' - 0.813 Cr' - 0.392 Cb', B = 1.164 Y' + 2.017 Cb'
//   (Y' = Y - o16, Cb' = Cb - o128, Cr' = Cr - o128).
// The offsets depend only on the width of the range: lo itself is not added. Work planes
// are allocated and freed inside; allocation failure throws MemoryException.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// In place on the whole record; return 1.
int rgbToYCbCr601Planes32f(PlaneImage3<float>* planes, float lo, float hi);
int yCbCr601ToRgbPlanes32f(PlaneImage3<float>* planes, float lo, float hi);

// In place on channels 1..3 of pixels of four unsigned 16-bit samples (values 0..32768,
// stride in bytes); channel 0 is never touched. Results are clamped to at most 32768,
// rounded to nearest (ties to even) and saturated at 0. Return 1.
int rgbToYCbCr601Planes16u(uint16_t* buffer, int stride, IppiSize size);
int yCbCr601ToRgbPlanes16u(uint16_t* buffer, int stride, IppiSize size);

// The pass-through conversion mode of the frame front ends: does nothing, returns 1.
int returnOne(uint16_t* buffer, int stride, IppiSize size);

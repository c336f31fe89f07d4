// RGB <-> analogue YUV (BT.601 luma weights) on plane records:
//   R = Y + 1.14 V, G = Y - 0.394 (U + 1.47462 V), B = Y + 2.032 U
//   Y = 0.299 R + 0.587 G + 0.114 B, with U and V from a chain of factors on one work
//   plane (effectively U = -0.147 R - 0.289 G + 0.436 B, V = 0.615 R - 0.515 G - 0.100 B).
// YUV lives in three planes, RGB in packed pixels of three samples. Work planes are
// allocated and freed inside; allocation failure throws MemoryException.
#pragma once
#include <cstdint>

#include "foundation/plane_image.h"

// Float kernels over the rectangle r of both records. Return 1, or 0 without writing
// when r is empty or does not lie inside both records.
int yuvToRgbPlanes32f(const PlaneImage3<float>* yuv, PlaneImage<Packed3<float>>* rgb, const IppiRect* r);
int rgbToYuvPlanes32f(const PlaneImage<Packed3<float>>* rgb, PlaneImage3<float>* yuv, const IppiRect* r);

// 16-bit front ends (return 1). The destination is made the source's size and receives
// the converted rectangle, 0 elsewhere (everywhere when r does not fit). The RGB results
// are clamped to at most 32767 before the conversion to 16 bits (rounded to nearest,
// ties to even, saturated: negative values become 0 in the unsigned form and stay in the
// signed form).
int yuvToRgbPlanes(const PlaneImage3<int16_t>* yuv, PlaneImage<Packed3<uint16_t>>* rgb, const IppiRect* r);
int yuvToRgbPlanes(const PlaneImage3<int16_t>* yuv, PlaneImage<Packed3<int16_t>>* rgb, const IppiRect* r);
// In place on packed signed 16-bit Y, U, V pixels, whole image; saturated to the signed
// range, no further clamp.
int yuvToRgbPlanes(int16_t* buffer, int stride, int width, int height);
// Packed unsigned 16-bit RGB into signed 16-bit YUV planes (rounded, saturated).
int rgbToYuvPlanes(const PlaneImage<Packed3<uint16_t>>* rgb, PlaneImage3<int16_t>* yuv, const IppiRect* r);

// 8-bit packed R, G, B <-> planar Y, U, V with the chroma centred on 128, in 16-bit fixed
// point, rounded and saturated to 0..255:
//   Y = 0.299 R + 0.587 G + 0.114 B,  U = 0.492 (B - Y) + 128,  V = 0.877 (R - Y) + 128
//   R = Y + 1.140 (V - 128),  G = Y - 0.394 (U - 128) - 0.581 (V - 128),  B = Y + 2.032 (U - 128)
// Over the first record's size (the other must be at least as large); rows in parallel.
// Return 1, or 0 without writing when a record is missing or too small.
int rgbToYuvPlanes8u(const PlaneImage<Packed3<uint8_t>>* rgb, PlaneImage3<uint8_t>* yuv);
int yuvToRgbPlanes8u(const PlaneImage3<uint8_t>* yuv, PlaneImage<Packed3<uint8_t>>* rgb);

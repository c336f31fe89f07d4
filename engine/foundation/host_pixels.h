// Host pixel buffers: the caller's own interleaved pixels, described by a pixel type, a
// base pointer and a row step in bytes, and their conversions to and from the engine's
// float images.
//
// Float images hold samples scaled to about 0..1: an 8-bit value v as v / 256 and a
// 16-bit value v as v / 32768 (16-bit host data use full scale 32768, not 65535). The
// conversions from the host add a centring offset of 0.49 of one code step, except the
// clipped region imports. Exports multiply the source in place by 256 or 32768 (the
// source keeps that scaling), round to nearest with ties to even, saturate, and clamp
// 16-bit outputs to at most 32768.
//
// Every conversion returns 1, or 0 for a pixel type it does not handle (then nothing is
// touched). Allocation failures of temporaries and planes (102, 112, 113) and damaged
// guards (103) are thrown as ints; temporaries are released on the way out.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/img.h"

enum HostPixelType : int {
  kHostRgb8 = 1,    // RGB, 8 bits per sample
  kHostRgb16 = 3,   // RGB, 16 bits per sample in 0..32768
  kHostXrgb8 = 5,   // 4-byte pixel, colour in bytes 1..3, byte 0 never touched
  kHostXrgb16 = 6,  // 8-byte pixel, colour in samples 1..3, sample 0 never touched
  kHostGray8 = 7,
  kHostGray16 = 8,  // 16 bits in 0..32768
};

// 3 for the colour types, 1 for the gray types, 0 otherwise.
constexpr int pixelTypeChannels(int type) {
  switch (type) {
    case 1: case 3: case 5: case 6: return 3;
    case 7: case 8: return 1;
    default: return 0;
  }
}

// 2 for types 3, 6 and 8; 1 for every other value.
constexpr int pixelTypeSampleBytes(int type) { return type == 3 || type == 6 || type == 8 ? 2 : 1; }

// 3, 6, 4, 8 for types 1, 3, 5, 6; 0 for every other value, the gray types included.
constexpr int pixelTypePixelBytes(int type) {
  switch (type) {
    case 1: return 3;
    case 3: return 6;
    case 5: return 4;
    case 6: return 8;
    default: return 0;
  }
}

namespace hostdetail {
constexpr int addressBytes(int type) { return type == 7 ? 1 : type == 8 ? 2 : pixelTypePixelBytes(type); }
}  // namespace hostdetail

// Address of pixel (x, y) of a host buffer; null for a type outside the table.
inline uint8_t* pixelAddress(int type, uint8_t* base, int step, int x, int y) {
  const int bytes = hostdetail::addressBytes(type);
  if (bytes == 0) return nullptr;
  return base + static_cast<std::ptrdiff_t>(y) * step + static_cast<std::ptrdiff_t>(x) * bytes;
}
inline const uint8_t* pixelAddress(int type, const uint8_t* base, int step, int x, int y) {
  return pixelAddress(type, const_cast<uint8_t*>(base), step, x, y);
}

// v when it is a multiple of 16, else v rounded toward zero to a multiple of 16, plus 16.
constexpr int roundUp16(int v) { return v % 16 == 0 ? v : v / 16 * 16 + 16; }
// v when even, else v rounded toward zero to even, plus 2.
constexpr int roundUpEven(int v) { return v % 2 == 0 ? v : v / 2 * 2 + 2; }

// Host -> float. Types 1, 3, 5, 6 for the colour forms, 7, 8 for the gray ones.

// dst->width x dst->height pixels from host pixel (x, y) on into dst from its roiOrigin;
// scaled over its region of interest (expected to be the whole image); adds 0.49 step.
int importHostImage3f(int type, const uint8_t* host, int step, int x, int y, IMG3<float>* dst);
// Channels 0, 1, 2 into planes 0, 1, 2 (size of plane 0) from the host's first pixel;
// adds 0.49 step.
int importPlanes3f(int type, const uint8_t* host, int step, GIMG<float>* const planes[3]);
// Makes every plane a w x h image (keeping one of that size, else replacing it), then
// importPlanes3f from host pixel (x, y). Returns 3, or 0 for another type (the planes are
// still made). The two unnamed ints are not used.
int importPlanesAt(int type, const uint8_t* host, int step, int, int, int x, int y, int w, int h,
                   GIMG<float>* planes[3]);
// Gray host pixels into dst (its size) from the host's first pixel; adds 0.49 step.
int importGrayPlane(int type, const uint8_t* host, int step, GIMG<float>* dst);
// Block at (x, y) of a host image of imageWidth x imageHeight into the plane(s), clipped
// to the image; the columns right of and the rows below the image repeat its last
// column and row (the bottom-right block repeats the corner pixel). No 0.49 step.
int importGrayRegion(int type, const uint8_t* host, int step, int imageWidth, int imageHeight, int x,
                     int y, GIMG<float>* dst);
int importHostRegion3f(int type, const uint8_t* host, int step, int imageWidth, int imageHeight, int x,
                       int y, GIMG<float>* const planes[3]);

// Float -> host, from the host's first pixel.

// src->width x src->height pixels.
int exportImage3f(IMG3<float>* src, int type, uint8_t* host, int step);
// Planes 0, 1, 2 into channels 0, 1, 2; size of plane 0.
int exportPlanes3f(GIMG<float>* const planes[3], int type, uint8_t* host, int step);
// The same on raw planes of the given size, each with its own step.
int exportPlaneBuffers3f(float* const planes[3], const int planeSteps[3], const prim::Size* size, int type,
                         uint8_t* host, int step);
// src->width x src->height gray pixels.
int exportGrayPlane(GIMG<float>* src, int type, uint8_t* host, int step);

// Creates min(n, 8) IMG3<float> images of width x height one after the other and
// releases them; returns 1 (at once for n <= 0). A failed creation throws its code after
// the images already created were released.
int canAllocateImages(int width, int height, int n);

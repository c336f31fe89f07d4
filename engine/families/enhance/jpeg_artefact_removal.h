// Removal of JPEG block artefacts by averaging re-compressions at every placement of the
// 8 x 8 block grid (see families/enhance/jpeg_shift_average.h): float RGB planes, and
// packed 8- or 16-bit RGB pixels in place, the latter optionally with a wavelet edge
// accent.
#pragma once
#include <cstdint>

#include "foundation/img.h"

// Float planes R, G, B in 0..1. The settings are written by the owner between calls.
class HolmirRGB {
 public:
  int32_t subsampling = 0;  // chroma: 0 none, 1 halved across, other halved across and down
  int32_t shiftStep = 1;    // pixels between grid placements, 1 or more (1: all 64)
  uint8_t quality = 75;     // the codec's 1..100 scale
  int32_t useYCbCr = 1;     // 0: R, G and B coded as they are

  // Replaces the three planes' regions of interest (of one size) by the average of the
  // round trips: each sample enters the codec as trunc(255.5 v) saturated to 0..255 and
  // comes back as the average / 255.5 (0 .. 255 / 255.5). Returns the number of
  // placements, ceil(8 / shiftStep)^2. The planes are written only at the end: a failure
  // leaves them unchanged. Throws std::invalid_argument for a step below 1 or regions of
  // different sizes, the image codes (kErrOutOfMemory, kErrWideAlloc, kErrTallAlloc,
  // kErrImageGuard) for working images and kErrJpegPlaneBuffer for a compressed-data buffer.
  int Proc(GIMG<float>* const planes[3]) const;
};

// Packed pixels: `data` at the first sample, R, G, B the first three samples of a pixel
// (any further sample is left alone), `pixelStride` samples from pixel to pixel and
// `rowStride` from row to row. 8-bit samples, or 16-bit samples in 0..32767 when is16Bit
// != 0 (they enter the codec shifted right by 7, at most 255, and come back times 128).
// options: bits 4..7 clear = YCbCr coding, any set = R, G, B coded as they are; bits 0..3
// chroma subsampling as for HolmirRGB. The low byte of `quality` goes to the codec.
// Output samples are the average truncated toward zero, clamped to 0 .. the maximum
// (255, or 32767 for 16-bit). The pixels are written only at the end: a failure leaves
// them unchanged. Throws std::invalid_argument for a step below 1, a pixel stride below 3
// or rows that overlap, the image codes for working images and 401 for a buffer.

// Placements in parallel; returns their number, ceil(8 / shiftStep)^2.
int32_t vp_holmir(int32_t is16Bit, void* data, int32_t pixelStride, int32_t rowStride, int32_t width, int32_t height,
                  int32_t quality, int32_t options, int32_t shiftStep);

// Placements on the calling thread, then, when any amount exceeds 1 or any threshold
// 0.05, the averaged image (rounded to 16 bits) gets the serial wavelet edge filter three
// times per channel: scales 4, 2 and 1 with thresholds[0..2] (times 128 for 16-bit data)
// and amounts[0..2], ramp width 3, floor 0.1, four directions, no median. Returns the
// number of placements.
int32_t vp_holmirEdge(int32_t is16Bit, void* data, int32_t pixelStride, int32_t rowStride, int32_t width,
                      int32_t height, int32_t quality, int32_t options, int32_t shiftStep, const float thresholds[3],
                      const float amounts[3]);

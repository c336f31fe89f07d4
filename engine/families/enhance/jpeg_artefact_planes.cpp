/*
 * Runs the placement averaging on three separate float planes. The regions are packed into one
 * interleaved byte image, sumJpegPlacements adds the round trips into a 16-bit sum, and the scaled
 * sum is unpacked into the same regions. Plane 0 sets the size that the other two must match.
 */
#include <stdexcept>

#include "foundation/errors.h"
#include "foundation/parallel.h"
#include "families/enhance/jpeg_artefact_removal.h"
#include "families/enhance/jpeg_shift_average.h"

namespace {
constexpr float kByteScale = 255.5f;  // 1.0 enters the codec as 255, 0.5 as 127
}

int HolmirRGB::Proc(GIMG<float>* const planes[3]) const {
  if (shiftStep < 1) throw std::invalid_argument("JPEG artefact removal: the grid step must be 1 or more");
  const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
  for (int c = 1; c < 3; ++c)
    if (planes[c]->roiWidth != w || planes[c]->roiHeight != h)
      throw std::invalid_argument("JPEG artefact removal: the three planes' regions differ in size");
  if (w <= 0 || h <= 0) return jpegPlacementsPerAxis(shiftStep) * jpegPlacementsPerAxis(shiftStep);

  IMG3<uint8_t> rgb(w, h);
  IMG<uint16_t, 3> sum(w, h);
  vl::parallelRows(h, 3L * w, 2.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      uint8_t* dst = rgb.row(static_cast<int>(y));
      for (int c = 0; c < 3; ++c) {
        const float* src = planes[c]->roiRow(static_cast<int>(y));
        for (int x = 0; x < w; ++x) {
          const float v = src[x] * kByteScale;  // truncated toward zero, saturated; NaN gives 0
          dst[3 * x + c] = static_cast<uint8_t>(v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f);
        }
      }
      // Cleared here because the round trips are added to the existing contents.
      std::fill(sum.row(static_cast<int>(y)), sum.row(static_cast<int>(y)) + 3 * w, uint16_t{0});
    }
  });

  const JpegCodecSettings codec{useYCbCr, subsampling, quality};
  const int count = sumJpegPlacements(rgb, codec, shiftStep, 256, kErrJpegPlaneBuffer, sum);

  // Divides by the placement count and undoes the byte scale together: 64 placements of 255 sum to
  // 16320, and 16320 / (64 * 255.5) is about 0.998, so full white comes back slightly below 1.
  const float scale = 1.0f / (static_cast<float>(count) * kByteScale);
  // The planes are first written here; a step that can throw belongs above this point to keep them
  // intact on failure.
  vl::parallelRows(h, 3L * w, 2.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const uint16_t* src = sum.row(static_cast<int>(y));
      for (int c = 0; c < 3; ++c) {
        float* dst = planes[c]->roiRow(static_cast<int>(y));
        for (int x = 0; x < w; ++x) dst[x] = static_cast<float>(src[3 * x + c]) * scale;
      }
    }
  });
  sum.release();
  rgb.release();
  return count;
}

/*
 * Converts between interleaved 8-bit RGB and three full-size 8-bit planes with limited-range
 * BT.601 weights, luma starting at 16 and chroma centred on 128. The two functions are approximate
 * inverses: rounded weights and 8-bit storage on both sides make a round trip lossy. Each pixel
 * depends on its own samples alone, so rows can be spread over threads without changing the
 * result.
 */
#include "prim/color.h"
#include "prim/detail.h"

namespace prim {
namespace {
// Rows run in parallel from this many pixels on.
constexpr int64_t kParallelPixels = 1 << 16;
}  // namespace

Status rgbToYCbCr601_8u(const uint8_t* rgb, int rgbStep, uint8_t* const planes[3], int planeStep, Size roi) {
  // Has to come before the check below, whose arguments already read planes[0] to planes[2].
  if (!planes) return kNullPtrErr;
  if (Status st = detail::check(roi, rgb, planes[0], planes[1], planes[2])) return st;
#pragma omp parallel for schedule(static) if (int64_t(roi.width) * roi.height > kParallelPixels)
  for (int y = 0; y < roi.height; ++y) {
    const uint8_t* __restrict s = rowPtr(rgb, rgbStep, y);
    uint8_t* __restrict py = rowPtr(planes[0], planeStep, y);
    uint8_t* __restrict pb = rowPtr(planes[1], planeStep, y);
    uint8_t* __restrict pr = rowPtr(planes[2], planeStep, y);
    for (int x = 0; x < roi.width; ++x) {
      const float r = s[3 * x], g = s[3 * x + 1], b = s[3 * x + 2];
      // The weights add up to 0.859, so white gives 255 * 0.859 + 16 = 235.0 and black gives 16.
      py[x] = detail::saturateFloat<uint8_t>(0.257f * r + 0.504f * g + 0.098f * b + 16.0f);
      // The weights of each chroma row cancel, so any grey (r = g = b) lands on 128.
      pb[x] = detail::saturateFloat<uint8_t>(-0.148f * r - 0.291f * g + 0.439f * b + 128.0f);
      pr[x] = detail::saturateFloat<uint8_t>(0.439f * r - 0.368f * g - 0.071f * b + 128.0f);
    }
  }
  return kOk;
}

Status yCbCr601ToRgb_8u(const uint8_t* const planes[3], int planeStep, uint8_t* rgb, int rgbStep, Size roi) {
  if (!planes) return kNullPtrErr;
  if (Status st = detail::check(roi, rgb, planes[0], planes[1], planes[2])) return st;
#pragma omp parallel for schedule(static) if (int64_t(roi.width) * roi.height > kParallelPixels)
  for (int y = 0; y < roi.height; ++y) {
    const uint8_t* __restrict py = rowPtr(planes[0], planeStep, y);
    const uint8_t* __restrict pb = rowPtr(planes[1], planeStep, y);
    const uint8_t* __restrict pr = rowPtr(planes[2], planeStep, y);
    uint8_t* __restrict d = rowPtr(rgb, rgbStep, y);
    for (int x = 0; x < roi.width; ++x) {
      // Luma below 16 turns negative (0 gives -18.6) and 255 gives 278.2, so the sums below can
      // leave the byte range and need more than a plain cast.
      const float l = 1.164f * (py[x] - 16.0f), cb = pb[x] - 128.0f, cr = pr[x] - 128.0f;
      d[3 * x] = detail::saturateFloat<uint8_t>(l + 1.596f * cr);
      d[3 * x + 1] = detail::saturateFloat<uint8_t>(l - 0.813f * cr - 0.392f * cb);
      d[3 * x + 2] = detail::saturateFloat<uint8_t>(l + 2.017f * cb);
    }
  }
  return kOk;
}

}  // namespace prim

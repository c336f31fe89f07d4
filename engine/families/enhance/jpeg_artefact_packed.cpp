/*
 * Cleans caller-owned packed RGB pixels by way of an 8-bit copy and a 16-bit sum over all grid
 * placements. Both entry points check the pixel description first and then share one path: load
 * the copy, let sumJpegPlacements fill the sum, scale the sum to an average and store it over the
 * source. The edge variant may filter the averages in 16-bit planes before storing. The caller's
 * pixels are only read until the sum is complete.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "foundation/errors.h"
#include "foundation/parallel.h"
#include "foundation/plane_image.h"
#include "families/enhance/jpeg_artefact_removal.h"
#include "families/enhance/jpeg_shift_average.h"
#include "families/filters/directional_coring.h"

namespace {

// A view of the caller's pixels that owns nothing. Both strides count samples, not bytes.
struct PackedPixels {
  bool is16Bit;
  void* data;
  long pixelStride, rowStride;
  int width, height;

  template <class T>
  T* row(int y) const {
    // The cast comes before the offset, so the stride is in units of T and T must match is16Bit:
    // with a rowStride of 300, row 2 of 16-bit data starts 600 samples, or 1200 bytes, in.
    return static_cast<T*>(data) + static_cast<long>(y) * rowStride;
  }
  int maxValue() const { return is16Bit ? 32767 : 255; }
  // Undoes the right shift by 7 made on loading.
  float scale() const { return is16Bit ? 128.0f : 1.0f; }
};

// Runs before anything is allocated. The grid step is checked even for an empty image, because the
// placement count is still derived from it; the data pointer and strides are not, since no pixel
// will be touched.
PackedPixels checkedPixels(int32_t is16Bit, void* data, int32_t pixelStride, int32_t rowStride, int32_t width,
                           int32_t height, int32_t shiftStep) {
  if (shiftStep < 1) throw std::invalid_argument("JPEG artefact removal: the grid step must be 1 or more");
  const PackedPixels px{is16Bit != 0, data, pixelStride, rowStride, width, height};
  if (width <= 0 || height <= 0) return px;
  if (!data) throw std::invalid_argument("JPEG artefact removal: no pixel data");
  if (pixelStride < 3) throw std::invalid_argument("JPEG artefact removal: a pixel needs three samples");
  // The last pixel of a row needs only its three colour samples: 10 pixels at a stride of 4 need 4
  // * 9 + 3 = 39, not 40. A single row puts no demand on the row stride.
  if (height > 1 && rowStride < static_cast<long>(pixelStride) * (width - 1) + 3)
    throw std::invalid_argument("JPEG artefact removal: the rows overlap");
  return px;
}

// Options 0x12 gives R, G, B coding (a bit of 0x10..0x80 is set) with subsampling 2; a quality of
// 0x155 is cut to 0x55, that is 85.
JpegCodecSettings codecOf(int32_t quality, int32_t options) {
  return JpegCodecSettings{(options & 0xf0) == 0 ? 1 : 0, options & 0x0f, quality & 0xff};
}

// The pixels as 8-bit RGB (16-bit samples shifted right by 7, at most 255) and a zeroed sum.
void loadPixels(const PackedPixels& px, IMG3<uint8_t>& rgb, IMG<uint16_t, 3>& sum, int maxThreads) {
  vl::parallelRows(px.height, 3L * px.width, 2.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      uint8_t* dst = rgb.row(y);
      if (px.is16Bit) {
        const uint16_t* src = px.row<uint16_t>(y);
        // The limit matters for samples above 32767: 40000 >> 7 is 312, which would wrap in a
        // byte.
        for (int x = 0; x < px.width; ++x)
          for (int c = 0; c < 3; ++c)
            dst[3 * x + c] = static_cast<uint8_t>(std::min(src[x * px.pixelStride + c] >> 7, 255));
      } else {
        const uint8_t* src = px.row<uint8_t>(y);
        for (int x = 0; x < px.width; ++x)
          for (int c = 0; c < 3; ++c) dst[3 * x + c] = src[x * px.pixelStride + c];
      }
      // The placements add to what the sum already holds, so it has to start at zero.
      std::fill(sum.row(y), sum.row(y) + 3 * px.width, uint16_t{0});
    }
  }, maxThreads);
}

// Writes value(x, y, c) (a float) to the pixels: below 0 gives 0, above the maximum the
// maximum, anything else truncated toward zero.
template <class Value>
void storePixels(const PackedPixels& px, int maxThreads, Value value) {
  const float top = static_cast<float>(px.maxValue());
  vl::parallelRows(px.height, 3L * px.width, 2.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y)
      for (int x = 0; x < px.width; ++x)
        for (int c = 0; c < 3; ++c) {
          const float v = value(x, y, c);
          const float out = v < 0.0f ? 0.0f : (v > top ? top : v);
          if (px.is16Bit)
            px.row<uint16_t>(y)[x * px.pixelStride + c] = static_cast<uint16_t>(out);
          else
            px.row<uint8_t>(y)[x * px.pixelStride + c] = static_cast<uint8_t>(out);
        }
  }, maxThreads);
}

// One scale over its limit is enough to run the filter at all three. The threshold is compared in
// double, so 0.05f, which is stored slightly above 0.05, already counts as over.
bool edgeStepWanted(const float thresholds[3], const float amounts[3]) {
  for (int k = 0; k < 3; ++k)
    if (amounts[k] > 1.0f || static_cast<double>(thresholds[k]) > 0.05) return true;
  return false;
}

// The averages (sum x scale) rounded to 16 bits, each channel given the edge filter at
// the scales 4, 2 and 1; the result replaces the pixels.
void accentAndStore(const PackedPixels& px, const IMG<uint16_t, 3>& sum, float scale, const float thresholds[3],
                    const float amounts[3]) {
  const int w = px.width, h = px.height;
  PlaneHolder<PlaneImage3<int16_t>> holder;
  PlaneImage3<int16_t>& channels = holder.rec;
  allocPlaneImage3(&channels, w, h);

  for (int y = 0; y < h; ++y) {
    const uint16_t* src = sum.row(y);
    for (int c = 0; c < 3; ++c) {
      int16_t* dst = channels.row(c, y);
      for (int x = 0; x < w; ++x) {
        // The largest average fits 16 signed bits: 64 placements of 255 sum to 16320, and the
        // 16-bit scale 128 / 64 = 2 makes that 32640.
        const float v = std::nearbyint(static_cast<float>(src[3 * x + c]) * scale);
        dst[x] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
      }
    }
  }
  static constexpr float kScales[3] = {4.0f, 2.0f, 1.0f};
  for (int c = 0; c < 3; ++c) {
    PlaneImage<int16_t> plane = channels.plane(c);
    // Each pass filters the plane left by the one before, from coarse to fine, so the order of the
    // scales affects the result.
    for (int k = 0; k < 3; ++k) {
      const float sigma[2] = {kScales[k], kScales[k]};
      // Thresholds are given in 8-bit units; 0.5 becomes 64 for 16-bit data.
      const float t = px.is16Bit ? thresholds[k] * 128.0f : thresholds[k];
      vdwledgeSerial_16s_C1IR(plane, sigma, 0, 4, t, 3.0f, amounts[k], 0.1f);
    }
  }
  // The values are whole numbers by now, so storing only clamps what the filter pushed out of
  // range. One thread keeps this path on the calling thread.
  storePixels(px, 1, [&](int x, int y, int c) { return static_cast<float>(channels.row(c, y)[x]); });
}

int32_t runPlacements(const PackedPixels& px, int32_t quality, int32_t options, int32_t shiftStep,
                      int extraBufferBytes, int maxThreads, const float* thresholds, const float* amounts) {
  const int n = jpegPlacementsPerAxis(shiftStep);
  // An empty image reports the same placement count as a full one, with nothing written.
  if (px.width <= 0 || px.height <= 0) return n * n;
  IMG3<uint8_t> rgb(px.width, px.height);
  IMG<uint16_t, 3> sum(px.width, px.height);
  loadPixels(px, rgb, sum, maxThreads);
  const int count =
      sumJpegPlacements(rgb, codecOf(quality, options), shiftStep, extraBufferBytes, kErrJpegPixelBuffer, sum, maxThreads);
  // Averages and returns to the sample range in one factor: with 64 placements a sum of 6400
  // becomes 100 for 8-bit data and 12800 for 16-bit data.
  const float scale = px.scale() / static_cast<float>(count);
  // Null thresholds, as passed by vp_holmir, select plain storing before amounts is looked at.
  if (thresholds && edgeStepWanted(thresholds, amounts))
    accentAndStore(px, sum, scale, thresholds, amounts);
  else
    storePixels(px, maxThreads, [&](int x, int y, int c) { return static_cast<float>(sum.row(y)[3 * x + c]) * scale; });
  sum.release();
  rgb.release();
  return count;
}

}  // namespace

int32_t vp_holmir(int32_t is16Bit, void* data, int32_t pixelStride, int32_t rowStride, int32_t width, int32_t height,
                  int32_t quality, int32_t options, int32_t shiftStep) {
  const PackedPixels px = checkedPixels(is16Bit, data, pixelStride, rowStride, width, height, shiftStep);
  return runPlacements(px, quality, options, shiftStep, 128, 0, nullptr, nullptr);
}

int32_t vp_holmirEdge(int32_t is16Bit, void* data, int32_t pixelStride, int32_t rowStride, int32_t width,
                      int32_t height, int32_t quality, int32_t options, int32_t shiftStep, const float thresholds[3],
                      const float amounts[3]) {
  // The pixel description is checked before the two arrays, so its errors are reported first; the
  // arrays are required even for an empty image.
  const PackedPixels px = checkedPixels(is16Bit, data, pixelStride, rowStride, width, height, shiftStep);
  if (!thresholds || !amounts) throw std::invalid_argument("JPEG artefact removal: no edge thresholds or amounts");
  return runPlacements(px, quality, options, shiftStep, 0, 1, thresholds, amounts);
}

/*
 * Converts a three-channel host image of 8 or 16 bits into 8-bit B, G, R, A pixels for display,
 * optionally followed by a colour profile conversion. The pixel type selects a Layout, and the
 * scale selects either a direct row copy or a bilinear resize channel by channel. The exported
 * functions turn exceptions into negative codes, and 1 means success. The profile step works on
 * the pixels already in dst, so it runs only after the plain conversion has succeeded.
 */
#include "effect/display_image.h"

#include <algorithm>
#include <cstddef>

#include "core/export.h"
#include "core/host_pixels.h"
#include "core/icc_convert.h"
#include "core/img.h"
#include "core/parallel.h"
#include "prim/copy.h"
#include "prim/fill.h"
#include "prim/resize.h"

namespace {

constexpr int kFailed = -1001;
constexpr int kNotColour = -3;
constexpr int kIccFailed = -500;

// Host pixel layouts: Sample is the sample type, PixelSamples the samples a pixel,
// First the sample of the red channel (1 for the 4- and 8-byte pixels, whose sample 0 is
// not colour).
template <class Sample, int PixelSamples, int First>
struct Layout {
  // Display byte of a sample: 8-bit samples as they are, 16-bit ones as min(255, v >> 7).
  static uint8_t display(Sample v) {
    // For 16-bit samples 16384 gives 128 and 32767 gives 255; 32768 would give 256, hence the
    // clamp.
    if constexpr (sizeof(Sample) == 1)
      return v;
    else
      return static_cast<uint8_t>(std::min(255, v >> 7));
  }
  // With First applied here, offsets 0, 1 and 2 are red, green and blue in every layout.
  static const Sample* pixels(const uint8_t* row) { return reinterpret_cast<const Sample*>(row) + First; }

  // One host row into B, G, R, A pixels.
  static void toBgra(const uint8_t* row, int width, uint8_t* __restrict out) {
    const Sample* __restrict s = pixels(row);
    for (int x = 0; x < width; ++x) {
      out[4 * x] = display(s[PixelSamples * x + 2]);
      out[4 * x + 1] = display(s[PixelSamples * x + 1]);
      out[4 * x + 2] = display(s[PixelSamples * x]);
      out[4 * x + 3] = 255;
    }
  }
  // Channel c of one host row into a plane row.
  static void channel(const uint8_t* row, int c, int width, uint8_t* __restrict out) {
    const Sample* __restrict s = pixels(row) + c;
    for (int x = 0; x < width; ++x) out[x] = display(s[PixelSamples * x]);
  }
};

// The offset is computed in ptrdiff_t because y * rowBytes can pass the int range: 50000 rows of
// 60000 bytes make 3000000000.
const uint8_t* hostRow(const VLPSImage* image, int y) {
  return image->data + static_cast<std::ptrdiff_t>(y) * image->rowBytes;
}
uint8_t* displayRow(uint8_t* dst, int rowBytes, int y) { return dst + static_cast<std::ptrdiff_t>(y) * rowBytes; }

template <class L>
void convertSameSize(const VLPSImage* image, uint8_t* dst, int dstRowBytes, int w, int h) {
  vl::parallelRows(h, w, 4.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) L::toBgra(hostRow(image, y), w, displayRow(dst, dstRowBytes, y));
  });
}

// Fills the whole maxW by maxH area. One source plane and one resized plane are reused for the
// three channels, so each must be inserted into dst before the next is read.
template <class L>
void convertResized(const VLPSImage* image, uint8_t* dst, int dstRowBytes, int maxW, int maxH, float scale) {
  GIMG<unsigned char> p(image->width, image->height);
  GIMG<unsigned char> q(maxW, maxH);
  const prim::Size area{maxW, maxH};
  for (int c = 0; c < 3; ++c) {
    vl::parallelRows(image->height, image->width, 2.0, [&](long y0, long y1) {
      for (int y = static_cast<int>(y0); y < y1; ++y) L::channel(hostRow(image, y), c, image->width, p.row(y));
    });
    prim::resizeBilinear8u(p.base, p.step, p.size(), q.base, q.step, area, scale, scale);
    // Red (c = 0) goes to byte 2 and blue (c = 2) to byte 0, the same order as toBgra.
    prim::insertChannel<uint8_t, 4>(q.base, q.step, dst, dstRowBytes, 2 - c, area);
  }
  prim::setChannel<uint8_t, 4>(255, dst, dstRowBytes, 3, area);
  p.release();
  q.release();
}

// Scales from 0.99 to 1.01 skip resampling and copy the overlap of image and target: a 640-pixel
// row in an 800-pixel target leaves the last 160 pixels unwritten. When resizing, an empty image
// or target writes nothing, and the caller still gets 1.
template <class L>
void convert(const VLPSImage* image, uint8_t* dst, int dstRowBytes, int maxW, int maxH, float scale) {
  if (scale <= 1.01f && scale >= 0.99f)
    convertSameSize<L>(image, dst, dstRowBytes, std::min(maxW, image->width), std::min(maxH, image->height));
  else if (maxW > 0 && maxH > 0 && image->width > 0 && image->height > 0)
    convertResized<L>(image, dst, dstRowBytes, maxW, maxH, scale);
}

}  // namespace

int hostToDisplay(const VLPSImage* image, uint8_t* dst, int32_t dstRowBytes, int32_t maxW, int32_t maxH,
                  float scale) {
  // Written as !(scale > 0) so that a NaN scale is rejected too.
  if (!image || !image->data || !dst || !(scale > 0)) return kFailed;
  const int type = image->pixelType;
  if (pixelTypeChannels(type) != 3) return kNotColour;
  switch (type) {
    case kHostRgb8: convert<Layout<uint8_t, 3, 0>>(image, dst, dstRowBytes, maxW, maxH, scale); break;
    case kHostRgb16: convert<Layout<uint16_t, 3, 0>>(image, dst, dstRowBytes, maxW, maxH, scale); break;
    case kHostXrgb8: convert<Layout<uint8_t, 4, 1>>(image, dst, dstRowBytes, maxW, maxH, scale); break;
    // Any three-channel type not named above lands here and is read as four 16-bit samples a
    // pixel, so a new type needs its own case.
    default: convert<Layout<uint16_t, 4, 1>>(image, dst, dstRowBytes, maxW, maxH, scale); break;
  }
  return 1;
}

VL_EXPORT int PSImage2QImage(const VLPSImage* image, uint8_t* dst, int32_t dstRowBytes, int32_t maxW, int32_t maxH,
                             float scale) {
  try {
    return hostToDisplay(image, dst, dstRowBytes, maxW, maxH, scale);
  } catch (...) {
    return kFailed;
  }
}

VL_EXPORT int PSImageICC2QImage(const IccProfilePair* profiles, const VLPSImage* image, uint8_t* dst,
                                int32_t dstRowBytes, int32_t maxW, int32_t maxH, float scale) {
  const int converted = PSImage2QImage(image, dst, dstRowBytes, maxW, maxH, scale);
  if (converted != 1) return converted;
  // One profile is enough to go on; with neither, the plain conversion is the result.
  if (!profiles || (!profiles->srcProfile && !profiles->dstProfile)) return 1;
  // The size slots are read through their low 32 bits as signed counts.
  const auto low32 = [](int64_t slot) { return static_cast<int32_t>(static_cast<uint32_t>(slot)); };
  try {
    // The area passed is the full maxW by maxH, even when the image covered less of it, so dst
    // must hold that many pixels.
    return iccConvertQImage(profiles->srcProfile, low32(profiles->srcSize), profiles->dstProfile,
                            low32(profiles->dstSize), dst, dstRowBytes, maxW, maxH);
  } catch (...) {
    return kIccFailed;
  }
}

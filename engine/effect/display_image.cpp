#include "effect/display_image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/export.h"
#include "core/host_pixels.h"
#include "core/icc_convert.h"
#include "core/img.h"
#include "prim/copy.h"
#include "prim/fill.h"
#include "prim/resize.h"

namespace {

constexpr int kFailed = -1001;
constexpr int kNotColour = -3;
constexpr int kIccFailed = -500;

// Reads colour channel c of the pixels of one host row as display bytes: 8-bit samples
// as they are, 16-bit ones as min(255, v >> 7).
struct RowReader {
  int pixelBytes;
  int firstChannel;  // 1 for the 4- and 8-byte pixels, whose sample 0 is not colour
  bool sixteen;

  template <class Out>
  void read(const uint8_t* __restrict row, int c, int width, Out out) const {
    const uint8_t* p = row + (firstChannel + c) * (sixteen ? 2 : 1);
    if (sixteen) {
      for (int x = 0; x < width; ++x) {
        uint16_t v;
        std::memcpy(&v, p + static_cast<std::ptrdiff_t>(x) * pixelBytes, 2);
        out(x, static_cast<uint8_t>(std::min(255, v >> 7)));
      }
    } else {
      for (int x = 0; x < width; ++x) out(x, p[static_cast<std::ptrdiff_t>(x) * pixelBytes]);
    }
  }
};

const uint8_t* hostRow(const VLPSImage* image, int y) {
  return image->data + static_cast<std::ptrdiff_t>(y) * image->rowBytes;
}
uint8_t* displayRow(uint8_t* dst, int rowBytes, int y) { return dst + static_cast<std::ptrdiff_t>(y) * rowBytes; }

void convertSameSize(const VLPSImage* image, const RowReader& reader, uint8_t* dst, int dstRowBytes, int w,
                     int h) {
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = hostRow(image, y);
    uint8_t* out = displayRow(dst, dstRowBytes, y);
    for (int c = 0; c < 3; ++c) reader.read(src, c, w, [out, c](int x, uint8_t v) { out[4 * x + 2 - c] = v; });
    for (int x = 0; x < w; ++x) out[4 * x + 3] = 255;
  }
}

void convertResized(const VLPSImage* image, const RowReader& reader, uint8_t* dst, int dstRowBytes, int maxW,
                    int maxH, float scale) {
  GIMG<unsigned char> p(image->width, image->height);
  GIMG<unsigned char> q(maxW, maxH);
  const prim::Size area{maxW, maxH};
  for (int c = 0; c < 3; ++c) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < image->height; ++y) {
      uint8_t* plane = p.row(y);
      reader.read(hostRow(image, y), c, image->width, [plane](int x, uint8_t v) { plane[x] = v; });
    }
    prim::resizeBilinear8u(p.base, p.step, p.size(), q.base, q.step, area, scale, scale);
    prim::insertChannel<uint8_t, 4>(q.base, q.step, dst, dstRowBytes, 2 - c, area);
  }
  prim::setChannel<uint8_t, 4>(255, dst, dstRowBytes, 3, area);
  p.release();
  q.release();
}

}  // namespace

int hostToDisplay(const VLPSImage* image, uint8_t* dst, int32_t dstRowBytes, int32_t maxW, int32_t maxH,
                  float scale) {
  if (!image || !image->data || !dst || !(scale > 0)) return kFailed;
  const int type = image->pixelType;
  if (pixelTypeChannels(type) != 3) return kNotColour;
  const RowReader reader{pixelTypePixelBytes(type), type == kHostXrgb8 || type == kHostXrgb16 ? 1 : 0,
                         pixelTypeSampleBytes(type) == 2};
  const bool resize = scale > 1.01f || scale < 0.99f;
  if (!resize) {
    convertSameSize(image, reader, dst, dstRowBytes, std::min(maxW, image->width), std::min(maxH, image->height));
  } else if (maxW > 0 && maxH > 0 && image->width > 0 && image->height > 0) {
    convertResized(image, reader, dst, dstRowBytes, maxW, maxH, scale);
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
  if (!profiles || (!profiles->srcProfile && !profiles->dstProfile)) return 1;
  // The size slots are read through their low 32 bits as signed counts.
  const auto low32 = [](int64_t slot) { return static_cast<int32_t>(static_cast<uint32_t>(slot)); };
  try {
    return iccConvertQImage(profiles->srcProfile, low32(profiles->srcSize), profiles->dstProfile,
                            low32(profiles->dstSize), dst, dstRowBytes, maxW, maxH);
  } catch (...) {
    return kIccFailed;
  }
}

#include "road/effect/display_image.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "road/effect/export.h"
#include "foundation/host_pixels.h"
#include "foundation/icc_convert.h"
#include "foundation/img.h"
#include "foundation/kernel_clones.h"
#include "foundation/parallel.h"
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
    if constexpr (sizeof(Sample) == 1)
      return v;
    else
      return static_cast<uint8_t>(std::min(255, v >> 7));
  }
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
};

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

constexpr int kOne = 1 << prim::kBilinearWeightBits;

// One source row of B, G, R, A bytes interpolated across into int32 lanes of the same
// order: the plane resize's horizontal step.
VL_KERNEL_CLONES void interpolateAcross(const uint8_t* __restrict row,
                                        const prim::BilinearTap* __restrict taps,
                                        int width, int32_t* __restrict out) {
  for (int x = 0; x < width; ++x) {
    const prim::BilinearTap t = taps[x];
    const uint8_t* p0 = row + 4 * t.i0;
    const uint8_t* p1 = row + 4 * t.i1;
    for (int c = 0; c < 4; ++c) out[4 * x + c] = p0[c] * (kOne - t.w) + p1[c] * t.w;
  }
}

// One output row from two source rows interpolated across (a above, b below): the plane
// resize's vertical step and rounding (to nearest, ties to even). The values stay within
// 0 .. 255 x one x one, so no clamping is needed (and alpha, 255 in both, stays 255).
VL_KERNEL_CLONES void interpolateDown(const int32_t* __restrict a,
                                      const int32_t* __restrict b, int32_t w, int n,
                                      uint8_t* __restrict out) {
  constexpr int kShift = 2 * prim::kBilinearWeightBits;
  for (int i = 0; i < n; ++i) {
    const int32_t v = a[i] * (kOne - w) + b[i] * w;
    out[i] = static_cast<uint8_t>((v + (1 << (kShift - 1)) - 1 + ((v >> kShift) & 1)) >> kShift);
  }
}

// The source resized by the scale, all channels in one pass over the destination: each
// band of rows interpolates the source rows it needs across once (the last two are kept
// for the next output row) and then between them, with the plane resize's taps and
// rounding, so that every byte is the one resizeBilinear8u gives for its channel.
template <class L>
void convertResized(const VLPSImage* image, uint8_t* dst, int dstRowBytes, int maxW, int maxH, float scale) {
  const int sw = image->width, sh = image->height;
  IMG<unsigned char, 1> bgra(4 * sw, sh);
  vl::parallelRows(sh, sw, 6.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) L::toBgra(hostRow(image, y), sw, bgra.row(y));
  });
  const std::vector<prim::BilinearTap> tx = prim::bilinearTaps(maxW, sw, scale);
  const std::vector<prim::BilinearTap> ty = prim::bilinearTaps(maxH, sh, scale);
  const size_t across = 4 * static_cast<size_t>(maxW);
  vl::parallelRows(maxH, maxW, 1.0, [&](long y0, long y1) {
    std::vector<int32_t> kept(2 * across);
    int keptRow[2] = {-1, -1};
    // The slot holding source row sy interpolated across, filled when missing (never the
    // slot `busy`).
    auto acrossRow = [&](int sy, int busy) {
      for (int s = 0; s < 2; ++s)
        if (keptRow[s] == sy) return s;
      const int s = busy == 0 ? 1 : 0;
      interpolateAcross(bgra.row(sy), tx.data(), maxW, kept.data() + s * across);
      keptRow[s] = sy;
      return s;
    };
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const prim::BilinearTap v = ty[y];
      const int s0 = acrossRow(v.i0, -1);
      const int s1 = acrossRow(v.i1, s0);
      interpolateDown(kept.data() + s0 * across, kept.data() + s1 * across, v.w, static_cast<int>(across),
                      displayRow(dst, dstRowBytes, y));
    }
  });
  bgra.release();
}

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
  if (!image || !image->data || !dst || !(scale > 0)) return kFailed;
  const int type = image->pixelType;
  if (pixelTypeChannels(type) != 3) return kNotColour;
  switch (type) {
    case kHostRgb8: convert<Layout<uint8_t, 3, 0>>(image, dst, dstRowBytes, maxW, maxH, scale); break;
    case kHostRgb16: convert<Layout<uint16_t, 3, 0>>(image, dst, dstRowBytes, maxW, maxH, scale); break;
    case kHostXrgb8: convert<Layout<uint8_t, 4, 1>>(image, dst, dstRowBytes, maxW, maxH, scale); break;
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

/*
 * Converts the colours of interleaved frames in place, overwriting each pixel with its transformed
 * value. The 8-bit paths walk the rows through eachPixel and apply the arithmetic of vcolour,
 * while 16-bit frames go to whole-plane routines.
 */
#include <algorithm>
#include <cmath>

#include "families/filters/ycbcr601_planes.h"
#include "families/video/frame_colour8.h"
#include "families/video/frame_layout.h"

namespace {

// f(pixel) for every pixel of `bytes` bytes of an 8-bit frame.
template <class F>
void eachPixel(uint8_t* buf, int step, int W, int H, int bytes, F f) {
  for (int y = 0; y < H; ++y) {
    // The step is in bytes, and widening before the product keeps large frames from overflowing
    // int.
    uint8_t* p = buf + static_cast<std::ptrdiff_t>(y) * step;
    for (int x = 0; x < W; ++x, p += bytes) f(p);
  }
}

}  // namespace

// At depth 0 a pixel has four bytes; byte 0 is left alone and the colour sits in bytes 1 to 3.
// Reading and writing the same bytes works because the channels are passed by value. A depth
// outside 0..2 returns 0 with the buffer untouched.
int frameRgbToYCbCr601(int depth, void* buf, int step, int W, int H) {
  if (depth == 0)
    eachPixel(static_cast<uint8_t*>(buf), step, W, H, 4,
              [](uint8_t* p) { vcolour::rgbToYCbCr601(p[1], p[2], p[3], p + 1, p + 2, p + 3); });
  else if (depth == 1)
    rgbToYCbCr601Planes16u(static_cast<uint16_t*>(buf), step, {W, H});
  return depth >= 0 && depth <= 2 ? 1 : 0;
}

int frameYCbCr601ToRgb(int depth, void* buf, int step, int W, int H) {
  if (depth == 0)
    eachPixel(static_cast<uint8_t*>(buf), step, W, H, 4,
              [](uint8_t* p) { vcolour::yCbCr601ToRgb(p[1], p[2], p[3], p + 1, p + 2, p + 3); });
  else if (depth == 1)
    yCbCr601ToRgbPlanes16u(static_cast<uint16_t*>(buf), step, {W, H});
  return depth >= 0 && depth <= 2 ? 1 : 0;
}

int yCbCr601ToRgbInPlace8u(uint8_t* buf, int step, int W, int H) {
  eachPixel(buf, step, W, H, 3, [](uint8_t* p) { vcolour::yCbCr601ToRgb(p[0], p[1], p[2], p, p + 1, p + 2); });
  return 1;
}

int swapRedBlue32(uint8_t* buf, int step, int W, int H) {
  eachPixel(buf, step, W, H, 4, [](uint8_t* p) { std::swap(p[0], p[2]); });
  return 1;
}

int rgbToYuvInPlace8u(uint8_t* buf, int step, int W, int H) {
  eachPixel(buf, step, W, H, 3, [](uint8_t* p) { vcolour::rgbToYuv(p[0], p[1], p[2], p, p + 1, p + 2); });
  return 1;
}

int yuvToRgbInPlace8u(uint8_t* buf, int step, int W, int H) {
  eachPixel(buf, step, W, H, 3, [](uint8_t* p) { vcolour::yuvToRgb(p[0], p[1], p[2], p, p + 1, p + 2); });
  return 1;
}

int scaleYuvChroma8u(uint8_t* buf, int step, int W, int H, float gainU, float gainV) {
  // Gains are truncated to steps of 1/32, so 1.5 becomes 48.
  const int gain[2] = {static_cast<int>(32.0f * gainU), static_cast<int>(32.0f * gainV)};
  eachPixel(buf, step, W, H, 3, [&](uint8_t* p) {
    for (int c = 0; c < 2; ++c) {
      // The added term keeps 128, neutral chroma, fixed. With gain 48, a sample of 200 gives 9600
      // - 2048 = 7552, and 7552 / 32 = 236, which is 128 + 1.5 * 72. The product saturates at 16
      // bits before the offset is added.
      const int scaled = std::clamp(p[c + 1] * gain[c], -32768, 32767) + 128 * (32 - gain[c]);
      p[c + 1] = vcolour::sat8(static_cast<int>(std::nearbyint(scaled / 32.0)));
    }
  });
  return 1;
}

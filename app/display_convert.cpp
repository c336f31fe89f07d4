/*
 * Converts an image row by row, swapping red and blue and adding an opaque fourth byte.
 */
#include "display_convert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// 16384 gives 128; 65535 shifts to 511 and is held at 255.
inline unsigned char sampleToByte(uint16_t v) { return static_cast<unsigned char>(v >> 7 > 255 ? 255 : v >> 7); }

}  // namespace

void samplesToDisplay(const unsigned char* src, int srcRowBytes, bool sixteenBit, int width, int height,
                      unsigned char* dst, int dstRowBytes) {
  for (int y = 0; y < height; ++y) {
    // The row offset is computed in ptrdiff_t, so large images do not overflow int. Source and
    // destination rows must not overlap, as __restrict promises.
    const unsigned char* __restrict s = src + static_cast<ptrdiff_t>(y) * srcRowBytes;
    unsigned char* __restrict d = dst + static_cast<ptrdiff_t>(y) * dstRowBytes;
    if (sixteenBit) {
      for (int x = 0; x < width; ++x) {
        uint16_t rgb[3];
        // memcpy reads the three samples without needing an aligned source.
        std::memcpy(rgb, s + x * 6, 6);
        d[x * 4] = sampleToByte(rgb[2]);
        d[x * 4 + 1] = sampleToByte(rgb[1]);
        d[x * 4 + 2] = sampleToByte(rgb[0]);
        d[x * 4 + 3] = 255;
      }
    } else {
      for (int x = 0; x < width; ++x) {
        d[x * 4] = s[x * 3 + 2];
        d[x * 4 + 1] = s[x * 3 + 1];
        d[x * 4 + 2] = s[x * 3];
        d[x * 4 + 3] = 255;
      }
    }
  }
}

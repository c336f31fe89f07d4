/*
 * Replaces each sample by a median of three along one of two axes, choosing the axis whose three
 * samples lie closer to their median. The first form compares the row with the column of an image,
 * the second the column with the same position in the neighbouring planes. Neighbours are read
 * from src without bounds checks, so the region needs a border of one sample along both axes, and
 * dst must be a separate buffer.
 */
#include <cstdlib>

#include "families/susan/susan_smoothing.h"
#include "families/susan/susan_tables.h"

namespace susan {

// The cross median of every channel of the region's pixels; `pixel` samples a pixel.
void crossMedian(const uint8_t* src, uint8_t* dst, std::ptrdiff_t rowStride, int pixel, int channels, int x, int y,
                 int w, int h) {
  for (int row = 0; row < h; ++row) {
    const std::ptrdiff_t base = (y + row) * rowStride + static_cast<std::ptrdiff_t>(x) * pixel;
    for (std::ptrdiff_t q = base; q < base + static_cast<std::ptrdiff_t>(w) * pixel; q += pixel) {
      for (int ch = 0; ch < channels; ++ch) {
        const std::ptrdiff_t p = q + ch;
        const int c = src[p];
        const int l = src[p - pixel], r = src[p + pixel], u = src[p - rowStride], d = src[p + rowStride];
        const int mh = median3(l, c, r);
        const int mv = median3(u, c, d);
        // With l, c, r = 10, 50, 12 the median is 12 and dh = 40; with u, d = 48, 53 the median is
        // 50 and dv = 5, so 50 is written. A tie takes the row median.
        const int dh = std::abs(mh - l) + std::abs(mh - c) + std::abs(mh - r);
        const int dv = std::abs(mv - u) + std::abs(mv - c) + std::abs(mv - d);
        dst[p] = static_cast<uint8_t>(dh > dv ? mv : mh);
      }
    }
  }
}

}  // namespace susan

int cross_median_8u(const uint8_t* src, uint8_t* dst, int stride, int x, int y, int w, int h) {
  susan::crossMedian(src, dst, stride, 1, 1, x, y, w, h);
  return 1;
}

int cross_median_8u_planes(const uint8_t* src, uint8_t* dst, int width, int height, int y, int z, int rows,
                           int planes) {
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(width) * height;
  for (int k = z; k < z + planes; ++k) {
    // Rows are processed over their full width because no left or right neighbour is read. Rows y
    // - 1 and y + rows and planes z - 1 and z + planes must exist.
    for (int row = y; row < y + rows; ++row) {
      const std::ptrdiff_t base = k * plane + static_cast<std::ptrdiff_t>(row) * width;
      for (std::ptrdiff_t p = base; p < base + width; ++p) {
        const int c = src[p];
        const int u = src[p - width], d = src[p + width], before = src[p - plane], after = src[p + plane];
        const int mv = susan::median3(u, c, d);
        const int mt = susan::median3(before, c, after);
        const int dv = std::abs(mv - u) + std::abs(mv - c) + std::abs(mv - d);
        const int dt = std::abs(mt - before) + std::abs(mt - c) + std::abs(mt - after);
        dst[p] = static_cast<uint8_t>(dv > dt ? mt : mv);
      }
    }
  }
  return 1;
}

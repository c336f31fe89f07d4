// Plain 2x zoom of one channel of an interleaved 8-bit buffer.
#include <cstddef>

#include "foundation/plane_border.h"
#include "families/video/single_frame_zoom.h"
#include "families/video/single_frame_zoom_fronts.h"

int zoom2XFrontPlane8u(const uint8_t* src, int sampleStride, int srcRowStride, int w, int h, uint8_t* dst,
                       int dstRowStride, int scaleX, int scaleY) {
  if (scaleY != 2 || (scaleX != 1 && scaleX != 2)) return 0;
  if (w <= 0 || h <= 0) return 1;
  // The channel at (3, 3) of a plane with a replicated 3-pixel border, so that the last
  // column and row have neighbours to interpolate with.
  constexpr int kPad = 3;
  PlaneHolder<PlaneImage<uint8_t>> t, out;
  allocPlaneImage(t.get(), w + 2 * kPad, h + 2 * kPad);
  allocPlaneImage(out.get(), w * scaleX, h * scaleY);
  for (int j = 0; j < h; ++j) {
    const uint8_t* s = src + static_cast<std::ptrdiff_t>(j) * srcRowStride;
    uint8_t* d = t->row(kPad + j) + kPad;
    for (int i = 0; i < w; ++i) d[i] = s[static_cast<std::ptrdiff_t>(i) * sampleStride];
  }
  replicateBorder(t.get(), kPad, kPad, kPad, kPad);
  zoom2XBilinear8u(t.get(), w, h, kPad, kPad, out.get(), scaleX == 1 ? 1 : 2);
  for (int j = 0; j < out->size.height; ++j) {
    const uint8_t* s = out->row(j);
    uint8_t* d = dst + static_cast<std::ptrdiff_t>(j) * dstRowStride;
    for (int i = 0; i < out->size.width; ++i) d[static_cast<std::ptrdiff_t>(i) * sampleStride] = s[i];
  }
  return 1;
}

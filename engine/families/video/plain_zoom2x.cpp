// Plain 2x enlargement of one plane by line doubling or rounded neighbour means.
#include <algorithm>
#include <cstring>

#include "foundation/parallel.h"
#include "prim/detail.h"
#include "families/video/single_frame_zoom.h"

namespace {

// The sum is formed in 32 bits, so 255 + 255 or 32767 + 32767 cannot wrap before it is halved.
template <class T>
inline T mean2(T a, T b) {
  return static_cast<T>(prim::detail::shiftRoundHalfEven(static_cast<int32_t>(a) + static_cast<int32_t>(b), 1));
}

template <class T>
int plainZoom(const PlaneImage<T>* src, int w, int h, int x0, int y0, PlaneImage<T>* dst, int mode) {
  // The mode is tested before the size, so an unknown mode gives 0 even for an empty region.
  if (mode != 1 && mode != 2) return 0;
  if (w <= 0 || h <= 0) return 1;
  vl::parallelRows(h, static_cast<long>(w) * 4, 1.0, [&](long j0, long j1) {
    for (long jj = j0; jj < j1; ++jj) {
      const int j = static_cast<int>(jj);
      const T* s0 = src->row(y0 + j) + x0;
      // Row y0 + h is read for the last j, and mode 2 also reads column x0 + w, so src must hold
      // them.
      const T* s1 = src->row(y0 + j + 1) + x0;
      // Mode 1 doubles the rows only and keeps the width w; mode 2 fills 2 w x 2 h.
      if (mode == 1) {
        std::memcpy(dst->row(2 * j), s0, static_cast<std::size_t>(w) * sizeof(T));
        T* odd = dst->row(2 * j + 1);
        for (int i = 0; i < w; ++i) odd[i] = mean2(s0[i], s1[i]);
        continue;
      }
      T* even = dst->row(2 * j);
      T* odd = dst->row(2 * j + 1);
      for (int i = 0; i < w; ++i) {
        const T hz = mean2(s0[i], s0[i + 1]);
        even[2 * i] = s0[i];
        even[2 * i + 1] = hz;
        odd[2 * i] = mean2(s0[i], s1[i]);
        // The diagonal sample is a mean of two means already rounded, so it can differ from a
        // single rounded mean of the four pixels.
        odd[2 * i + 1] = mean2(mean2(s1[i], s1[i + 1]), hz);
      }
    }
  });
  return 1;
}

}  // namespace

int zoom2XBilinear8u(const PlaneImage<uint8_t>* src, int w, int h, int x0, int y0, PlaneImage<uint8_t>* dst,
                     int mode) {
  return plainZoom(src, w, h, x0, y0, dst, mode);
}
int zoom2XBilinear16s(const PlaneImage<int16_t>* src, int w, int h, int x0, int y0, PlaneImage<int16_t>* dst,
                      int mode) {
  return plainZoom(src, w, h, x0, y0, dst, mode);
}

// Host RGB buffers (8-bit, or 16-bit in 0..32768) to and from 16-bit plane triples.
#include <algorithm>

#include "foundation/base_conversions.h"
#include "foundation/parallel.h"
#include "foundation/plane_triple.h"

namespace {

// Splits packed rows into planes, applying f to each sample. The restrict qualifiers promise that
// a packed row and a plane row do not overlap, so the planes must not share memory with the
// source.
template <class S, class F>
void packedToPlanes(const S* src, int step, const TripleBlock& k, F f) {
  const int w = k.width;  // a local: 8-bit stores may alias anything
  vl::parallelRows(k.height, 3L * w, 1.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const S* __restrict s = prim::rowPtr(src, step, y);
      for (int c = 0; c < 3; ++c) {
        short* __restrict p = k.row(c, y);
        for (int x = 0; x < w; ++x) p[x] = f(s[3 * x + c]);
      }
    }
  });
}

// Reverse of packedToPlanes: each channel pass writes every third sample, and the three passes
// together fill the row. Bytes after the last pixel of a row are not written.
template <class D, class F>
void planesToPacked(const TripleBlock& k, D* dst, int step, F f) {
  const int w = k.width;  // a local: 8-bit stores may alias anything
  vl::parallelRows(k.height, 3L * w, 1.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      D* __restrict d = prim::rowPtr(dst, step, y);
      for (int c = 0; c < 3; ++c) {
        const short* __restrict p = k.row(c, y);
        for (int x = 0; x < w; ++x) d[3 * x + c] = f(p[x]);
      }
    }
  });
}

}  // namespace

// Planes hold 0..32767. A 16-bit 32768 is clamped because it would not fit in a short, and 8-bit
// values are multiplied by 128, so 255 becomes 32640.
int vlRGBPSToP3(int sixteenBit, const void* src, int step, int width, int height, GIMG<short>* const planes[3]) {
  const TripleBlock k(planes, width, height);
  if (sixteenBit)
    packedToPlanes(static_cast<const uint16_t*>(src), step, k,
                   [](uint16_t s) { return static_cast<short>(std::min<int>(s, 32767)); });
  else
    packedToPlanes(static_cast<const uint8_t*>(src), step, k, [](uint8_t s) { return static_cast<short>(s * 128); });
  return 1;
}

// Negative plane values become 0 before the unsigned cast. The shift by 7 truncates: 32640 and
// 32767 both give 255, and 127 gives 0. An 8-bit value taken through vlRGBPSToP3 therefore comes
// back unchanged.
int vlRGBP3ToPS(GIMG<short>* const planes[3], int sixteenBit, void* dst, int step, int width, int height) {
  const TripleBlock k(planes, width, height);
  if (sixteenBit)
    planesToPacked(k, static_cast<uint16_t*>(dst), step,
                   [](short p) { return static_cast<uint16_t>(std::max<int>(p, 0)); });
  else
    planesToPacked(k, static_cast<uint8_t*>(dst), step,
                   [](short p) { return static_cast<uint8_t>(std::max<int>(p, 0) >> 7); });
  return 1;
}

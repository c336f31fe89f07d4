// RGB <-> YUV between packed buffers and plane triples, and in place on plane triples.
#include "foundation/base_conversions.h"
#include "foundation/borders.h"
#include "foundation/parallel.h"
#include "foundation/plane_triple.h"
#include "prim/detail.h"

namespace {

// Truncation toward zero, saturated to 16 bits.
inline short toShort(float v) { return prim::detail::saturateFloat<int16_t, true>(v); }
inline float clampTo(float v, float hi) { return std::min(std::max(v, 0.0f), hi); }

// The weights add up to 1, so a gray pixel gets its own value as luma and chroma near 0.
inline float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// Forward transform of one pixel with the U and V factors given (scaled or not).
inline void toYuv(float r, float g, float b, float yScale, float uScale, float vScale, short& y, short& u,
                  short& v) {
  // The samples arrive as float copies, so y, u and v may name the pixel's own storage, as in
  // vlP3RGB2YUV.
  const float l = luma(r, g, b);
  y = toShort(l * yScale);
  // Chroma is signed. Blue 255 alone has l = 29.07, and the 8-bit factor gives 225.93 * 62.976,
  // stored as 14228.
  u = toShort((b - l) * uScale);
  v = toShort((r - l) * vScale);
}

// Inverse transform of one pixel, clamped to 0 .. hi and truncated.
template <class T>
inline void toRgb(float y, float u, float v, float hi, T& r, T& g, T& b) {
  // 1.14 and 2.032 are about 1 / 0.877 and 1 / 0.492, undoing toYuv's chroma factors. Clamping
  // before the casts turns negative results into 0 and keeps the rest within T.
  r = static_cast<T>(static_cast<int32_t>(clampTo(y + 1.14f * v, hi)));
  g = static_cast<T>(static_cast<int32_t>(clampTo(y - 0.394f * u - 0.581f * v, hi)));
  b = static_cast<T>(static_cast<int32_t>(clampTo(y + 2.032f * u, hi)));
}

template <class S>
void packedToYuv(const S* rgb, int step, const TripleBlock& k, float yScale, float uScale, float vScale) {
  const int w = k.width;  // a local: 8-bit stores may alias anything
  vl::parallelRows(k.height, 3L * w, 3.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      const S* __restrict s = prim::rowPtr(rgb, step, y);
      short* __restrict py = k.row(0, y);
      short* __restrict pu = k.row(1, y);
      short* __restrict pv = k.row(2, y);
      for (int x = 0; x < w; ++x)
        toYuv(s[3 * x], s[3 * x + 1], s[3 * x + 2], yScale, uScale, vScale, py[x], pu[x], pv[x]);
    }
  });
}

template <class D>
void yuvToPacked(const TripleBlock& k, float scale, float hi, D* rgb, int step) {
  const int w = k.width;  // a local: 8-bit stores may alias anything
  vl::parallelRows(k.height, 3L * w, 3.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      D* __restrict d = prim::rowPtr(rgb, step, y);
      const short* __restrict py = k.row(0, y);
      const short* __restrict pu = k.row(1, y);
      const short* __restrict pv = k.row(2, y);
      for (int x = 0; x < w; ++x)
        toRgb(py[x] * scale, pu[x] * scale, pv[x] * scale, hi, d[3 * x], d[3 * x + 1], d[3 * x + 2]);
    }
  });
}

// op(sample of plane 0, of plane 1, of plane 2) over plane 0's region, in place.
template <class Op>
void forEachPixelInPlace(GIMG<short>* const planes[3], Op op) {
  // Plane 0 alone gives the size, so the other two must cover the same region; the __restrict rows
  // need three distinct planes.
  const TripleBlock k(planes, planes[0]->roiWidth, planes[0]->roiHeight);
  const int w = k.width;
  vl::parallelRows(k.height, 3L * w, 3.0, [&](long y0, long y1) {
    for (int y = static_cast<int>(y0); y < y1; ++y) {
      short* __restrict p0 = k.row(0, y);
      short* __restrict p1 = k.row(1, y);
      short* __restrict p2 = k.row(2, y);
      for (int x = 0; x < w; ++x) op(p0[x], p1[x], p2[x]);
    }
  });
}

}  // namespace

int vlRGBToYUV(const uint8_t* rgb, int step, int width, int height, GIMG<short>* const planes[3]) {
  const TripleBlock k(planes, width, height);
  // The factor 128 keeps 7 fractional bits and still fits a short: 255 becomes 32640. 62.976 and
  // 112.256 are 0.492 and 0.877 times 128.
  packedToYuv(rgb, step, k, 128.0f, 62.976f, 112.256f);
  // Fills the margins around the block from its edge pixels; an empty block has none to copy. With
  // roiWidth 70, offX 3 and width 64, the right margin is 70 - 3 - 64 = 3.
  if (k.width > 0 && k.height > 0)
    for (short* origin : k.origin)
      replicateEdges<short, 1>(origin, k.step, {k.roiWidth, k.roiHeight}, k.offY, k.roiHeight - k.offY - k.height,
                               k.offX, k.roiWidth - k.offX - k.width);
  return 1;
}

int vlRGBToYUV(const int16_t* rgb, int step, int width, int height, GIMG<short>* const planes[3]) {
  // Samples go in unscaled, and unlike the 8-bit form this one does not fill the margins around
  // the block.
  packedToYuv(rgb, step, TripleBlock(planes, width, height), 1.0f, 0.492f, 0.877f);
  return 1;
}

int vlYUVToRGB(GIMG<short>* const planes[3], uint8_t* rgb, int step, int width, int height) {
  // 0.0078125 is 1 / 128. Truncating both ways can lose a step: blue 255 is stored as Y 3720 and U
  // 14228 and comes back as 254.
  yuvToPacked(TripleBlock(planes, width, height), 0.0078125f, 255.0f, rgb, step);
  return 1;
}

int vlYUVToRGB(GIMG<short>* const planes[3], uint16_t* rgb, int step, int width, int height) {
  yuvToPacked(TripleBlock(planes, width, height), 1.0f, 32767.0f, rgb, step);
  return 1;
}

int vlP3RGB2YUV(GIMG<short>* const planes[3]) {
  forEachPixelInPlace(planes, [](short& a, short& b, short& c) { toYuv(a, b, c, 1.0f, 0.492f, 0.877f, a, b, c); });
  return 1;
}

int vlP3YUV2RGB(GIMG<short>* const planes[3]) {
  // toRgb also takes float copies, so overwriting a, b and c in turn does not disturb the later
  // channels.
  forEachPixelInPlace(planes, [](short& a, short& b, short& c) { toRgb<short>(a, b, c, 32767.0f, a, b, c); });
  return 1;
}

// Grey dilation and erosion of 8-bit images with a Gaussian-shaped structuring function.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/borders.h"
#include "foundation/gauss_kernel.h"
#include "foundation/parallel.h"
#include "families/enhance/morphology_filter.h"
#include "prim/copy.h"

namespace {

struct Tap {
  int dx, dy;
  int16_t value;
};

// dilate: destination := max over the window of (source + f), f <= 0 with f(0) = 0;
// erode: min of (source + f) with f >= 0. Edges are replicated. A spread of 0 or less
// shrinks the function to its centre: the destination is a copy.
// A destination smaller than the source receives the part it covers.
void gaussMorphology(const GIMG<unsigned char>* src, GIMG<unsigned char>* dst, float s, bool dilate) {
  const int sw = src->roiWidth, sh = src->roiHeight;
  const int w = std::min(sw, dst->roiWidth), h = std::min(sh, dst->roiHeight);
  if (w <= 0 || h <= 0) return;
  if (!(s > 0.0f)) {
    dst->status = prim::copy(src->roiOrigin, src->step, dst->roiOrigin, dst->step, prim::Size{w, h});
    return;
  }
  const int r = std::max(1, static_cast<int>(std::min(1.5 * s + 0.49, 2000.0)));
  const int n = 2 * r + 1;
  int32_t* f = gaussMask32s(n, dilate ? 255 : -255, s);
  // Taps that can change the result: |f| < 255 (the centre alone already reaches
  // any value a tap of 255 or more could give).
  std::vector<Tap> taps;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const int32_t v = f[j * n + i];
      if (v > -255 && v < 255) taps.push_back({j, i, static_cast<int16_t>(v)});
    }
  prim::freeVector(f);

  GIMG<unsigned char> padded(sw + 2 * r, sh + 2 * r);
  prim::copy(src->roiOrigin, src->step, padded.row(r) + r, padded.step, prim::Size{sw, sh});
  replicateBufferBorder8u(padded.base, padded.step, padded.size(), r, r, r, r);
  const double cost = static_cast<double>(taps.size());
  vl::parallelRows(h, w, cost, [&](long y0, long y1) {
    std::vector<int16_t> acc(static_cast<std::size_t>(w));
    for (long y = y0; y < y1; ++y) {
      std::fill(acc.begin(), acc.end(), static_cast<int16_t>(dilate ? -1024 : 1024));
      int16_t* __restrict a = acc.data();
      for (const Tap& t : taps) {
        const uint8_t* __restrict row = padded.row(static_cast<int>(y) + t.dy) + t.dx;
        const int16_t v = t.value;
        if (dilate)
          for (int x = 0; x < w; ++x) a[x] = std::max<int16_t>(a[x], static_cast<int16_t>(row[x] + v));
        else
          for (int x = 0; x < w; ++x) a[x] = std::min<int16_t>(a[x], static_cast<int16_t>(row[x] + v));
      }
      uint8_t* out = dst->roiRow(static_cast<int>(y));
      for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(a[x]);
    }
  });
  padded.release();
}

}  // namespace

int MorphologyFilter::gaussDilate(const GIMG<unsigned char>* source, GIMG<unsigned char>* destination, float s) {
  gaussMorphology(source, destination, s, true);
  return 1;
}

int MorphologyFilter::gaussErode(const GIMG<unsigned char>* source, GIMG<unsigned char>* destination, float s) {
  gaussMorphology(source, destination, s, false);
  return 1;
}

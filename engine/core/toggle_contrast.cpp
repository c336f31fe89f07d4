#include "core/toggle_contrast.h"

#include <algorithm>
#include <cstring>

#include "prim/copy.h"
#include "prim/morphology.h"

namespace {

enum class Extreme { kMax, kMin };

// work := r rounds of the 3 x 3 extreme over its interior, each followed by copying
// row 1 into row 0, row h - 2 into row h - 1, then column 1 into column 0 and column
// w - 2 into column w - 1 of every row.
void localExtreme(GIMG<float>& work, int r, Extreme which) {
  const int w = work.width, h = work.height;
  const prim::Size inner{w - 2, h - 2};
  float* origin = work.row(1) + 1;
  for (int i = 0; i < r; ++i) {
    if (which == Extreme::kMax)
      work.status = prim::dilate3x3InPlace(origin, work.step, inner);
    else
      work.status = prim::erode3x3InPlace(origin, work.step, inner);
    if (h >= 2) {
      std::memcpy(work.row(0), work.row(1), sizeof(float) * static_cast<size_t>(w));
      std::memcpy(work.row(h - 1), work.row(h - 2), sizeof(float) * static_cast<size_t>(w));
    }
    if (w >= 2)
      for (int y = 0; y < h; ++y) {
        float* row = work.row(y);
        row[0] = row[1];
        row[w - 1] = row[w - 2];
      }
  }
}

}  // namespace

int toggleContrast32f(GIMG<float>* img, int radius) {
  const int r = std::min(radius, 32);
  if (r <= 0) return 1;
  const int w = img->roiWidth, h = img->roiHeight;
  const prim::Size size{w, h};
  GIMG<float> hi(w, h), lo(w, h);
  prim::copy(img->roiOrigin, img->step, hi.base, hi.step, size);
  prim::copy(img->roiOrigin, img->step, lo.base, lo.step, size);
  localExtreme(hi, r, Extreme::kMax);
  localExtreme(lo, r, Extreme::kMin);
  for (int y = 0; y < h; ++y) {
    float* __restrict p = img->roiRow(y);
    const float* __restrict a = hi.row(y);
    const float* __restrict b = lo.row(y);
    for (int x = 0; x < w; ++x) {
      const float up = a[x] - p[x], down = p[x] - b[x];
      p[x] = up > down ? b[x] : a[x];
    }
  }
  hi.release();
  lo.release();
  return 1;
}

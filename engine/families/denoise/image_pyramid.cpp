/*
 * Splits a float plane into successively halved levels and folds them back. build pads the source
 * so that every halving is exact, then reduces level by level, subtracting the expanded coarser
 * level when band-pass differences are wanted. reconstruct and extractDetail work in place on the
 * levels that build left, so both change what later calls see.
 */
#include "families/denoise/image_pyramid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/borders.h"
#include "foundation/parallel.h"
#include "prim/pyramid.h"

namespace {

// dst := dst + sign x src over dst's size, rows in parallel.
void addInto(GIMG<float>& dst, const GIMG<float>& src, float sign) {
  const int w = dst.width;
  vl::parallelRows(dst.height, w, 1.0, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      float* __restrict d = dst.row(static_cast<int>(y));
      const float* __restrict s = src.row(static_cast<int>(y));
      for (int x = 0; x < w; ++x) d[x] += sign * s[x];
    }
  });
}

// For example 1080 with m 16 becomes 67 x 16 + 16 = 1088, while 1088 stays as it is.
int roundedUp(int size, int m) { return size % m == 0 ? size : size / m * m + m; }

}  // namespace

void CImagePyramid::down(const GIMG<float>& src, GIMG<float>& dst) {
  vl::parallelRows(dst.height, src.width, 10.0, [&](long y0, long y1) {
    prim::pyrDownRows32f(src.base, src.step, src.size(), dst.base, dst.step, static_cast<int>(y0),
                         static_cast<int>(y1));
  });
}

void CImagePyramid::up(const GIMG<float>& src, GIMG<float>& dst) {
  vl::parallelRows(dst.height, dst.width, 4.0, [&](long y0, long y1) {
    prim::pyrUpRows32f(src.base, src.step, src.size(), dst.base, dst.step, static_cast<int>(y0),
                       static_cast<int>(y1));
  });
}

void CImagePyramid::releaseLevels() {
  for (auto& l : level) {
    delete l;
    // Nulling the entry lets allocate and the destructor release again without a double delete.
    l = nullptr;
  }
  built = false;
}

int CImagePyramid::allocate(int width, int height) {
  releaseLevels();
  // Reads nLevels, so build stores the new count before calling this.
  for (int k = 0; k <= nLevels && k < 8; ++k) {
    level[k] = new GIMG<float>(width, height);
    width /= 2;
    height /= 2;
  }
  return 1;
}

int CImagePyramid::build(const GIMG<float>* src, int n, bool lap) {
  if (n < 1 || n > 7) return 4;
  // The added 0.1 keeps the truncation from losing one if pow lands just under the integer.
  const int m = static_cast<int>(std::pow(2.0, n) + 0.1);
  const int w = roundedUp(src->roiWidth, m), h = roundedUp(src->roiHeight, m);
  // Compared before the fields below are overwritten. A folded pyramid has its flag cleared, so
  // the next Laplacian build allocates afresh.
  const bool rebuild = n != nLevels || lap != laplacian || !level[0] || level[0]->width != w || level[0]->height != h;
  nLevels = n;
  laplacian = lap;
  if (rebuild) allocate(w, h);
  const GIMG<float> view(src->roiWidth, src->roiHeight, const_cast<float*>(src->roiOrigin), src->step);
  copyExtend32f(&view, level[0]);
  for (int k = 0; k < n; ++k) {
    // Level k must still be Gaussian here; its difference is taken only after level k + 1 has been
    // made from it.
    down(*level[k], *level[k + 1]);
    if (lap) {
      GIMG<float> expanded(level[k]->width, level[k]->height);
      up(*level[k + 1], expanded);
      addInto(*level[k], expanded, -1.0f);
      expanded.release();
    }
  }
  built = true;
  return 0;
}

int CImagePyramid::reconstruct(GIMG<float>* dst) {
  if (!built || !level[0]) return 4;
  if (laplacian) {
    // Coarsest first: level k + 1 must be fully restored before it is expanded into level k.
    for (int k = nLevels - 1; k >= 0; --k) {
      GIMG<float> expanded(level[k]->width, level[k]->height);
      up(*level[k + 1], expanded);
      addInto(*level[k], expanded, 1.0f);
      expanded.release();
    }
    laplacian = false;  // the levels are Gaussian now
  }
  const int w = std::min(level[0]->width, dst->roiWidth), h = std::min(level[0]->height, dst->roiHeight);
  for (int y = 0; y < h; ++y) std::memcpy(dst->roiRow(y), level[0]->row(y), sizeof(float) * w);
  return 0;
}

int CImagePyramid::extractDetail(int k, GIMG<float>* out) {
  if (!built || laplacian || k < 0 || k >= nLevels) return 4;
  GIMG<float>& lk = *level[k];
  if (out->roiWidth != lk.width || out->roiHeight != lk.height) return 2;
  for (int y = 0; y < lk.height; ++y) std::memcpy(out->roiRow(y), lk.row(y), sizeof(float) * lk.width);
  // Level k loses its detail here, so repeating the call for the same k yields zeros, and a later
  // call for k - 1 expands this smoothed level.
  up(*level[k + 1], lk);
  GIMG<float> o(lk.width, lk.height, out->roiOrigin, out->step);  // out's region as a whole image
  addInto(o, lk, -1.0f);
  return 0;
}

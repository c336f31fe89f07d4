#include <algorithm>

#include "foundation/borders.h"
#include "prim/copy.h"

int copyExtend32f(const GIMG<float>* src, GIMG<float>* dst) {
  const int w = src->width, h = src->height, W = dst->width, H = dst->height;
  prim::copy(src->roiOrigin, src->step, dst->roiOrigin, dst->step, {std::min(w, W), std::min(h, H)});
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return 1;
  // Repeat the last source row downwards, then the last source column to the right.
  const int lastRow = std::min(h, H) - 1;
  const int lastCol = std::min(w, W) - 1;
  replicateEdges<float, 1>(dst->roiOrigin, dst->step, {W, H}, 0, H - lastRow - 1, 0, W - lastCol - 1);
  return 1;
}

// Border bands of plane records.
#pragma once
#include <cstring>

#include "foundation/borders.h"
#include "foundation/plane_image.h"

// Fills the border bands of every plane from the nearest inner row or column: first the
// top and bottom rows, then the left and right columns over all rows, so the corner
// blocks take the nearest inner corner pixel. Bands must leave at least one inner row
// and column (wider bands are clipped to leave one).
template <class T>
void replicateBorder(PlaneImage<T>* rec, int top, int bottom, int left, int right) {
  if (rec->data) replicateEdges<T>(rec->data, rec->step, rec->size, top, bottom, left, right);
}
template <class T>
void replicateBorder(PlaneImage3<T>* rec, int top, int bottom, int left, int right) {
  if (!rec->data[0]) return;
  for (T* plane : rec->data) replicateEdges<T>(plane, rec->step, rec->size, top, bottom, left, right);
}

// The float one-plane form differs: its arguments come in the order (left, right, top,
// bottom), and the left and right columns are filled only in the inner rows top ..
// height - bottom - 1, so its four corner blocks keep their values.
inline void replicateBorder(PlaneImage<float>* rec, int left, int right, int top, int bottom) {
  if (!rec->data) return;
  replicateEdges<float>(rec->data, rec->step, rec->size, top, bottom, 0, 0);
  const int inner = rec->size.height - std::max(top, 0) - std::max(bottom, 0);
  if (inner > 0)
    replicateEdges<float>(rec->row(std::max(top, 0)), rec->step, {rec->size.width, inner}, 0, 0, left, right);
}

// Copies the top and bottom bands (bandHeight rows of src's width) and the left and
// right bands (bandWidth columns over src's height) from src to the same places of dst;
// the interior of dst is not touched.
template <class T>
void copyBorderFrame(const PlaneImage<T>* src, PlaneImage<T>* dst, int bandWidth, int bandHeight) {
  const int w = src->size.width, h = src->size.height;
  if (!src->data || !dst->data || w <= 0 || h <= 0) return;
  auto copyRow = [&](int y, int x0, int n) {
    if (n > 0)
      std::memcpy(prim::rowPtr(dst->data, dst->step, y) + x0, prim::rowPtr(src->data, src->step, y) + x0,
                  sizeof(T) * n);
  };
  for (int y = 0; y < h; ++y) {
    if (y < bandHeight || y >= h - bandHeight) {
      copyRow(y, 0, w);
    } else {
      copyRow(y, 0, bandWidth);
      copyRow(y, w - bandWidth, bandWidth);
    }
  }
}

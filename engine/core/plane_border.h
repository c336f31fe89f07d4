// Border bands of plane records.
#pragma once
#include <cstring>

#include "core/plane_image.h"

namespace planedetail {
// Rows 0 .. top - 1 := row top; rows h - bottom .. h - 1 := row h - bottom - 1; then, in
// rows y0 .. y1 - 1, columns 0 .. left - 1 := column left and columns w - right .. w - 1
// := column w - right - 1.
template <class T>
void replicatePlaneBorder(T* data, int step, IppiSize size, int top, int bottom, int left, int right, int y0,
                          int y1) {
  const int w = size.width, h = size.height;
  if (!data || w <= 0 || h <= 0) return;
  const std::size_t rowBytes = sizeof(T) * w;
  for (int y = 0; y < top; ++y) std::memcpy(prim::rowPtr(data, step, y), prim::rowPtr(data, step, top), rowBytes);
  for (int y = h - bottom; y < h; ++y)
    std::memcpy(prim::rowPtr(data, step, y), prim::rowPtr(data, step, h - bottom - 1), rowBytes);
  for (int y = y0; y < y1; ++y) {
    T* r = prim::rowPtr(data, step, y);
    if (left > 0)
      for (int x = 0; x < left; ++x) r[x] = r[left];
    if (right > 0)
      for (int x = w - right; x < w; ++x) r[x] = r[w - right - 1];
  }
}
}  // namespace planedetail

// Fills the border bands of every plane from the nearest inner row or column: first the
// top and bottom rows, then the left and right columns over all rows, so the corner
// blocks take the nearest inner corner pixel. Bands must leave at least one inner row
// and column.
template <class T>
void replicateBorder(PlaneImage<T>* rec, int top, int bottom, int left, int right) {
  planedetail::replicatePlaneBorder(rec->data, rec->step, rec->size, top, bottom, left, right, 0, rec->size.height);
}
template <class T>
void replicateBorder(PlaneImage3<T>* rec, int top, int bottom, int left, int right) {
  for (T* plane : rec->data)
    planedetail::replicatePlaneBorder(plane, rec->step, rec->size, top, bottom, left, right, 0, rec->size.height);
}

// The float one-plane form differs: its arguments come in the order (left, right, top,
// bottom), and the left and right columns are filled only in the inner rows top ..
// height - bottom - 1, so its four corner blocks keep their values.
inline void replicateBorder(PlaneImage<float>* rec, int left, int right, int top, int bottom) {
  planedetail::replicatePlaneBorder(rec->data, rec->step, rec->size, top, bottom, left, right, top,
                                    rec->size.height - bottom);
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

// Views of a band of rows of a plane record: the same samples (no copy), rows y0 .. y1 - 1
// of the record as rows 0 .. y1 - y0 of the view. A record without samples gives a view
// without samples. For kernels that share out per-pixel steps over bands of rows.
#pragma once
#include "foundation/plane_image.h"

template <class T>
PlaneImage<T> rowBand(const PlaneImage<T>& p, int y0, int y1) {
  return PlaneImage<T>{p.data ? p.row(y0) : nullptr, p.step, {p.size.width, y1 - y0}};
}

template <class T, int N>
PlaneImageN<T, N> rowBand(const PlaneImageN<T, N>& p, int y0, int y1) {
  PlaneImageN<T, N> band = p;
  for (int k = 0; k < N; ++k) band.data[k] = p.data[k] ? p.row(k, y0) : nullptr;
  band.size.height = y1 - y0;
  return band;
}

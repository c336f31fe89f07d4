// Masked maximum and minimum updates through a caller's 8-bit mask plane (at least the
// compared size): mask := 255 where a > b (copyWhereGreater) or a < b (copyWhereLess),
// else 0; then b := a where the mask is set. Each returns the last primitive's status.
#pragma once
#include "foundation/plane_image.h"
#include "prim/compare.h"
#include "prim/copy.h"

namespace planedetail {
template <class T>
int maskedUpdate(const T* a, int aStep, PlaneImage<T>* b, PlaneImage<uint8_t>* mask, IppiSize size, prim::Cmp op) {
  int st = prim::compare(a, aStep, b->data, b->step, mask->data, mask->step, size, op);
  if (st != 0) return st;
  return prim::copyMasked(a, aStep, b->data, b->step, mask->data, mask->step, size);
}
template <class T>
const T* pixelAt(const PlaneImage<T>& p, int x, int y) {
  return p.data ? prim::rowPtr(p.data, p.step, y) + x : nullptr;
}
}  // namespace planedetail

// b := max(a, b) over the size of a.
template <class T>
int copyWhereGreater(const PlaneImage<T>* a, PlaneImage<T>* b, PlaneImage<uint8_t>* mask) {
  return planedetail::maskedUpdate(a->data, a->step, b, mask, a->size, prim::Cmp::kGreater);
}
template <class T>
int copyWhereLess(const PlaneImage<T>* a, PlaneImage<T>* b, PlaneImage<uint8_t>* mask) {
  return planedetail::maskedUpdate(a->data, a->step, b, mask, a->size, prim::Cmp::kLess);
}

// a is read from its pixel (x, y) on, over the size of b.
template <class T>
int copyWhereGreater(const PlaneImage<T>* a, int x, int y, PlaneImage<T>* b, PlaneImage<uint8_t>* mask) {
  return planedetail::maskedUpdate(planedetail::pixelAt(*a, x, y), a->step, b, mask, b->size, prim::Cmp::kGreater);
}
template <class T>
int copyWhereLess(const PlaneImage<T>* a, int x, int y, PlaneImage<T>* b, PlaneImage<uint8_t>* mask) {
  return planedetail::maskedUpdate(planedetail::pixelAt(*a, x, y), a->step, b, mask, b->size, prim::Cmp::kLess);
}

// Three planes: compared on plane 0 over the size of b (a read from (x, y) on); all
// three planes of b take a's samples where the comparison holds.
template <class T>
int copyWhereCompared3(const PlaneImage3<T>* a, int x, int y, PlaneImage3<T>* b, PlaneImage<uint8_t>* mask,
                       prim::Cmp op) {
  PlaneImage<T> a0 = a->plane(0), b0 = b->plane(0);
  int st = prim::compare(planedetail::pixelAt(a0, x, y), a->step, b0.data, b->step, mask->data, mask->step,
                         b->size, op);
  for (int k = 0; k < 3 && st == 0; ++k)
    st = prim::copyMasked(planedetail::pixelAt(a->plane(k), x, y), a->step, b->data[k], b->step, mask->data,
                          mask->step, b->size);
  return st;
}
template <class T>
int copyWhereGreater(const PlaneImage3<T>* a, int x, int y, PlaneImage3<T>* b, PlaneImage<uint8_t>* mask) {
  return copyWhereCompared3(a, x, y, b, mask, prim::Cmp::kGreater);
}
template <class T>
int copyWhereLess(const PlaneImage3<T>* a, int x, int y, PlaneImage3<T>* b, PlaneImage<uint8_t>* mask) {
  return copyWhereCompared3(a, x, y, b, mask, prim::Cmp::kLess);
}

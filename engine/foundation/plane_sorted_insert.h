// Per-pixel sorted lists of planes.
#pragma once
#include "foundation/plane_image.h"
#include "prim/compare.h"
#include "prim/copy.h"

// Keeps, per pixel, the n smallest values seen so far in ascending order in entries
// 0 .. n - 1: a value smaller than entry i shifts entries i .. n - 2 up by one and takes
// place i; the largest value drops out. Runs over the size of a; mask is a caller's 8-bit
// scratch plane of at least that size. Returns the last primitive's status.
template <class T>
int insertSortedPlanes(const PlaneImage<T>* a, PlaneImage<T>* entries, int n, PlaneImage<uint8_t>* mask) {
  int st = 0;
  for (int i = n - 1; i >= 0 && st == 0; --i) {
    PlaneImage<T>& e = entries[i];
    st = prim::compare(a->data, a->step, e.data, e.step, mask->data, mask->step, a->size, prim::Cmp::kLess);
    if (st == 0 && i != n - 1)
      st = prim::copyMasked(e.data, e.step, entries[i + 1].data, entries[i + 1].step, mask->data, mask->step,
                            a->size);
    if (st == 0) st = prim::copyMasked(a->data, a->step, e.data, e.step, mask->data, mask->step, a->size);
  }
  return st;
}

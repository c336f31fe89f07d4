// Caller-supplied work planes of the plane-record filters: a work plane smaller than
// what a filter needs is reallocated to the needed size (its contents are scratch), so a
// filter never writes past a caller's plane. Throws MemoryException when it cannot.
#pragma once
#include "foundation/plane_image.h"

namespace planefilter {

// Whether a caller's record has planes of at least w x h.
template <class T>
bool holdsAtLeast(const PlaneImage<T>& rec, int w, int h) {
  return (rec.data || w <= 0 || h <= 0) && rec.size.width >= w && rec.size.height >= h;
}
template <class T>
bool holdsAtLeast(const PlaneImage3<T>& rec, int w, int h) {
  return (rec.data[0] || w <= 0 || h <= 0) && rec.size.width >= w && rec.size.height >= h;
}

template <class T>
void ensureAtLeast(PlaneImage<T>& rec, int w, int h) {
  if (rec.data && rec.size.width >= w && rec.size.height >= h) return;
  freePlaneImage(&rec);
  allocPlaneImage(&rec, w, h);
}

}  // namespace planefilter

namespace planefilter {

template <class T>
void ensureAtLeast(PlaneImage3<T>& rec, int w, int h) {
  if (rec.data[0] && rec.size.width >= w && rec.size.height >= h) return;
  freePlaneImage3(&rec);
  allocPlaneImage3(&rec, w, h);
}

}  // namespace planefilter

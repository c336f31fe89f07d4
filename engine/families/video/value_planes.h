// One-plane and three-plane records seen alike: the number of planes and plane k as a
// one-plane record (sharing the record's step).
#pragma once
#include "foundation/plane_image.h"

template <class T>
int planeCount(const PlaneImage<T>&) {
  return 1;
}
template <class T>
int planeCount(const PlaneImage3<T>&) {
  return 3;
}
template <class T>
PlaneImage<T> planeOf(const PlaneImage<T>& p, int) {
  return p;
}
template <class T>
PlaneImage<T> planeOf(const PlaneImage3<T>& p, int k) {
  return p.plane(k);
}

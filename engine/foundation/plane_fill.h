// Fills of plane records; each returns the primitive's status.
#pragma once
#include "foundation/plane_image.h"
#include "prim/fill.h"

// Every pixel of the plane := value.
template <class T>
int setPlaneImage(T value, PlaneImage<T>* rec) {
  return prim::set(value, rec->data, rec->step, rec->size);
}

// Every pixel of the three planes := value.
template <class T>
int setPlaneImage3(T value, PlaneImage3<T>* rec) {
  int status = 0;
  for (T* plane : rec->data) status = prim::set(value, plane, rec->step, rec->size);
  return status;
}

// 8-bit form with one value per plane.
inline int setPlaneImage3(uint8_t v0, uint8_t v1, uint8_t v2, PlaneImage3<uint8_t>* rec) {
  const uint8_t v[3] = {v0, v1, v2};
  int status = 0;
  for (int k = 0; k < 3; ++k) status = prim::set(v[k], rec->data[k], rec->step, rec->size);
  return status;
}

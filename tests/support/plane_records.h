// Test helpers for plane records: an owned PlaneImage / PlaneImage3 freed on scope exit,
// filled from a function of (x, y) and read back as a vector.
#pragma once
#include <vector>

#include "foundation/plane_image.h"

// Pairs allocating a plane record in the constructor with freeing it in the destructor, so a
// pointer to rec or its rows holds only while the owner lives.
template <class T>
struct OwnedPlane {
  PlaneImage<T> rec;
  OwnedPlane(int w, int h) { allocPlaneImage(&rec, w, h); }
  // Delegating first means the destructor still frees rec if fn throws.
  template <class Fn>
  OwnedPlane(int w, int h, Fn fn) : OwnedPlane(w, h) { fill(fn); }
  // A member-wise copy would have rec freed twice, once by each owner.
  OwnedPlane(const OwnedPlane&) = delete;
  OwnedPlane& operator=(const OwnedPlane&) = delete;
  ~OwnedPlane() { freePlaneImage(&rec); }
  template <class Fn>
  void fill(Fn fn) {
    for (int y = 0; y < rec.size.height; ++y)
      for (int x = 0; x < rec.size.width; ++x) at(x, y) = static_cast<T>(fn(x, y));
  }
  T& at(int x, int y) { return rec.row(y)[x]; }
  // Takes just width samples from each row, so the result is packed: in a 4 x 2 plane, sample (1,
  // 1) lands at index 1 * 4 + 1 = 5.
  std::vector<T> values() const {
    std::vector<T> v;
    for (int y = 0; y < rec.size.height; ++y) v.insert(v.end(), rec.row(y), rec.row(y) + rec.size.width);
    return v;
  }
};

template <class T>
struct OwnedPlanes3 {
  PlaneImage3<T> rec;
  OwnedPlanes3(int w, int h) { allocPlaneImage3(&rec, w, h); }
  OwnedPlanes3(const OwnedPlanes3&) = delete;
  OwnedPlanes3& operator=(const OwnedPlanes3&) = delete;
  ~OwnedPlanes3() { freePlaneImage3(&rec); }
  // A stateful fn sees x change fastest and c slowest; each result is cast to T without clamping.
  template <class Fn>  // fn(c, x, y)
  void fill(Fn fn) {
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < rec.size.height; ++y)
        for (int x = 0; x < rec.size.width; ++x) at(c, x, y) = static_cast<T>(fn(c, x, y));
  }
  T& at(int c, int x, int y) { return rec.row(c, y)[x]; }
  std::vector<T> values(int c) const {
    std::vector<T> v;
    for (int y = 0; y < rec.size.height; ++y) v.insert(v.end(), rec.row(c, y), rec.row(c, y) + rec.size.width);
    return v;
  }
};

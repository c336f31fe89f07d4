// Plane-image records of the older filter code: plain values without virtual operations.
//   PlaneImage<T>   one plane (T may be a packed pixel such as Packed3<uint16_t>)
//   PlaneImage3<T>  three planes in one block of 3 x height rows (plane k starts
//                   k x height x step bytes after plane 0; the block belongs to data[0])
//   PlaneImage4<T>  the same with four planes
// An empty record has every field zero. A record owns its block, which comes from
// prim::mallocImage and goes back through prim::freeImage; nothing counts references.
#pragma once
#include <cstdint>

#include "foundation/errors.h"
#include "prim/core.h"

using IppiSize = prim::Size;
using IppiRect = prim::Rect;

// A packed pixel of three samples (channel 0, 1, 2 = R, G, B or Y, U, V).
template <class T>
struct Packed3 {
  T c[3];
};

template <class T>
struct PlaneImage {
  T* data = nullptr;
  int32_t step = 0;
  IppiSize size = {0, 0};

  T* row(int y) const { return prim::rowPtr(data, step, y); }
};

template <class T, int N>
struct PlaneImageN {
  T* data[N] = {};
  int32_t step = 0;
  IppiSize size = {0, 0};

  T* row(int plane, int y) const { return prim::rowPtr(data[plane], step, y); }
  PlaneImage<T> plane(int k) const { return PlaneImage<T>{data[k], step, size}; }
};

template <class T> using PlaneImage3 = PlaneImageN<T, 3>;
template <class T> using PlaneImage4 = PlaneImageN<T, 4>;

namespace planedetail {
inline bool emptyArea(int w, int h) { return w <= 0 || h <= 0; }

template <class T, int N>
void allocPlanes(PlaneImageN<T, N>* rec, int w, int h) {
  rec->size = {w, h};
  for (T*& p : rec->data) p = nullptr;
  rec->step = 0;
  if (emptyArea(w, h)) return;
  const int64_t widthBytes = static_cast<int64_t>(w) * static_cast<int64_t>(sizeof(T));
  const int64_t rows = static_cast<int64_t>(h) * N;
  if (widthBytes > INT32_MAX || rows > INT32_MAX) throw MemoryException();
  int step = 0;
  T* block = static_cast<T*>(prim::mallocImage(static_cast<int>(widthBytes), static_cast<int>(rows), &step));
  if (!block) throw MemoryException();
  rec->step = step;
  for (int k = 0; k < N; ++k) rec->data[k] = prim::rowPtr(block, step, k * h);
}
}  // namespace planedetail

// size := (w, h); an empty area (w or h not positive) leaves data null and step 0;
// otherwise allocates w x h pixels of T. The previous block is not released.
// Throws MemoryException when memory is exhausted.
template <class T>
void allocPlaneImage(PlaneImage<T>* rec, int w, int h) {
  rec->size = {w, h};
  rec->data = nullptr;
  rec->step = 0;
  if (planedetail::emptyArea(w, h)) return;
  const int64_t widthBytes = static_cast<int64_t>(w) * static_cast<int64_t>(sizeof(T));
  if (widthBytes > INT32_MAX) throw MemoryException();
  int step = 0;
  T* block = static_cast<T*>(prim::mallocImage(static_cast<int>(widthBytes), h, &step));
  if (!block) throw MemoryException();
  rec->data = block;
  rec->step = step;
}

// Three planes in one block; as allocPlaneImage otherwise.
template <class T>
void allocPlaneImage3(PlaneImage3<T>* rec, int w, int h) {
  planedetail::allocPlanes(rec, w, h);
}
template <class T>
void allocPlaneImage4(PlaneImage4<T>* rec, int w, int h) {
  planedetail::allocPlanes(rec, w, h);
}

// Constructor form: a fresh record of w x h.
template <class T>
PlaneImage3<T> makePlaneImage3(int w, int h) {
  PlaneImage3<T> rec;
  allocPlaneImage3(&rec, w, h);
  return rec;
}

// Frees the block and zeroes the record; nothing for a null record pointer.
template <class T>
void freePlaneImage(PlaneImage<T>* rec) {
  if (!rec) return;
  prim::freeImage(rec->data);
  *rec = PlaneImage<T>{};
}

// Frees only a record that holds a block; a record with null data (its size included)
// is left unchanged.
template <class T>
void freePlaneImageData(PlaneImage<T>* rec) {
  if (!rec || !rec->data) return;
  freePlaneImage(rec);
}

template <class T, int N>
void freePlaneImageN(PlaneImageN<T, N>* rec) {
  if (!rec) return;
  prim::freeImage(rec->data[0]);
  *rec = PlaneImageN<T, N>{};
}
template <class T>
void freePlaneImage3(PlaneImage3<T>* rec) { freePlaneImageN(rec); }
template <class T>
void freePlaneImage4(PlaneImage4<T>* rec) { freePlaneImageN(rec); }

// Reallocates rec as w x h unless it already has that size.
template <class T>
void ensurePlaneImageSize(PlaneImage<T>* rec, int w, int h) {
  // A record whose allocation failed has its size but no rows: it is allocated again.
  if (rec->size.width == w && rec->size.height == h && (rec->data || planedetail::emptyArea(w, h))) return;
  freePlaneImage(rec);
  allocPlaneImage(rec, w, h);
}

// Allocates or releases any record (overloads for the one-plane and the multi-plane
// records), for code written once for both kinds.
template <class T>
void allocRecord(PlaneImage<T>* rec, int w, int h) { allocPlaneImage(rec, w, h); }
template <class T, int N>
void allocRecord(PlaneImageN<T, N>* rec, int w, int h) { planedetail::allocPlanes(rec, w, h); }
template <class T>
void releaseRecord(PlaneImage<T>* rec) { freePlaneImage(rec); }
template <class T, int N>
void releaseRecord(PlaneImageN<T, N>* rec) { freePlaneImageN(rec); }

// Scope guard for a record allocated inside a function: frees it on every way out.
template <class Rec>
class PlaneHolder {
 public:
  PlaneHolder() = default;
  PlaneHolder(const PlaneHolder&) = delete;
  PlaneHolder& operator=(const PlaneHolder&) = delete;
  ~PlaneHolder() { releaseRecord(&rec); }
  Rec* operator->() { return &rec; }
  Rec* get() { return &rec; }
  Rec& operator*() { return rec; }
  Rec rec;
};

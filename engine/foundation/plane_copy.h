// The copy/convert family of the plane records: copyToSized first makes the destination
// the source's size (a destination of equal size is reused whatever its step), then
// runs one primitive over the source's size and returns its status (0, or a negative
// primitive status such as -6 for an empty size). Float to integer rounds to nearest
// with ties to even and saturates; integer to integer saturates; to float is exact.
// Allocation failure throws MemoryException; the destination then carries the new size
// and must not be used before a successful allocation.
#pragma once
#include "foundation/parallel.h"
#include "foundation/plane_image.h"
#include "prim/convert.h"
#include "prim/copy.h"

namespace planedetail {
// Sample type and channel count of a record element (packed pixels hold three).
template <class T> struct Layout { using Sample = T; static constexpr int channels = 1; };
template <class T> struct Layout<Packed3<T>> { using Sample = T; static constexpr int channels = 3; };
template <class T> using SampleOf = typename Layout<T>::Sample;

template <class T> SampleOf<T>* samples(T* p) { return reinterpret_cast<SampleOf<T>*>(p); }
template <class T> const SampleOf<T>* samples(const T* p) { return reinterpret_cast<const SampleOf<T>*>(p); }

inline bool sameSize(IppiSize a, IppiSize b) { return a.width == b.width && a.height == b.height; }

// Makes dst a record of the given size unless it already is one.
template <class Rec>
void sizeLike(Rec* dst, IppiSize size) {
  if (sameSize(dst->size, size)) return;
  releaseRecord(dst);
  allocRecord(dst, size.width, size.height);
}
}  // namespace planedetail

// One plane into one plane (plain samples or packed pixels of three samples).
template <class S, class D>
int copyToSized(const PlaneImage<S>* src, PlaneImage<D>* dst) {
  using namespace planedetail;
  static_assert(Layout<S>::channels == Layout<D>::channels, "channel counts differ");
  sizeLike(dst, src->size);
  return prim::convert<SampleOf<S>, SampleOf<D>, Layout<S>::channels>(samples(src->data), src->step,
                                                                        samples(dst->data), dst->step, src->size);
}

// Three planes into three planes, plane by plane.
template <class S, class D>
int copyToSized(const PlaneImage3<S>* src, PlaneImage3<D>* dst) {
  planedetail::sizeLike(dst, src->size);
  int status = 0;
  for (int k = 0; k < 3; ++k)
    status = prim::convert<S, D>(src->data[k], src->step, dst->data[k], dst->step, src->size);
  return status;
}

// Three planes interleaved into channels 0, 1, 2 of packed pixels.
template <class T>
int copyToSized(const PlaneImage3<T>* src, PlaneImage<Packed3<T>>* dst) {
  planedetail::sizeLike(dst, src->size);
  const T* planes[3] = {src->data[0], src->data[1], src->data[2]};
  return prim::interleave<T, 3>(planes, src->step, planedetail::samples(dst->data), dst->step, src->size);
}

// Plane k of a three-plane record into one plane.
template <class T>
int copyToSized(const PlaneImage3<T>* src, int k, PlaneImage<T>* dst) {
  planedetail::sizeLike(dst, src->size);
  return prim::copy(src->data[k], src->step, dst->data, dst->step, src->size);
}

// Copies the r.width x r.height block of src whose top-left pixel is (r.x, r.y) to the
// top-left of dst; dst is not resized.
template <class T>
int copyPlaneRoi(const PlaneImage<T>* src, IppiRect r, PlaneImage<T>* dst) {
  const T* from = src->data ? prim::rowPtr(src->data, src->step, r.y) + r.x : nullptr;
  return prim::copy(from, src->step, dst->data, dst->step, {r.width, r.height});
}

// Copies the top-left size of src into dst in bands of rows on the engine's pool: a
// plane-sized copy is memory traffic that one thread does not saturate, and into fresh
// pages the first writes also fault them in and zero them.
template <class T>
void copyInBands(const PlaneImage<T>& src, PlaneImage<T>& dst, IppiSize size) {
  if (!src.data || prim::isEmpty(size)) return;
  vl::parallelRows(size.height, size.width, 1.0, [&](long y0, long y1) {
    const int y = static_cast<int>(y0);
    prim::copy(src.row(y), src.step, dst.row(y), dst.step, IppiSize{size.width, static_cast<int>(y1 - y0)});
  });
}

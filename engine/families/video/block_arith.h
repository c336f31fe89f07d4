// Per-sample arithmetic on blocks of the video kernels' planes (8-bit unsigned and 16-bit
// signed samples). A block is a pointer to its top-left sample and the plane's row step;
// every operation runs over one block size and returns the primitive status: 0, -6
// (prim::kSizeErr) for a width or height below 1, -8 (prim::kNullPtrErr) for a null
// plane, in which cases nothing is written. Sources may be the destination.
//   diff(a, b)    |a - b|, saturated (16 bits: min(32767, |a - b|))
//   mean2(a, b)   (a + b) / 2 rounded to nearest, ties to even
//   satsum(a, b)  a + b saturated;  sub0(a, b)  a - b saturated (8 bits: max(0, a - b))
//   weight(a, w)  a x w / 64 rounded to nearest, ties to even, saturated (64 is neutral)
//   bias(a, b)    a + b saturated, b a constant
//   maxOf(a, b)   max(a, b);  minOf(a, b)  min(a, b)
#pragma once
#include <algorithm>
#include <cstdint>

#include "foundation/plane_image.h"
#include "prim/arith.h"
#include "prim/copy.h"

namespace vblock {

template <class T>
struct Blk {
  T* p;
  int step;
};

// Block of a plane whose top-left sample is (x, y); null for a plane without data.
template <class T>
Blk<T> at(const PlaneImage<T>* plane, int x = 0, int y = 0) {
  return {plane->data ? plane->row(y) + x : nullptr, plane->step};
}
template <class T>
Blk<T> at(const PlaneImage3<T>* img, int c, int x = 0, int y = 0) {
  return {img->data[c] ? img->row(c, y) + x : nullptr, img->step};
}

template <class T>
int diff(IppiSize s, Blk<T> a, Blk<T> b, Blk<T> d) {
  return prim::absDiff(a.p, a.step, b.p, b.step, d.p, d.step, s);
}
template <class T>
int mean2(IppiSize s, Blk<T> a, Blk<T> b, Blk<T> d) {
  return prim::detail::mapRows2<T, 1>(a.p, a.step, b.p, b.step, d.p, d.step, s, [](T x, T y) {
    return static_cast<T>(prim::detail::shiftRoundHalfEven(static_cast<int32_t>(x) + static_cast<int32_t>(y), 1));
  });
}
template <class T>
int satsum(IppiSize s, Blk<T> a, Blk<T> b, Blk<T> d) {
  return prim::addSat(a.p, a.step, b.p, b.step, d.p, d.step, s);
}
template <class T>
int sub0(IppiSize s, Blk<T> a, Blk<T> b, Blk<T> d) {
  return prim::subSat(a.p, a.step, b.p, b.step, d.p, d.step, s);
}
template <class T>
int maxOf(IppiSize s, Blk<T> a, Blk<T> b, Blk<T> d) {
  return prim::detail::mapRows2<T, 1>(a.p, a.step, b.p, b.step, d.p, d.step, s,
                                      [](T x, T y) { return x > y ? x : y; });
}
template <class T>
int minOf(IppiSize s, Blk<T> a, Blk<T> b, Blk<T> d) {
  return prim::detail::mapRows2<T, 1>(a.p, a.step, b.p, b.step, d.p, d.step, s,
                                      [](T x, T y) { return x < y ? x : y; });
}
template <class T>
int weight(IppiSize s, Blk<T> a, int w) {
  return prim::mulCScaled(a.p, a.step, w, a.p, a.step, s, 6);
}
template <class T>
int bias(IppiSize s, Blk<T> a, int b) {
  return prim::subCSat(a.p, a.step, -b, a.p, a.step, s);
}
template <class T>
int copy(IppiSize s, Blk<T> src, Blk<T> d) {
  return prim::copy(src.p, src.step, d.p, d.step, s);
}
// d := src where the mask byte is set.
template <class T>
int copyMasked(IppiSize s, Blk<T> src, Blk<T> d, Blk<uint8_t> mask) {
  return prim::copyMasked(src.p, src.step, d.p, d.step, mask.p, mask.step, s);
}

// The three planes of two blocks: d.c := mean2(a.c, b.c).
template <class T>
int mean2Planes(IppiSize s, const PlaneImage3<T>* a, int xa, int ya, const PlaneImage3<T>* b, int xb, int yb,
                PlaneImage3<T>* d) {
  int st = 0;
  for (int c = 0; c < 3; ++c) st = mean2(s, at(b, c, xb, yb), at(a, c, xa, ya), at(d, c));
  return st;
}

}  // namespace vblock

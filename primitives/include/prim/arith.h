// Arithmetic with a constant and clamps, over roi pixels of C channels; steps in bytes;
// src may be dst (in place). An empty region returns kSizeErr and touches nothing.
//
// Float data: plain single-precision arithmetic.
// Integer data: exact integer arithmetic, then the scale factor sf (result * 2^-sf,
// rounded to nearest with ties to even; sf < 0 multiplies by 2^-sf), then saturation to
// the range of T. sf must lie in -15 .. 31.
// Operand order: subC computes src - value.
#pragma once
#include <cstdint>
#include <limits>
#include <type_traits>

#include "prim/core.h"
#include "prim/rows.h"

namespace prim {

namespace detail {
inline int64_t scaleHalfEven(int64_t v, int sf) {
  if (sf > 0) return (v + (int64_t{1} << (sf - 1)) - 1 + ((v >> sf) & 1)) >> sf;
  if (sf < 0) return v * (int64_t{1} << -sf);
  return v;
}

template <class T>
inline T saturateInt(int64_t v) {
  constexpr int64_t lo = std::numeric_limits<T>::min();
  constexpr int64_t hi = std::numeric_limits<T>::max();
  return static_cast<T>(v < lo ? lo : (v > hi ? hi : v));
}

template <class T, int C, class F>
Status elementwise(const T* src, int srcStep, T* dst, int dstStep, Size roi, F f) {
  if (isEmpty(roi)) return kSizeErr;
  const int n = roi.width * C;
  forEachRow(roi, static_cast<std::size_t>(n), [&](int y) {
    const T* s = rowPtr(src, srcStep, y);
    T* d = rowPtr(dst, dstStep, y);
    for (int i = 0; i < n; ++i) d[i] = f(s[i]);
  });
  return kOk;
}

template <class T, int C, class Op>
Status withConstant(const T* src, int srcStep, T value, T* dst, int dstStep, Size roi, int sf, Op op) {
  if constexpr (std::is_floating_point_v<T>) {
    (void)sf;
    return elementwise<T, C>(src, srcStep, dst, dstStep, roi, [=](T v) { return op(v, value); });
  } else {
    return elementwise<T, C>(src, srcStep, dst, dstStep, roi, [=](T v) {
      return saturateInt<T>(scaleHalfEven(op(int64_t{v}, int64_t{value}), sf));
    });
  }
}
}  // namespace detail

// dst := src * value
template <class T, int C = 1>
Status mulC(const T* src, int srcStep, T value, T* dst, int dstStep, Size roi, int sf = 0) {
  return detail::withConstant<T, C>(src, srcStep, value, dst, dstStep, roi, sf,
                                    [](auto a, auto b) { return a * b; });
}

// dst := src + value
template <class T, int C = 1>
Status addC(const T* src, int srcStep, T value, T* dst, int dstStep, Size roi, int sf = 0) {
  return detail::withConstant<T, C>(src, srcStep, value, dst, dstStep, roi, sf,
                                    [](auto a, auto b) { return a + b; });
}

// dst := src - value
template <class T, int C = 1>
Status subC(const T* src, int srcStep, T value, T* dst, int dstStep, Size roi, int sf = 0) {
  return detail::withConstant<T, C>(src, srcStep, value, dst, dstStep, roi, sf,
                                    [](auto a, auto b) { return a - b; });
}

// dst := min(src, hi): samples above hi become hi (a NaN stays NaN).
template <class T, int C = 1>
Status clampMax(const T* src, int srcStep, T hi, T* dst, int dstStep, Size roi) {
  return detail::elementwise<T, C>(src, srcStep, dst, dstStep, roi,
                                   [=](T v) { return v > hi ? hi : v; });
}

// dst := max(src, lo): samples below lo become lo (a NaN stays NaN).
template <class T, int C = 1>
Status clampMin(const T* src, int srcStep, T lo, T* dst, int dstStep, Size roi) {
  return detail::elementwise<T, C>(src, srcStep, dst, dstStep, roi,
                                   [=](T v) { return v < lo ? lo : v; });
}

}  // namespace prim

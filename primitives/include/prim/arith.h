// Constant and image arithmetic (widths in pixels, steps in bytes; a source may also be
// the destination). Float results are plain float arithmetic; integer results are
// computed exactly, scaled by 2^-scaleFactor with rounding to nearest (ties to even)
// and saturated to the sample type. Each returns kOk, kNullPtrErr or kSizeErr.
#pragma once
#include <type_traits>

#include "prim/detail.h"

namespace prim {

namespace detail {
template <class T, int C, class Op>
Status mapRows(const T* src, int srcStep, T* dst, int dstStep, Size roi, Op op) {
  if (Status st = check(roi, src, dst)) return st;
  for (int y = 0; y < roi.height; ++y) {
    const T* s = rowPtr(src, srcStep, y);
    T* d = rowPtr(dst, dstStep, y);
    for (int i = 0; i < roi.width * C; ++i) d[i] = op(s[i]);
  }
  return kOk;
}
template <class T, int C, class Op>
Status mapRows2(const T* a, int aStep, const T* b, int bStep, T* dst, int dstStep, Size roi, Op op) {
  if (Status st = check(roi, a, b, dst)) return st;
  for (int y = 0; y < roi.height; ++y) {
    const T* pa = rowPtr(a, aStep, y);
    const T* pb = rowPtr(b, bStep, y);
    T* d = rowPtr(dst, dstStep, y);
    for (int i = 0; i < roi.width * C; ++i) d[i] = op(pa[i], pb[i]);
  }
  return kOk;
}
}  // namespace detail

// dst := src x k.
template <int C = 1>
Status mulC(const float* src, int srcStep, float k, float* dst, int dstStep, Size roi) {
  return detail::mapRows<float, C>(src, srcStep, dst, dstStep, roi, [k](float v) { return v * k; });
}

// dst := src + k.
template <int C = 1>
Status addC(const float* src, int srcStep, float k, float* dst, int dstStep, Size roi) {
  return detail::mapRows<float, C>(src, srcStep, dst, dstStep, roi, [k](float v) { return v + k; });
}

// dst := src - k.
template <int C = 1>
Status subC(const float* src, int srcStep, float k, float* dst, int dstStep, Size roi) {
  return detail::mapRows<float, C>(src, srcStep, dst, dstStep, roi, [k](float v) { return v - k; });
}

// dst := a + b.
template <int C = 1>
Status add(const float* a, int aStep, const float* b, int bStep, float* dst, int dstStep, Size roi) {
  return detail::mapRows2<float, C>(a, aStep, b, bStep, dst, dstStep, roi,
                                    [](float x, float y) { return x + y; });
}

// Integer samples: dst := sat(round(src x k / 2^scaleFactor)).
template <class T, int C = 1>
Status mulCScaled(const T* src, int srcStep, int k, T* dst, int dstStep, Size roi, int scaleFactor) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= 2, "8- and 16-bit samples");
  return detail::mapRows<T, C>(src, srcStep, dst, dstStep, roi, [k, scaleFactor](T v) {
    return detail::saturateInt<T>(detail::shiftRoundHalfEven(static_cast<int32_t>(v) * k, scaleFactor));
  });
}

// Integer samples: dst := sat(src - k).
template <class T, int C = 1>
Status subCSat(const T* src, int srcStep, int k, T* dst, int dstStep, Size roi) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= 2, "8- and 16-bit samples");
  return detail::mapRows<T, C>(src, srcStep, dst, dstStep, roi,
                               [k](T v) { return detail::saturateInt<T>(static_cast<int32_t>(v) - k); });
}

// Integer samples, reversed operands: dst := sat(k - src).
template <class T, int C = 1>
Status subCRevSat(const T* src, int srcStep, int k, T* dst, int dstStep, Size roi) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= 2, "8- and 16-bit samples");
  return detail::mapRows<T, C>(src, srcStep, dst, dstStep, roi,
                               [k](T v) { return detail::saturateInt<T>(k - static_cast<int32_t>(v)); });
}

// Float accumulator: acc += a x b, with 8-bit factors multiplied exactly.
inline Status addProduct(const uint8_t* a, int aStep, const uint8_t* b, int bStep, float* acc, int accStep,
                         Size roi) {
  if (Status st = detail::check(roi, a, b, acc)) return st;
  for (int y = 0; y < roi.height; ++y) {
    const uint8_t* __restrict pa = rowPtr(a, aStep, y);
    const uint8_t* __restrict pb = rowPtr(b, bStep, y);
    float* __restrict d = rowPtr(acc, accStep, y);
    for (int x = 0; x < roi.width; ++x) d[x] += static_cast<float>(pa[x] * pb[x]);
  }
  return kOk;
}

}  // namespace prim

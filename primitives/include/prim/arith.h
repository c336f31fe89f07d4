// Constant and image arithmetic (widths in pixels, steps in bytes; a source may also be
// the destination). Float results are plain float arithmetic; integer results are
// computed exactly, scaled by 2^-scaleFactor with rounding to nearest (ties to even)
// and saturated to the sample type. Each returns kOk, kNullPtrErr or kSizeErr.
#pragma once
#include <type_traits>

#include "prim/detail.h"

namespace prim {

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

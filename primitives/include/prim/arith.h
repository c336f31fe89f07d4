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

namespace detail {
template <class T>
Status addProductRows(const T* a, int aStep, const T* b, int bStep, float* acc, int accStep, Size roi) {
  if (Status st = check(roi, a, b, acc)) return st;
  for (int y = 0; y < roi.height; ++y) {
    const T* __restrict pa = rowPtr(a, aStep, y);
    const T* __restrict pb = rowPtr(b, bStep, y);
    float* __restrict d = rowPtr(acc, accStep, y);
    if constexpr (std::is_same_v<T, float>)
      for (int x = 0; x < roi.width; ++x) d[x] += pa[x] * pb[x];
    else
      for (int x = 0; x < roi.width; ++x) d[x] += static_cast<float>(pa[x] * pb[x]);
  }
  return kOk;
}
}  // namespace detail

// Float accumulator: acc += a x b, with 8-bit factors multiplied exactly.
inline Status addProduct(const uint8_t* a, int aStep, const uint8_t* b, int bStep, float* acc, int accStep,
                         Size roi) {
  return detail::addProductRows(a, aStep, b, bStep, acc, accStep, roi);
}

// Float accumulator: acc += a x b.
inline Status addProduct(const float* a, int aStep, const float* b, int bStep, float* acc, int accStep,
                         Size roi) {
  return detail::addProductRows(a, aStep, b, bStep, acc, accStep, roi);
}

// dst := |a - b|; integer samples exactly (then saturated), float in float.
template <class T, int C = 1>
Status absDiff(const T* a, int aStep, const T* b, int bStep, T* dst, int dstStep, Size roi) {
  return detail::mapRows2<T, C>(a, aStep, b, bStep, dst, dstStep, roi, [](T x, T y) {
    if constexpr (std::is_floating_point_v<T>) {
      const T d = x - y;
      return d < 0 ? -d : d;
    } else {
      const int32_t d = static_cast<int32_t>(x) - static_cast<int32_t>(y);
      return detail::saturateInt<T>(d < 0 ? -d : d);
    }
  });
}

// Integer samples: dst := sat(a + b).
template <class T, int C = 1>
Status addSat(const T* a, int aStep, const T* b, int bStep, T* dst, int dstStep, Size roi) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= 2, "8- and 16-bit samples");
  return detail::mapRows2<T, C>(a, aStep, b, bStep, dst, dstStep, roi, [](T x, T y) {
    return detail::saturateInt<T>(static_cast<int32_t>(x) + static_cast<int32_t>(y));
  });
}

// Integer samples: dst := sat(a - b).
template <class T, int C = 1>
Status subSat(const T* a, int aStep, const T* b, int bStep, T* dst, int dstStep, Size roi) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= 2, "8- and 16-bit samples");
  return detail::mapRows2<T, C>(a, aStep, b, bStep, dst, dstStep, roi, [](T x, T y) {
    return detail::saturateInt<T>(static_cast<int32_t>(x) - static_cast<int32_t>(y));
  });
}

// dst := a - b.
template <int C = 1>
Status sub(const float* a, int aStep, const float* b, int bStep, float* dst, int dstStep, Size roi) {
  return detail::mapRows2<float, C>(a, aStep, b, bStep, dst, dstStep, roi,
                                    [](float x, float y) { return x - y; });
}

// dst := a x b.
template <int C = 1>
Status mul(const float* a, int aStep, const float* b, int bStep, float* dst, int dstStep, Size roi) {
  return detail::mapRows2<float, C>(a, aStep, b, bStep, dst, dstStep, roi,
                                    [](float x, float y) { return x * y; });
}

// dst := a / b (IEEE: a non-zero a over 0 gives an infinity, 0 / 0 NaN).
template <int C = 1>
Status div(const float* a, int aStep, const float* b, int bStep, float* dst, int dstStep, Size roi) {
  return detail::mapRows2<float, C>(a, aStep, b, bStep, dst, dstStep, roi,
                                    [](float x, float y) { return x / y; });
}

}  // namespace prim

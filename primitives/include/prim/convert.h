// Sample-type conversions between 8u, 16s, 16u and 32f. One semantic for every pair:
// - integer to float: exact;
// - float to integer: round to nearest, ties to even, then saturate to the target range;
//   NaN gives 0;
// - integer to integer: saturate to the target range;
// - same type: unchanged.
#pragma once
#include <cstdint>
#include <limits>
#include <type_traits>

#include "prim/copy.h"

namespace prim {

namespace detail {
template <class T>
constexpr bool kSample = std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t> ||
                         std::is_same_v<T, uint16_t> || std::is_same_v<T, float>;
}

// Round to nearest, ties to even, for |v| < 2^22 (adding and removing 1.5 * 2^23 leaves
// the rounding to the FPU's default mode). Branch-free so that loops vectorise.
inline float roundHalfEven(float v) {
  constexpr float kMagic = 12582912.0f;
  return (v + kMagic) - kMagic;
}

// The conversion of one sample from S to D (semantic above).
template <class D, class S>
inline D saturateCast(S v) {
  static_assert(detail::kSample<S> && detail::kSample<D>, "unsupported sample type");
  if constexpr (std::is_same_v<S, D>) {
    return v;
  } else if constexpr (std::is_same_v<D, float>) {
    return static_cast<float>(v);
  } else if constexpr (std::is_same_v<S, float>) {
    constexpr float lo = std::numeric_limits<D>::min();
    constexpr float hi = std::numeric_limits<D>::max();
    float f = v == v ? v : 0.0f;  // NaN -> 0
    f = f > lo ? f : lo;
    f = f < hi ? f : hi;
    return static_cast<D>(roundHalfEven(f));
  } else {
    constexpr int32_t lo = std::numeric_limits<D>::min();
    constexpr int32_t hi = std::numeric_limits<D>::max();
    int32_t i = v;
    i = i > lo ? i : lo;
    i = i < hi ? i : hi;
    return static_cast<D>(i);
  }
}

// dst := saturateCast(src), channel by channel, over roi pixels of C channels.
template <class S, class D, int C = 1>
Status convert(const S* src, int srcStep, D* dst, int dstStep, Size roi) {
  if (isEmpty(roi)) return kSizeErr;
  const int n = roi.width * C;
  forEachRow(roi, static_cast<std::size_t>(n), [&](int y) {
    const S* __restrict s = rowPtr(src, srcStep, y);
    D* __restrict d = rowPtr(dst, dstStep, y);
    for (int i = 0; i < n; ++i) d[i] = saturateCast<D>(s[i]);
  });
  return kOk;
}

// Converts NC channels between packed layouts (see mapChannels in prim/copy.h): channels
// srcFirst.. of an SC-channel source into channels dstFirst.. of a DC-channel destination.
template <class S, class D, int SC, int DC, int NC = 1>
Status convertChannels(const S* src, int srcStep, int srcFirst, D* dst, int dstStep, int dstFirst,
                       Size roi) {
  return mapChannels<SC, DC, NC>(src, srcStep, srcFirst, dst, dstStep, dstFirst, roi,
                                 [](S v) { return saturateCast<D>(v); });
}

}  // namespace prim

// Sample-format conversions between 8-bit, 16-bit and float samples, C interleaved
// channels per pixel (widths in pixels, steps in bytes).
//   float -> integer: rounded to nearest with ties to even (or toward zero with
//                     Round::kZero), saturated to the target range, NaN to the low end;
//   integer -> integer: saturated (widening conversions are exact);
//   integer -> float:  exact.
// Returns kOk, kNullPtrErr or kSizeErr (nothing written).
#pragma once
#include <cstring>
#include <type_traits>

#include "prim/detail.h"

namespace prim {

enum class Round { kNearest, kZero };

template <class S, class D, int C = 1>
Status convert(const S* src, int srcStep, D* dst, int dstStep, Size roi, Round mode = Round::kNearest) {
  if (Status st = detail::check(roi, src, dst)) return st;
  const int n = roi.width * C;
  for (int y = 0; y < roi.height; ++y) {
    const S* __restrict s = rowPtr(src, srcStep, y);
    D* __restrict d = rowPtr(dst, dstStep, y);
    if constexpr (std::is_same_v<S, D>) {
      std::memcpy(d, s, sizeof(S) * n);
    } else if constexpr (std::is_floating_point_v<D>) {
      for (int i = 0; i < n; ++i) d[i] = static_cast<D>(s[i]);
    } else if constexpr (std::is_floating_point_v<S>) {
      if (mode == Round::kZero)
        for (int i = 0; i < n; ++i) d[i] = detail::saturateFloat<D, true>(s[i]);
      else
        for (int i = 0; i < n; ++i) d[i] = detail::saturateFloat<D>(s[i]);
    } else {
      for (int i = 0; i < n; ++i) d[i] = detail::saturateInt<D>(s[i]);
    }
  }
  return kOk;
}

}  // namespace prim

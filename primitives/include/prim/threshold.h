// Thresholds (clamps) against one level (widths in pixels, steps in bytes; src may be
// dst). kOk, kNullPtrErr or kSizeErr.
#pragma once
#include "prim/detail.h"

namespace prim {

// dst := level where src > level, else src.
template <class T, int C = 1>
Status thresholdGT(const T* src, int srcStep, T* dst, int dstStep, Size roi, T level) {
  return detail::mapRows<T, C>(src, srcStep, dst, dstStep, roi, [level](T v) { return v > level ? level : v; });
}

// dst := level where src < level, else src.
template <class T, int C = 1>
Status thresholdLT(const T* src, int srcStep, T* dst, int dstStep, Size roi, T level) {
  return detail::mapRows<T, C>(src, srcStep, dst, dstStep, roi, [level](T v) { return v < level ? level : v; });
}

}  // namespace prim

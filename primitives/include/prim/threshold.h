// Thresholds (clamps) against one level (widths in pixels, steps in bytes; src may be
// dst). kOk, kNullPtrErr or kSizeErr.
#pragma once
#include "prim/detail.h"

namespace prim {

// dst := level where src > level, else src.
template <class T, int C = 1>
Status thresholdGT(const T* src, int srcStep, T* dst, int dstStep, Size roi, T level) {
  if (Status st = detail::check(roi, src, dst)) return st;
  for (int y = 0; y < roi.height; ++y) {
    const T* s = rowPtr(src, srcStep, y);
    T* d = rowPtr(dst, dstStep, y);
    for (int i = 0; i < roi.width * C; ++i) d[i] = s[i] > level ? level : s[i];
  }
  return kOk;
}

// dst := level where src < level, else src.
template <class T, int C = 1>
Status thresholdLT(const T* src, int srcStep, T* dst, int dstStep, Size roi, T level) {
  if (Status st = detail::check(roi, src, dst)) return st;
  for (int y = 0; y < roi.height; ++y) {
    const T* s = rowPtr(src, srcStep, y);
    T* d = rowPtr(dst, dstStep, y);
    for (int i = 0; i < roi.width * C; ++i) d[i] = s[i] < level ? level : s[i];
  }
  return kOk;
}

}  // namespace prim

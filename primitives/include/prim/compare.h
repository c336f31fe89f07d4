// Comparisons into 8-bit masks (widths in pixels, steps in bytes).
#pragma once
#include "prim/detail.h"

namespace prim {

enum class Cmp { kLess, kLessEq, kEq, kGreaterEq, kGreater };

// mask := 255 where (a op b) holds, else 0; operand order a op b. kOk, kNullPtrErr or
// kSizeErr (nothing written).
template <class T>
Status compare(const T* a, int aStep, const T* b, int bStep, uint8_t* mask, int maskStep, Size roi,
               Cmp op) {
  if (Status st = detail::check(roi, a, b, mask)) return st;
  for (int y = 0; y < roi.height; ++y) {
    const T* __restrict pa = rowPtr(a, aStep, y);
    const T* __restrict pb = rowPtr(b, bStep, y);
    uint8_t* __restrict m = rowPtr(mask, maskStep, y);
    switch (op) {
      case Cmp::kLess: for (int x = 0; x < roi.width; ++x) m[x] = pa[x] < pb[x] ? 255 : 0; break;
      case Cmp::kLessEq: for (int x = 0; x < roi.width; ++x) m[x] = pa[x] <= pb[x] ? 255 : 0; break;
      case Cmp::kEq: for (int x = 0; x < roi.width; ++x) m[x] = pa[x] == pb[x] ? 255 : 0; break;
      case Cmp::kGreaterEq: for (int x = 0; x < roi.width; ++x) m[x] = pa[x] >= pb[x] ? 255 : 0; break;
      case Cmp::kGreater: for (int x = 0; x < roi.width; ++x) m[x] = pa[x] > pb[x] ? 255 : 0; break;
    }
  }
  return kOk;
}

}  // namespace prim

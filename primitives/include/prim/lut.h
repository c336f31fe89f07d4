// Table look-up on 8-bit samples (widths in pixels, steps in bytes).
#pragma once
#include "prim/detail.h"

namespace prim {

// dst := table[src], C interleaved channels sharing one table of 256 entries; src may be
// dst. kOk, kNullPtrErr or kSizeErr.
template <int C = 1>
Status lut8u(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, Size roi, const uint8_t* table) {
  if (Status st = detail::check(roi, src, dst, table)) return st;
  for (int y = 0; y < roi.height; ++y) {
    const uint8_t* s = rowPtr(src, srcStep, y);
    uint8_t* d = rowPtr(dst, dstStep, y);
    for (int i = 0; i < roi.width * C; ++i) d[i] = table[s[i]];
  }
  return kOk;
}

}  // namespace prim

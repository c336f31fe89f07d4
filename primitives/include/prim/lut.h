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

// Piecewise-linear table of nLevels ascending levels and their values: a sample v with
// levels[k] <= v < levels[k + 1] becomes values[k] + t x (values[k + 1] - values[k]),
// t = (v - levels[k]) / (levels[k + 1] - levels[k]); samples below levels[0], at or above
// levels[nLevels - 1], and NaN pass unchanged. src may be dst. kOk, kNullPtrErr, or
// kSizeErr for an empty region or fewer than two levels.
inline Status lutLinear32f(const float* src, int srcStep, float* dst, int dstStep, Size roi,
                           const float* levels, const float* values, int nLevels) {
  if (Status st = detail::check(roi, src, dst, levels, values)) return st;
  if (nLevels < 2) return kSizeErr;
  const float first = levels[0], last = levels[nLevels - 1];
  constexpr int kChunk = 256;
  int k[kChunk];
  for (int y = 0; y < roi.height; ++y) {
    const float* s = rowPtr(src, srcStep, y);
    float* d = rowPtr(dst, dstStep, y);
    for (int x0 = 0; x0 < roi.width; x0 += kChunk) {
      const int n = roi.width - x0 < kChunk ? roi.width - x0 : kChunk;
      const float* sv = s + x0;
      // Interval index of each sample: the number of inner levels at or below it
      // (vectorised compares, no branches).
      for (int i = 0; i < n; ++i) k[i] = 0;
      for (int j = 1; j < nLevels - 1; ++j) {
        const float level = levels[j];
        for (int i = 0; i < n; ++i) k[i] += sv[i] >= level ? 1 : 0;
      }
      for (int i = 0; i < n; ++i) {
        const float v = sv[i];
        const int j = k[i];
        const float t = (v - levels[j]) / (levels[j + 1] - levels[j]);
        const float inside = values[j] + t * (values[j + 1] - values[j]);
        d[x0 + i] = (v >= first && v < last) ? inside : v;
      }
    }
  }
  return kOk;
}

}  // namespace prim

// Table look-ups: 8-bit samples through a table, float samples through a
// piecewise-linear or cubic table of levels (widths in pixels, steps in bytes).
#pragma once
#include <algorithm>

#include "prim/detail.h"

namespace prim {

namespace detail {
// Interval index of each of n samples in a table of nLevels levels: the number of inner
// levels at or below it (vectorised compares, no branches).
inline void intervals(const float* sv, int n, const float* levels, int nLevels, int* k) {
  for (int i = 0; i < n; ++i) k[i] = 0;
  for (int j = 1; j < nLevels - 1; ++j) {
    const float level = levels[j];
    for (int i = 0; i < n; ++i) k[i] += sv[i] >= level ? 1 : 0;
  }
}

// The walk of the float tables: samples inside [levels[0], levels[nLevels - 1]) become
// inside(v, interval), the others (and NaN) pass unchanged.
template <class Inside>
void tableRows(const float* src, int srcStep, float* dst, int dstStep, Size roi, const float* levels, int nLevels,
               Inside&& inside) {
  const float first = levels[0], last = levels[nLevels - 1];
  constexpr int kChunk = 256;
  int k[kChunk];
  for (int y = 0; y < roi.height; ++y) {
    const float* s = rowPtr(src, srcStep, y);
    float* d = rowPtr(dst, dstStep, y);
    for (int x0 = 0; x0 < roi.width; x0 += kChunk) {
      const int n = roi.width - x0 < kChunk ? roi.width - x0 : kChunk;
      const float* sv = s + x0;
      intervals(sv, n, levels, nLevels, k);
      for (int i = 0; i < n; ++i) {
        const float v = sv[i];
        const float out = inside(v, k[i]);
        d[x0 + i] = (v >= first && v < last) ? out : v;
      }
    }
  }
}
}  // namespace detail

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
  detail::tableRows(src, srcStep, dst, dstStep, roi, levels, nLevels, [&](float v, int j) {
    const float t = (v - levels[j]) / (levels[j + 1] - levels[j]);
    return values[j] + t * (values[j + 1] - values[j]);
  });
  return kOk;
}

// Cubic table of nLevels ascending levels and their values: a sample v with levels[k] <=
// v < levels[k + 1] becomes the cubic through the four table points k - 1 .. k + 2,
// the window moved inside the table at its ends (points 0 .. 3 for the first interval,
// nLevels - 4 .. nLevels - 1 for the last). Samples below levels[0], at or above
// levels[nLevels - 1], and NaN pass unchanged. src may be dst. kOk, kNullPtrErr, or
// kSizeErr for an empty region or fewer than four levels (or more than 256).
inline Status lutCubic32f(const float* src, int srcStep, float* dst, int dstStep, Size roi, const float* levels,
                          const float* values, int nLevels) {
  if (Status st = detail::check(roi, src, dst, levels, values)) return st;
  if (nLevels < 4 || nLevels > 256) return kSizeErr;
  // Per interval, the cubic's coefficients in powers of (v - levels[k]), from the
  // Lagrange form in double precision.
  float coef[255][4];
  for (int k = 0; k + 1 < nLevels; ++k) {
    const int s0 = std::clamp(k - 1, 0, nLevels - 4);
    double c[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j) {
      double roots[3];
      double denom = 1.0;
      const double xj = static_cast<double>(levels[s0 + j]) - levels[k];
      for (int m = 0, r = 0; m < 4; ++m) {
        if (m == j) continue;
        roots[r] = static_cast<double>(levels[s0 + m]) - levels[k];
        denom *= xj - roots[r++];
      }
      const double w = values[s0 + j] / denom;
      const double s1 = roots[0] + roots[1] + roots[2];
      const double s2 = roots[0] * roots[1] + roots[0] * roots[2] + roots[1] * roots[2];
      const double s3 = roots[0] * roots[1] * roots[2];
      c[0] -= w * s3;
      c[1] += w * s2;
      c[2] -= w * s1;
      c[3] += w;
    }
    for (int j = 0; j < 4; ++j) coef[k][j] = static_cast<float>(c[j]);
  }
  detail::tableRows(src, srcStep, dst, dstStep, roi, levels, nLevels, [&](float v, int j) {
    const float* c = coef[j];
    const float t = v - levels[j];
    return c[0] + t * (c[1] + t * (c[2] + t * c[3]));
  });
  return kOk;
}

}  // namespace prim

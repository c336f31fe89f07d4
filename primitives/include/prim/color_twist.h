// Colour operations on float planes: the in-place three-plane colour twist and the
// RGB <-> HLS pixel conversions.
#pragma once
#include <algorithm>

#include "prim/core.h"

namespace prim {

// A colour twist: output channel c = m[c][0] * in0 + m[c][1] * in1 + m[c][2] * in2 + m[c][3].
using Twist = float[3][4];

// Applies `m` in place to the `roi` of three float planes that share one row step. Each
// output is formed in single precision, left to right: ((m0 * in0 + m1 * in1) + m2 * in2) + m3.
// Rows run in parallel when the region is large. kSizeErr for an empty region.
inline Status colorTwist32fP3I(float* const planes[3], int step, Size roi, const Twist& m) {
  if (isEmpty(roi)) return kSizeErr;
  const long long pixels = static_cast<long long>(roi.width) * roi.height;
#pragma omp parallel for schedule(static) if (pixels > (1 << 16))
  for (int y = 0; y < roi.height; ++y) {
    float* __restrict p0 = rowPtr(planes[0], step, y);
    float* __restrict p1 = rowPtr(planes[1], step, y);
    float* __restrict p2 = rowPtr(planes[2], step, y);
    for (int x = 0; x < roi.width; ++x) {
      const float a = p0[x], b = p1[x], c = p2[x];
      p0[x] = m[0][0] * a + m[0][1] * b + m[0][2] * c + m[0][3];
      p1[x] = m[1][0] * a + m[1][1] * b + m[1][2] * c + m[1][3];
      p2[x] = m[2][0] * a + m[2][1] * b + m[2][2] * c + m[2][3];
    }
  }
  return kOk;
}

// dst = (w[0] * src0 + w[1] * src1) + w[2] * src2 over `roi`, in single precision and in
// that order (the luma of RGB planes with the luma weights). Each plane has its own step.
inline Status weightedSum32fP3(const float* const src[3], const int srcStep[3], float* dst, int dstStep,
                               Size roi, const float w[3]) {
  if (isEmpty(roi)) return kSizeErr;
  const long long pixels = static_cast<long long>(roi.width) * roi.height;
#pragma omp parallel for schedule(static) if (pixels > (1 << 16))
  for (int y = 0; y < roi.height; ++y) {
    const float* a = rowPtr(src[0], srcStep[0], y);
    const float* b = rowPtr(src[1], srcStep[1], y);
    const float* c = rowPtr(src[2], srcStep[2], y);
    float* d = rowPtr(dst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) d[x] = w[0] * a[x] + w[1] * b[x] + w[2] * c[x];
  }
  return kOk;
}

// RGB (each in 0 .. 1) to hue, lightness, saturation with the hexcone model: lightness
// (max + min) / 2; saturation (max - min) / (max + min) up to lightness 0.5, else
// (max - min) / (2 - max - min); hue in fractions of a full turn (0 .. 1), from the
// largest channel in sixths of a turn (red 0, green 1/3, blue 2/3). Grey gives hue 0 and
// saturation 0.
inline void rgbToHls(float r, float g, float b, float& h, float& l, float& s) {
  const float mx = std::max(r, std::max(g, b));
  const float mn = std::min(r, std::min(g, b));
  l = (mx + mn) * 0.5f;
  const float delta = mx - mn;
  if (delta == 0.0f) {
    h = 0.0f;
    s = 0.0f;
    return;
  }
  s = l <= 0.5f ? delta / (mx + mn) : delta / (2.0f - mx - mn);
  float sixths;
  if (r == mx)
    sixths = (g - b) / delta;
  else if (g == mx)
    sixths = 2.0f + (b - r) / delta;
  else
    sixths = 4.0f + (r - g) / delta;
  h = sixths / 6.0f;
  if (h < 0.0f) h += 1.0f;
}

namespace colordetail {
// One channel of the HLS to RGB conversion: `t` is the hue shifted for the channel.
inline float hueChannel(float m1, float m2, float t) {
  if (t < 0.0f) t += 1.0f;
  if (t >= 1.0f) t -= 1.0f;
  if (t < 1.0f / 6.0f) return m1 + (m2 - m1) * t * 6.0f;
  if (t < 0.5f) return m2;
  if (t < 2.0f / 3.0f) return m1 + (m2 - m1) * (2.0f / 3.0f - t) * 6.0f;
  return m1;
}
}  // namespace colordetail

// Inverse of rgbToHls for h, l, s in 0 .. 1 (hue 1 is hue 0).
inline void hlsToRgb(float h, float l, float s, float& r, float& g, float& b) {
  if (s == 0.0f) {
    r = g = b = l;
    return;
  }
  const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
  const float m1 = 2.0f * l - m2;
  r = colordetail::hueChannel(m1, m2, h + 1.0f / 3.0f);
  g = colordetail::hueChannel(m1, m2, h);
  b = colordetail::hueChannel(m1, m2, h - 1.0f / 3.0f);
}

// In place over `roi` of three planes sharing one row step: R, G, B become H, L, S.
inline Status rgbToHls32fP3I(float* const planes[3], int step, Size roi) {
  if (isEmpty(roi)) return kSizeErr;
  for (int y = 0; y < roi.height; ++y) {
    float* p0 = rowPtr(planes[0], step, y);
    float* p1 = rowPtr(planes[1], step, y);
    float* p2 = rowPtr(planes[2], step, y);
    for (int x = 0; x < roi.width; ++x) rgbToHls(p0[x], p1[x], p2[x], p0[x], p1[x], p2[x]);
  }
  return kOk;
}

// In place over `roi`: H, L, S become R, G, B. Inputs outside 0 .. 1 count as 0 or 1.
inline Status hlsToRgb32fP3I(float* const planes[3], int step, Size roi) {
  if (isEmpty(roi)) return kSizeErr;
  for (int y = 0; y < roi.height; ++y) {
    float* p0 = rowPtr(planes[0], step, y);
    float* p1 = rowPtr(planes[1], step, y);
    float* p2 = rowPtr(planes[2], step, y);
    for (int x = 0; x < roi.width; ++x) {
      const float h = std::clamp(p0[x], 0.0f, 1.0f);
      const float l = std::clamp(p1[x], 0.0f, 1.0f);
      const float s = std::clamp(p2[x], 0.0f, 1.0f);
      hlsToRgb(h, l, s, p0[x], p1[x], p2[x]);
    }
  }
  return kOk;
}

}  // namespace prim

// RGB <-> hue, lightness, saturation on float samples in 0 .. 1 (hexcone model), per
// pixel and in place on three planes. Widths in pixels, steps in bytes; kOk, kNullPtrErr
// or kSizeErr (nothing written).
#pragma once
#include <algorithm>

#include "prim/detail.h"

namespace prim {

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

namespace hlsdetail {
// One channel of the HLS to RGB conversion: `t` is the hue shifted for the channel.
inline float hueChannel(float m1, float m2, float t) {
  if (t < 0.0f) t += 1.0f;
  if (t >= 1.0f) t -= 1.0f;
  if (t < 1.0f / 6.0f) return m1 + (m2 - m1) * t * 6.0f;
  if (t < 0.5f) return m2;
  if (t < 2.0f / 3.0f) return m1 + (m2 - m1) * (2.0f / 3.0f - t) * 6.0f;
  return m1;
}
}  // namespace hlsdetail

// Inverse of rgbToHls for h, l, s in 0 .. 1 (hue 1 is hue 0).
inline void hlsToRgb(float h, float l, float s, float& r, float& g, float& b) {
  if (s == 0.0f) {
    r = g = b = l;
    return;
  }
  const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
  const float m1 = 2.0f * l - m2;
  r = hlsdetail::hueChannel(m1, m2, h + 1.0f / 3.0f);
  g = hlsdetail::hueChannel(m1, m2, h);
  b = hlsdetail::hueChannel(m1, m2, h - 1.0f / 3.0f);
}

// In place over `roi` of three planes sharing one row step: R, G, B become H, L, S.
inline Status rgbToHls32fP3I(float* const planes[3], int step, Size roi) {
  if (Status st = detail::check(roi, planes[0], planes[1], planes[2])) return st;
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
  if (Status st = detail::check(roi, planes[0], planes[1], planes[2])) return st;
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

/*
 * Tabulates how a candidate's weight falls with its cost, so that fusion needs only a lookup per
 * pixel.
 */
#include "families/video/field_fusion.h"

#include <algorithm>
#include <cmath>

void gaussianWeightTable8u(double sigma, int32_t table[256]) {
  for (int i = 0; i < 256; ++i) {
    const double t = i / sigma;
    const double w = 255.0 * std::exp(-t * t);
    // NaN fails both comparisons and becomes 0; sigma 10 at i = 10 gives 93.8, stored as 93.
    table[i] = w >= 0.0 && w <= 255.0 ? static_cast<int32_t>(w) : 0;
  }
}

std::vector<float> piecewiseWeightCurve16s(float sigma) {
  constexpr int kKnots = 13;
  static const float kLevels[kKnots - 1] = {0, 19, 32, 64, 128, 160, 192, 224, 256, 288, 384, 640};
  static const int kValues[kKnots] = {32767, 32038, 30782, 25519, 12054, 6868, 3454, 1532, 600, 207, 4, 0, 0};
  std::vector<float> curve(32768, 0.0f);
  const float s = sigma / 128.0f;
  if (!(s > 0.0f)) return curve;
  int level[kKnots];
  for (int k = 0; k < kKnots - 1; ++k) level[k] = static_cast<int>(std::min(kLevels[k] * s, 32767.0f));
  level[kKnots - 1] = static_cast<int>(std::min(32767.0f * s, 32767.0f));
  for (int k = 0; k + 1 < kKnots; ++k) {
    const int lo = level[k], hi = level[k + 1];
    // Skipping also avoids dividing by zero. Small sigmas merge knots: at sigma 1 the first four
    // levels are all 0, so cost 0 weighs 25519.
    if (hi <= lo) continue;  // a knot of equal level is passed over
    const double slope = static_cast<double>(kValues[k + 1] - kValues[k]) / (hi - lo);
    for (int c = lo; c < hi; ++c) curve[c] = static_cast<float>(std::floor(kValues[k] + (c - lo) * slope + 0.5));
  }
  return curve;
}

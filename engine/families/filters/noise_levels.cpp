/*
 * Combines independent noise by adding variances: each sigma is scaled by its transform weight and
 * squared, and the root is taken of the sum.
 */
#include "families/filters/noise_levels.h"

#include <algorithm>
#include <cmath>

namespace {
float sq(float v) { return v * v; }
float rootOfVariance(float variance) { return std::sqrt(std::max(0.0f, variance)); }
}  // namespace

void yuvSigmaFromRgb(const float rgb[3], float yuv[3]) {
  const float r = rgb[0], g = rgb[1], b = rgb[2];
  yuv[0] = std::sqrt(sq(0.299f * r) + sq(0.587f * g) + sq(0.114f * b));
  yuv[1] = std::sqrt(sq(0.147f * r) + sq(0.289f * g) + sq(0.436f * b));
  yuv[2] = std::sqrt(sq(0.615f * r) + sq(0.515f * g) + sq(0.1f * b));
}

// Inverts the matrix of squared weights, not the colour transform, so coefficients can be
// negative: input (1, 0, 0) gives a red variance of -2.4877, returned as 0.
void rgbSigmaFromYuv(const float yuv[3], float rgb[3]) {
  const float y2 = sq(yuv[0]), u2 = sq(yuv[1]), v2 = sq(yuv[2]);
  rgb[0] = rootOfVariance(-2.4877f * y2 + 0.0001f * u2 + 3.232f * v2);
  rgb[1] = rootOfVariance(3.5966f * y2 - 0.2018f * u2 - 0.8386f * v2);
  rgb[2] = rootOfVariance(-1.2974f * y2 + 5.3491f * u2 + 0.0011f * v2);
}

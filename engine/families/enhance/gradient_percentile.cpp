/*
 * Estimates noise from the flat pixels of a float image. Gradient codes of a median-filtered copy
 * go into a histogram, which is summed in place and searched for a threshold code. A second pass
 * then averages the absolute kernel response of the unfiltered image over interior pixels at or
 * below that code and within the value bounds. The state object brings the settings in and takes
 * the results out, so each call overwrites the last one's.
 */
#include "families/enhance/gradient_percentile.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/borders.h"
#include "prim/median.h"

namespace {

constexpr int kLevels = 256;
constexpr float kCodeScale = 76.5f;  // gradient magnitude to 8-bit code
constexpr float kNoiseDivisor = 4.76f;

// Gradient codes of the interior from the median image (extended to the edge).
void gradientCodes(const GIMG<float>& median, GIMG<uint8_t>& codes) {
  const int w = median.width, h = median.height;
  for (int y = 1; y < h - 1; ++y) {
    const float* a = median.row(y - 1);
    const float* b = median.row(y);
    const float* c = median.row(y + 1);
    uint8_t* out = codes.row(y);
    for (int x = 1; x < w - 1; ++x) {
      const float sx = (a[x + 1] - a[x - 1]) + 2.0f * (b[x + 1] - b[x - 1]) + (c[x + 1] - c[x - 1]);
      const float sy = (c[x - 1] - a[x - 1]) + 2.0f * (c[x] - a[x]) + (c[x + 1] - a[x + 1]);
      // Clamping precedes the cast because converting an out-of-range float to an integer is
      // undefined; NaN fails the comparison and becomes 255. A vertical edge rising by 0.5 gives
      // sx = 2, sy = 0 and code 153.
      const float code = kCodeScale * (std::fabs(sx) + std::fabs(sy));  // truncated, saturated
      out[x] = static_cast<uint8_t>(code < 255.0f ? code : 255.0f);
    }
  }
}

// |sum K[i][j] I(x + 1 - j, y + 1 - i)|: the kernel as a convolution centred on (x, y).
float kernelResponse(const GIMG<float>& image, const float kernel[9], int x, int y) {
  float r = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float* row = image.row(y + 1 - i);
    for (int j = 0; j < 3; ++j) r += kernel[3 * i + j] * row[x + 1 - j];
  }
  return std::fabs(r);
}

// First level k >= 1 at which the running sums reach (int)(total x percentile), else 256.
int thresholdCode(const int32_t* runningSums, float percentile) {
  const float product = static_cast<float>(runningSums[kLevels - 1]) * percentile;
  int32_t target = 0;
  // As a float the limit rounds up to 2^31, so a product that reaches the cast fits int32_t; NaN
  // fails both tests and leaves 0.
  if (product >= static_cast<float>(std::numeric_limits<int32_t>::max()))
    target = std::numeric_limits<int32_t>::max();
  else if (product > 0.0f)
    target = static_cast<int32_t>(product);
  for (int i = 1; i < kLevels; ++i)
    if (runningSums[i] >= target) return i;
  return kLevels;
}

}  // namespace

float gradientPercentile(GradientPercentileState* stats, GIMG<float>* image) {
  struct RoiReset {
    GIMG<float>* image;
    // Runs on every exit, including the early return and exceptions from the working images.
    ~RoiReset() { image->resetRoi(); }
  } roiReset{image};
  image->resetRoi();
  const int w = image->width, h = image->height;

  int32_t* hist = stats->histogram;
  for (int i = 0; i < kLevels; ++i) hist[i] = 0;
  for (int i = 0; i <= kLevels; ++i) stats->binEdges[i] = i;
  if (w < 3 || h < 3) {
    stats->flatCount = 0.0f;
    stats->meanSqrtValue = 0.0f;
    return 0.0f;
  }

  GIMG<float> median(w, h);
  GIMG<uint8_t> codes(w, h);
  prim::filterMedian<float>(image->row(1) + 1, image->step, median.row(1) + 1, median.step, {w - 2, h - 2}, {3, 3},
                            1, 1);
  // The filter fills only the interior, but the Sobel sums at row or column 1 read row or column
  // 0.
  padReplicate(&median, 1, 1, 1, 1);
  gradientCodes(median, codes);

  // With a side of 3 or 4 this range is empty: the total and target are 0, and the threshold
  // becomes 1.
  for (int y = 1; y <= h - 4; ++y) {
    const uint8_t* row = codes.row(y);
    for (int x = 1; x <= w - 4; ++x) ++hist[row[x]];
  }
  for (int i = 1; i < kLevels; ++i) hist[i] += hist[i - 1];
  const int k = thresholdCode(hist, stats->percentile);

  float sumResponse = 0.0f, sumRoot = 0.0f;
  int32_t n = 0;
  for (int y = 1; y < h - 1; ++y) {
    const float* values = image->row(y);
    const uint8_t* code = codes.row(y);
    for (int x = 1; x < w - 1; ++x) {
      const float v = values[x];
      // Written as a negated range test so that a NaN value is skipped too.
      if (code[x] > k || !(v >= stats->lowValue && v <= stats->highValue)) continue;
      sumResponse += kernelResponse(*image, stats->kernel, x, y);
      ++n;
      sumRoot = static_cast<float>(static_cast<double>(sumRoot) + std::sqrt(static_cast<double>(v)));
    }
  }
  stats->flatCount = static_cast<float>(n);
  // Keeps both divisions defined when no pixel was selected: 0 / 0.000001 gives 0.
  const float d = static_cast<float>(n) + 0.000001f;
  stats->meanSqrtValue = sumRoot / d;
  codes.release();
  median.release();
  return sumResponse / d / kNoiseDivisor;
}

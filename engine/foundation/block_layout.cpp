/*
 * Splits an axis into overlapping blocks, by fraction or by pixel count, and computes the weights
 * that blend each overlap. The functions keep no state and write their results through the
 * pointers passed in.
 */
#include "foundation/block_layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/host_pixels.h"

int computeBlockLayout(int size, int block, int* length, int* step, float overlap) {
  if (size < static_cast<int>(static_cast<float>(block) * 1.5f)) {
    *length = *step = roundUp16(size);
    return 1;
  }
  const float keep = 1.0f - overlap;
  const float pair = 2.0f * static_cast<float>(block) * keep;
  if (size < static_cast<int>(static_cast<double>(pair) * 1.5)) {
    *length = roundUp16(static_cast<int>(static_cast<double>(size) * 0.5 / static_cast<double>(keep)));
    *step = roundUp16(size / 2);
    return 2;
  }
  const int len = roundUp16(block);
  const int rem = size - len;
  const float q = static_cast<float>(rem) / (keep * static_cast<float>(len));
  // Adding 0.85 brings in another block once about 0.15 of a step is left over. Size 4000, block
  // 1024, overlap 0.03: rem 2976, q about 2.996, so count is 4 and the step below 993.
  const int count = std::max(2, static_cast<int>(static_cast<double>(q) + 0.85) + 1);
  int s = rem / (count - 1) + 1;
  // A step of len or more would leave neighbours without overlap or with a gap, so the step falls
  // back to the fraction keep of len.
  if (s >= len) s = static_cast<int>(static_cast<float>(len) * keep);
  *length = len;
  *step = s;
  return count;
}

int computeBlockLayoutT(int size, int block, int overlap, int* length, int* step) {
  if (size < static_cast<int>(static_cast<float>(block) * 1.25f)) {
    *length = *step = size;
    return 1;
  }
  if (size < static_cast<int>(2.0f * static_cast<float>(block) * 1.25f)) {
    const int half = size / 2;
    *length = roundUpEven(overlap + half);
    *step = roundUpEven(half);
    return 2;
  }
  const int count =
      std::max(1, static_cast<int>(static_cast<double>(size) / static_cast<double>(block - overlap) + 0.5));
  const int q = size / count;
  // Spreads what count steps of q lack to reach size + overlap: for 1000, 128 and 8, q is 125 and
  // extra (1008 - 1000) / 8 = 1.
  const int extra = std::max(0, (size + overlap - q * count) / count);
  *step = q + extra;
  *length = roundUpEven(overlap + *step);
  return count;
}

void crossFadeRamp(int n, float windowAlpha, float* weights) {
  switch (n) {
    case 1:
      weights[0] = 0.5f;
      return;
    case 2:
      weights[0] = 0.33333f;
      weights[1] = 0.66667f;
      return;
    case 3:
      weights[0] = 0.25f;
      weights[1] = 0.5f;
      weights[2] = 0.75f;
      return;
    default:
      break;
  }
  if (n < 1) return;
  std::vector<float> b(static_cast<std::size_t>(n), 1.0f);
  if (windowAlpha < 0.0f) {
    const double a = windowAlpha;
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < n; ++k) {
      const double t = static_cast<double>(k) / (n - 1);
      b[k] = static_cast<float>(b[k] * ((a + 1) / 2 - 0.5 * std::cos(2 * pi * t) - (a / 2) * std::cos(4 * pi * t)));
    }
    // Rounding can leave the window's end slightly off zero; subtracting it makes the ramp start
    // flat, and the clamp below keeps the running sum from falling.
    const float b0 = b[0];
    for (float& v : b) v -= b0;
  }
  for (float& v : b) v = std::max(0.0f, v);
  for (int k = 1; k < n; ++k) b[k] += b[k - 1];  // running sum
  // Without a window each b is 1, so n = 5 sums to 1..5 and gives 0, 0.25, 0.5, 0.75, 1.
  const float first = b[0];
  const float range = b[n - 1] - first;
  for (int k = 0; k < n; ++k) weights[k] = (b[k] - first) / range;
}

/*
 * Produces Gaussian taps through computeGaussFilter, derives odd blur lengths from sigma, and
 * serves rows of a seven-tap table.
 */
#include "road/filters/gauss_kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/gauss_kernel.h"

namespace planefilter {
namespace {

int truncatedSpread(double factor, float sigma) {
  return static_cast<int>(factor * static_cast<double>(sigma));
}

}  // namespace

int computeGauss(int* kernel, int n, float sigma) {
  if (n <= 0) return 0;
  // Taps are built as 16-bit values here, then widened into the caller's int array.
  std::vector<int16_t> taps(static_cast<size_t>(n));
  const int divisor = computeGaussFilter(taps.data(), n, 512, sigma);
  std::copy(taps.begin(), taps.end(), kernel);
  return divisor;
}

void computeGauss(float* kernel, int n, float sigma) { computeGaussFilter(kernel, n, sigma); }

// For sigma 1.5 the float length is trunc(4.5) = 4, plus 3 = 7; the 16-bit lengths start from 6
// and give 9 vertically but 6 | 1 = 7 horizontally.
int floatGaussLength(float sigma) { return std::clamp((truncatedSpread(3.0, sigma) & ~1) + 3, 5, 17); }
int verticalGaussLength16s(float sigma) { return std::clamp((truncatedSpread(4.0, sigma) & ~1) + 3, 5, 17); }
int horizontalGaussLength16s(float sigma) { return std::clamp(truncatedSpread(4.0, sigma) | 1, 5, 17); }

const float* gauss7Kernel(float sigma) {
  // Built once, on the first call; the static storage keeps returned row pointers valid
  // afterwards.
  static const auto table = [] {
    std::array<std::array<float, 7>, 20> rows{};
    for (int i = 0; i < 20; ++i) {
      const double s = 0.5 + 0.1 * i;
      double w[7], sum = 0;
      for (int d = -3; d <= 3; ++d) sum += w[d + 3] = std::exp(-d * d / (2 * s * s));
      for (int t = 0; t < 7; ++t) rows[static_cast<size_t>(i)][static_cast<size_t>(t)] =
          static_cast<float>(std::round(w[t] / sum * 1e4) / 1e4);
    }
    return rows;
  }();
  // Sigma 1.0 gives trunc(4.6) = row 4, built with s = 0.9.
  const int i = std::clamp(static_cast<int>((static_cast<double>(sigma) - 0.54) * 10.0), 0, 19);
  return table[static_cast<size_t>(i)].data();
}

}  // namespace planefilter

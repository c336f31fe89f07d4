/*
 * Precomputes the weights of the smoothing kernels as integers from 0 to 100, so that the pixel
 * loops need no exponentials. Truncation turns small weights into 0, and the tap list leaves such
 * positions out.
 */
#include "families/susan/susan_tables.h"

#include <cmath>
#include <cstdlib>

namespace susan {

BrightnessTable::BrightnessTable(int threshold, int form) : table_(513) {
  // The 64-bit absolute value also copes with the most negative int.
  const float t = static_cast<float>(std::llabs(threshold));
  for (int d = -256; d <= 256; ++d) {
    int value = 0;
    if (t > 0) {
      const float q = static_cast<float>(d) / t;
      float power = q * q;
      // The sixth power flattens the top of the curve: at half the threshold the weight is 98
      // instead of 77.
      if (form == 6) power = power * power * power;
      // With threshold 20 and form 2, d = 20 gives 36, d = 42 gives 1 and d = 43 gives 0.
      value = static_cast<int>(static_cast<float>(100.0 * std::exp(-static_cast<double>(power))));
    }
    table_[static_cast<std::size_t>(d + 256)] = static_cast<uint8_t>(value);
  }
}

SpatialTable::SpatialTable(float sigma, int radius)
    : r_(radius), table_(static_cast<std::size_t>((2 * radius + 1) * (2 * radius + 1))) {
  const float s2 = sigma * sigma;
  std::size_t k = 0;
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      int value = 0;
      // Sigma 0 leaves even the centre at 0, so no taps result.
      if (s2 > 0) {
        const float q = static_cast<float>(dx * dx + dy * dy) / -s2;
        value = static_cast<int>(100.0 * std::exp(static_cast<double>(q)));
      }
      table_[k++] = static_cast<uint8_t>(value);
    }
  }
}

// The factor is applied between passes: three passes use about 0.866 twice, which makes 0.75. A
// single pass avoids dividing by zero.
PassSchedule::PassSchedule(int passes)
    : passes_(passes <= 1 ? 1 : passes), factor_(passes_ > 1 ? std::pow(0.75, 1.0 / (passes_ - 1)) : 1.0) {}

// taps must have room for (2 radius + 1)^2 entries. Sigma 1 with radius 2 keeps 13 of 25.
int spatialTaps(const SpatialTable& table, int radius, std::ptrdiff_t rowStride, int pixelStride, Tap* taps) {
  int count = 0;
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      const int weight = table.at(dx, dy);
      if (weight != 0) taps[count++] = Tap{dy * rowStride + static_cast<std::ptrdiff_t>(dx) * pixelStride, weight};
    }
  }
  return count;
}

// Offsets with dx^2 + dy^2 up to 10, row by row, without the centre.
const MaskPoint kMask37[36] = {
    {-1, -3}, {0, -3}, {1, -3},                                                  //
    {-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2},                               //
    {-3, -1}, {-2, -1}, {-1, -1}, {0, -1}, {1, -1}, {2, -1}, {3, -1},            //
    {-3, 0},  {-2, 0},  {-1, 0},  {1, 0},  {2, 0},  {3, 0},                      //
    {-3, 1},  {-2, 1},  {-1, 1},  {0, 1},  {1, 1},  {2, 1},  {3, 1},             //
    {-2, 2},  {-1, 2},  {0, 2},   {1, 2},  {2, 2},                               //
    {-1, 3},  {0, 3},   {1, 3}};

}  // namespace susan

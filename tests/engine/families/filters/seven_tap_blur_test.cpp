/*
 * Blurs impulses in place and compares the spread with products of the table taps. The outermost
 * columns keep their input, yet still feed the filtered columns next to them.
 */
#include "families/filters/seven_tap_blur.h"

#include <gtest/gtest.h>

#include "road/filters/gauss_kernels.h"
#include "plane_records.h"

namespace planefilter {
namespace {

TEST(SevenTapBlur, ImpulseSpreadsAsTheTableRowsWithinTheMargins) {
  OwnedPlane<float> p(15, 13, [](int x, int y) { return x == 7 && y == 6 ? 1.0f : 0.0f; });
  EXPECT_EQ(gaussBlur32f(p.rec, 1.0f, 0.75f), 1);
  const float* kx = gauss7Kernel(1.0f);
  const float* ky = gauss7Kernel(0.75f);
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx)
      EXPECT_FLOAT_EQ(p.at(7 + dx, 6 + dy), kx[dx + 3] * ky[dy + 3]) << dx << "," << dy;
}

TEST(SevenTapBlur, OuterColumnsKeepTheirInput) {
  OwnedPlane<float> p(12, 12, [](int x, int y) { return x == 1 && y == 5 ? 1.0f : 0.0f; });
  gaussBlur32f(p.rec, 1.0f, 1.0f);
  const float* k = gauss7Kernel(1.0f);
  EXPECT_EQ(p.at(1, 5), 1.0f);
  EXPECT_EQ(p.at(1, 4), 0.0f);
  // Column 3 lies two right of the impulse, so it takes tap 3 - 2 = 1; one row up takes tap 2.
  EXPECT_FLOAT_EQ(p.at(3, 5), k[3] * k[1]);  // first filtered column
  EXPECT_FLOAT_EQ(p.at(3, 4), k[2] * k[1]);
}

TEST(SevenTapBlur, SmallSigmasCopyThrough) {
  OwnedPlane<float> p(9, 9, [](int x, int y) { return x * 0.5f - y; });
  const auto before = p.values();
  // Sigmas up to 0.4 still return 1, though nothing changes.
  EXPECT_EQ(gaussBlur32f(p.rec, 0.3f, 0.4f), 1);
  EXPECT_EQ(p.values(), before);
}

}  // namespace
}  // namespace planefilter

/*
 * Pins the numbers of the Gaussian kernel builders: integer taps with their divisor, normalised
 * float taps, the kernel lengths chosen for a sigma, and a table of seven-tap rows picked by
 * sigma.
 */
#include "road/filters/gauss_kernels.h"

#include <gtest/gtest.h>

#include <vector>

namespace planefilter {
namespace {

TEST(GaussKernels, IntegerKernelsAndDivisors) {
  std::vector<int> k(9, -1);
  EXPECT_EQ(computeGauss(k.data(), 9, 1.0f), 1280);
  EXPECT_EQ(k, (std::vector<int>{0, 5, 69, 310, 512, 310, 69, 5, 0}));
  std::vector<int> even(4, -1);
  // The peak sits at index length / 2, so an even length has one tap more on its left: indices 0
  // to 3 stand for offsets -2 to 1, and 69 + 310 + 512 + 310 = 1201.
  EXPECT_EQ(computeGauss(even.data(), 4, 1.0f), 1201);
  EXPECT_EQ(even, (std::vector<int>{69, 310, 512, 310}));
  int untouched = -1;
  // An empty kernel has the divisor 0, so a caller must not divide by it.
  EXPECT_EQ(computeGauss(&untouched, 0, 1.0f), 0);
  EXPECT_EQ(untouched, -1);
}

TEST(GaussKernels, FloatKernelIsNormalised) {
  float k[5];
  computeGauss(k, 5, 1.0f);
  const float want[5] = {0.054489f, 0.244201f, 0.40262f, 0.244201f, 0.054489f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(k[i], want[i], 1e-6f) << i;
}

TEST(GaussKernels, LengthRules) {
  struct Case { float sigma; int floatLen, vertical, horizontal; };
  for (const Case c : {Case{1.0f, 5, 7, 5}, Case{1.5f, 7, 9, 7}, Case{2.0f, 9, 11, 9}, Case{2.5f, 9, 13, 11},
                       Case{5.0f, 17, 17, 17}, Case{0.5f, 5, 5, 5}, Case{0.75f, 5, 5, 5}}) {
    EXPECT_EQ(floatGaussLength(c.sigma), c.floatLen) << c.sigma;
    EXPECT_EQ(verticalGaussLength16s(c.sigma), c.vertical) << c.sigma;
    EXPECT_EQ(horizontalGaussLength16s(c.sigma), c.horizontal) << c.sigma;
  }
}

TEST(GaussKernels, SevenTapTableRowsAndSelection) {
  struct Row { float sigma; std::vector<float> taps; };
  const std::vector<Row> rows = {
      {0.5f, {0, 0.0003f, 0.1065f, 0.7866f, 0.1065f, 0.0003f, 0}},
      {0.6f, {0, 0.0026f, 0.1655f, 0.6638f, 0.1655f, 0.0026f, 0}},
      {1.0f, {0.0044f, 0.054f, 0.242f, 0.3991f, 0.242f, 0.054f, 0.0044f}},
      {2.4f, {0.0887f, 0.1369f, 0.1776f, 0.1937f, 0.1776f, 0.1369f, 0.0887f}},
  };
  for (const Row& r : rows) {
    const float* k = gauss7Kernel(r.sigma + 0.05f);
    for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(k[i], r.taps[static_cast<size_t>(i)]) << r.sigma << " tap " << i;
  }
  const float* row0 = gauss7Kernel(0.5f);
  // The rows of seven floats lie one after another in a single table, so the pointer distance
  // divided by 7 is the row number.
  auto rowOf = [&](float s) { return (gauss7Kernel(s) - row0) / 7; };
  struct Pick { float sigma; long row; };
  // Sigmas beyond the table take its end rows: 3.0 gives row 19, and 0.3 and -5 give row 0.
  for (const Pick p : {Pick{0.64f, 0}, Pick{0.65f, 1}, Pick{0.74f, 2}, Pick{2.44f, 19}, Pick{3.0f, 19},
                       Pick{0.3f, 0}, Pick{-5.0f, 0}})
    EXPECT_EQ(rowOf(p.sigma), p.row) << p.sigma;
}

}  // namespace
}  // namespace planefilter

/*
 * Checks piecewise linear table lookup, first value by value in place, then over a small image
 * with padded rows. Inputs from the first level up to, but not including, the last are
 * interpolated; others come out unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "prim/lut.h"

namespace {

TEST(PrimLutLinear, InterpolatesInsideTheLevelsAndPassesOutside) {
  const float levels[] = {0.0f, 1.0f, 3.0f};
  const float values[] = {1.0f, 0.5f, 0.0f};
  struct Case {
    // 2.0 lies halfway between levels 1 and 3, so it gives the mean of 0.5 and 0, which is 0.25.
    float v, want;
  } cases[] = {{0.0f, 1.0f}, {0.5f, 0.75f}, {1.0f, 0.5f}, {2.0f, 0.25f},
               {3.0f, 3.0f},  // at the last level: unchanged
               {-1.0f, -1.0f}, {7.0f, 7.0f}};
  for (const Case& c : cases) {
    float v = c.v;
    ASSERT_EQ(prim::lutLinear32f(&v, 4, &v, 4, {1, 1}, levels, values, 3), prim::kOk);
    EXPECT_FLOAT_EQ(v, c.want) << c.v;
  }
  float nan = std::nanf("");
  prim::lutLinear32f(&nan, 4, &nan, 4, {1, 1}, levels, values, 3);
  EXPECT_TRUE(std::isnan(nan));
  float v = 0.5f;
  EXPECT_EQ(prim::lutLinear32f(&v, 4, &v, 4, {1, 1}, levels, values, 1), prim::kSizeErr);
}

TEST(PrimLutLinear, ImageFormWalksRowsWithTheirSteps) {
  const float levels[] = {0.0f, 2.0f};
  const float values[] = {0.0f, 1.0f};
  float src[2][3] = {{1.0f, 0.5f, 9.0f}, {1.5f, 2.5f, 9.0f}};
  float dst[2][2] = {};
  // The source step of 12 bytes skips the third float of each row, the 9, while destination rows
  // are packed at 8 bytes.
  prim::lutLinear32f(&src[0][0], 12, &dst[0][0], 8, {2, 2}, levels, values, 2);
  EXPECT_FLOAT_EQ(dst[0][0], 0.5f);
  EXPECT_FLOAT_EQ(dst[0][1], 0.25f);
  EXPECT_FLOAT_EQ(dst[1][0], 0.75f);
  // 2.5 is above the last level 2, so it passes through.
  EXPECT_FLOAT_EQ(dst[1][1], 2.5f);
}

}  // namespace

/*
 * Checks per-pixel colour arithmetic on planar float images: a 3 x 4 matrix twist applied in
 * place, a weighted sum of three planes, and the conversion between RGB and HLS. Inputs near 1e8
 * make the order of float additions visible in the result, so a regrouped sum fails. Steps are
 * given in bytes and sizes as width, then height.
 */
#include "prim/color_twist.h"
#include "prim/hls.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PrimColor, TwistSumsLeftToRightInSinglePrecision) {
  // (1 + 1e8) - 1e8 is 0 in float; any other order would give 1.
  std::vector<float> a = {1.0f, 2.0f}, b = {1e8f, 3.0f}, c = {-1e8f, 4.0f};
  float* const planes[3] = {a.data(), b.data(), c.data()};
  // Each row holds the weights of the three input planes and then an offset. The second row has
  // zero weights, so its output is 7 whatever the input.
  const prim::Twist m = {{1, 1, 1, 0}, {0, 0, 0, 7}, {0.5f, 0.25f, 2, -1}};
  EXPECT_EQ(prim::colorTwist32fP3I(planes, 8, {2, 1}, m), prim::kOk);
  EXPECT_EQ(a[0], 0.0f);
  EXPECT_EQ(b[0], 7.0f);
  EXPECT_EQ(c[0], -0.5f * 1 + 0.25f * 1e8f - 2e8f - 1);
  // Second pixel: every output reads the original inputs (2, 3, 4).
  EXPECT_EQ(a[1], 9.0f);
  EXPECT_EQ(b[1], 7.0f);
  // 0.5 * 2 + 0.25 * 3 + 2 * 4 - 1 = 8.75. Had the new values 9 and 7 been read back, the result
  // would be 13.25.
  EXPECT_EQ(c[1], 1.0f + 0.75f + 8.0f - 1.0f);
}

TEST(PrimColor, EmptyRegionsReportSizeError) {
  float v[3] = {};
  float* const planes[3] = {&v[0], &v[1], &v[2]};
  const prim::Twist m = {};
  EXPECT_EQ(prim::colorTwist32fP3I(planes, 4, {0, 1}, m), prim::kSizeErr);
  EXPECT_EQ(prim::rgbToHls32fP3I(planes, 4, {1, 0}), prim::kSizeErr);
  EXPECT_EQ(prim::hlsToRgb32fP3I(planes, 4, {-1, 1}), prim::kSizeErr);
  const float* const src[3] = {&v[0], &v[1], &v[2]};
  const int steps[3] = {4, 4, 4};
  const float w[3] = {1, 1, 1};
  EXPECT_EQ(prim::weightedSum32fP3(src, steps, &v[0], 4, {0, 0}, w), prim::kSizeErr);
  EXPECT_EQ(v[0], 0.0f);
}

TEST(PrimColor, WeightedSumOrderAndOwnSteps) {
  // Plane a has rows 2 floats apart, b 3, c 1; the sum runs (w0 a + w1 b) + w2 c.
  std::vector<float> a = {1, -9, 1e8f, -9}, b = {1e8f, -9, -9, 0, -9, -9}, c = {-1e8f, 5};
  std::vector<float> d(2);
  const float* const src[3] = {a.data(), b.data(), c.data()};
  // In bytes, so a, b and c advance by 2, 3 and 1 floats a row. Row 1 therefore adds a[2] = 1e8,
  // b[3] = 0 and c[1] = 5; a wrong step would pick up a -9.
  const int steps[3] = {8, 12, 4};
  const float w[3] = {1, 1, 1};
  EXPECT_EQ(prim::weightedSum32fP3(src, steps, d.data(), 4, {1, 2}, w), prim::kOk);
  EXPECT_EQ(d[0], 0.0f);
  EXPECT_EQ(d[1], 1e8f + 5.0f);
}

TEST(PrimColor, HlsPixelConversionsAreInverse) {
  // The grid includes black and white, which have no hue of their own; h must still land in [0, 1)
  // there, and the way back must still work.
  for (float r : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f})
    for (float g : {0.0f, 0.3f, 0.6f, 1.0f})
      for (float b : {0.0f, 0.2f, 0.7f, 1.0f}) {
        float h, l, s, r2, g2, b2;
        prim::rgbToHls(r, g, b, h, l, s);
        EXPECT_GE(h, 0.0f);
        EXPECT_LT(h, 1.0f);
        prim::hlsToRgb(h, l, s, r2, g2, b2);
        EXPECT_NEAR(r2, r, 2e-6);
        EXPECT_NEAR(g2, g, 2e-6);
        EXPECT_NEAR(b2, b, 2e-6);
      }
}

}  // namespace

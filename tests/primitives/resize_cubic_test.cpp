#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "prim/resize.h"

namespace {

TEST(PrimResizeCubic, FactorOneIsIdentity) {
  const float src[2][3] = {{1.5f, -2.0f, 7.0f}, {0.25f, 100.0f, -3.0f}};
  float dst[2][3];
  ASSERT_EQ(prim::resizeCubic32f(&src[0][0], 12, {3, 2}, &dst[0][0], 12, {3, 2}, 1.0, 1.0), prim::kOk);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst[y][x], src[y][x]);
}

TEST(PrimResizeCubic, ReproducesRampsAwayFromTheEdgesAndOvershootsSteps) {
  // x2 on a ramp 10 x i: destination x maps to s = (x + 0.5) / 2 - 0.5, value 10 s where
  // no tap is clamped (s >= 1 and s <= n - 3).
  std::vector<float> ramp(12), up(24);
  for (int i = 0; i < 12; ++i) ramp[i] = 10.0f * i;
  ASSERT_EQ(prim::resizeCubic32f(ramp.data(), 48, {12, 1}, up.data(), 96, {24, 1}, 2.0, 1.0), prim::kOk);
  for (int x = 3; x < 18; ++x) EXPECT_NEAR(up[x], 10.0 * ((x + 0.5) / 2 - 0.5), 1e-4) << x;
  // Position 0.25 between 0 and 10 with clamped left neighbour: weights of the taps
  // (0, 0, 1, 2) are w(1.25), w(0.25), w(0.75), w(1.75); the clamped tap pulls it below 2.5.
  EXPECT_NEAR(up[1], 10 * 0.2265625 + 20 * -0.0234375, 1e-4);

  std::vector<float> step = {0, 0, 0, 0, 100, 100, 100, 100}, big(16);
  ASSERT_EQ(prim::resizeCubic32f(step.data(), 32, {8, 1}, big.data(), 64, {16, 1}, 2.0, 1.0), prim::kOk);
  EXPECT_LT(*std::min_element(big.begin(), big.end()), 0.0f);
  EXPECT_GT(*std::max_element(big.begin(), big.end()), 100.0f);
}

TEST(PrimResizeCubic, ConstantStaysConstantInBothDirectionsAndStatuses) {
  std::vector<float> src(9 * 7, 42.5f), dst(5 * 13);
  ASSERT_EQ(prim::resizeCubic32f(src.data(), 36, {9, 7}, dst.data(), 20, {5, 13}, 0.5, 13.0 / 7), prim::kOk);
  for (float v : dst) EXPECT_NEAR(v, 42.5f, 1e-4);
  EXPECT_EQ(prim::resizeCubic32f(src.data(), 36, {9, 7}, dst.data(), 20, {5, 13}, 0.0, 1.0), prim::kSizeErr);
  EXPECT_EQ(prim::resizeCubic32f(src.data(), 36, {0, 7}, dst.data(), 20, {5, 13}, 1.0, 1.0), prim::kSizeErr);
  EXPECT_EQ(prim::resizeCubic32f(nullptr, 36, {9, 7}, dst.data(), 20, {5, 13}, 1.0, 1.0), prim::kNullPtrErr);
}

}  // namespace

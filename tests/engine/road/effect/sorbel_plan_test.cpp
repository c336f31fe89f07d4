/*
 * Checks the per-pass plan that planSorbel computes from a handful of settings, without filtering
 * an image. Each test calls the plan helper, which fixes the arguments no test varies, and
 * compares the returned arrays and switches with values worked out by hand. The arrays are read by
 * pass number, so passes is asserted before the loops that rely on it.
 */
#include "road/effect/sorbel_plan.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const float kThresholds[3] = {0.05f, 0.006f, 0.2f};

// accent comes last here but third in planSorbel, so a test that sets it must also give scale.
SorbelPlan plan(int strength, float radius, float edgeRadius, float sharpness, int scale = 1, int accent = 2) {
  return planSorbel(strength, kThresholds, accent, radius, edgeRadius, sharpness, 0, 1, 2, scale);
}

TEST(SorbelPlan, EdgeAmountsFallByAQuarterAndAddUpToTheSharpening) {
  struct Case {
    int strength;
    float edgeRadius, sharpness;
    int scale;
    float sharpen;  // (sharpness - 1) / max(0.7, edgeRadius / scale)
  };
  // The third case reaches the lower bound of the divisor: 1.0 / 2 = 0.5 is raised to 0.7, so the
  // sum is 0.7 / 0.7 = 1. The second has sharpness below 1 and so negative amounts.
  for (const Case& c : {Case{3, 1.5f, 2.0f, 1, 1.0f / 1.5f}, Case{4, 1.5f, 0.5f, 1, -0.5f / 1.5f},
                        Case{2, 1.0f, 1.7f, 2, 0.7f / 0.7f}, Case{1, 3.0f, 3.0f, 1, 2.0f / 3.0f}}) {
    const SorbelPlan p = plan(c.strength, 8, c.edgeRadius, c.sharpness, c.scale);
    ASSERT_EQ(p.passes, c.strength);
    float sum = 0, weight = 1, weights = 0;
    // The weights are totalled first because each share is divided by the total; for three passes
    // it is 2.3125.
    for (int k = 0; k < c.strength; ++k, weight *= 0.75f) weights += weight;
    weight = 1;
    for (int k = 0; k < c.strength; ++k, weight *= 0.75f) {
      EXPECT_NEAR(p.edgeExtra[k], c.sharpen * weight / weights, 1e-6) << c.strength << " pass " << k;
      sum += p.edgeExtra[k];
    }
    EXPECT_NEAR(sum, c.sharpen, 1e-6);
  }
  // Three passes, sharpness 2, edge radius 1.5: 2/3 split as 1 : 0.75 : 0.5625.
  const SorbelPlan p = plan(3, 8, 1.5f, 2.0f);
  EXPECT_NEAR(p.edgeExtra[0], 0.288288f, 1e-5);
  EXPECT_NEAR(p.edgeExtra[1], 0.216216f, 1e-5);
  EXPECT_NEAR(p.edgeExtra[2], 0.162162f, 1e-5);
  for (float extra : plan(5, 8, 1.5f, 1.0f).edgeExtra) EXPECT_EQ(extra, 0.0f);
}

TEST(SorbelPlan, RadiusGrowsGeometricallyFromFourToTheScaledRadius) {
  struct Case {
    int strength;
    float radius;
    int scale;
    float expected[4];
  };
  // The step ratio is (scaled radius / 4)^(1 / (passes - 1)): 16 in three passes doubles each
  // time, and 2 in four shrinks by 0.7937. A single pass has no step and stays at 4, even for
  // radius 40.
  for (const Case& c : {Case{3, 16, 1, {4, 8, 16}}, Case{3, 16, 2, {4, 5.656854f, 8}}, Case{4, 2, 1, {4, 3.1748021f, 2.5198421f, 2}},
                        Case{1, 40, 1, {4}}, Case{2, 100, 4, {4, 25}}}) {
    const SorbelPlan p = plan(c.strength, c.radius, 1.5f, 2.0f, c.scale);
    ASSERT_EQ(p.passes, c.strength);
    for (int k = 0; k < c.strength; ++k) EXPECT_NEAR(p.radius[k], c.expected[k], 1e-4) << c.radius << " pass " << k;
  }
}

TEST(SorbelPlan, RangeSamplesDecayByAQuarterToNoLessThanTheFloor) {
  const SorbelPlan p = plan(4, 8, 1.5f, 2.0f);
  // The middle value meets the floor at once: 0.006 x 0.75 = 0.0045 becomes 0.005.
  const float expected[4][3] = {{0.05f, 0.006f, 0.2f},
                                {0.0375f, 0.005f, 0.15f},
                                {0.028125f, 0.005f, 0.1125f},
                                {0.02109375f, 0.005f, 0.084375f}};
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p.thresholds[k][c], expected[k][c], 1e-7) << k << "," << c;
}

TEST(SorbelPlan, SwitchesAndPassCount) {
  // Accent on and no strength: one pass of edges alone.
  SorbelPlan p = plan(0, 8, 1.5f, 1.0f, 1, 1);
  EXPECT_EQ(p.passes, 1);
  EXPECT_TRUE(p.edges);
  EXPECT_FALSE(p.smooth);
  // Accent 0 and sharpness 1: no edges; no strength: nothing to do.
  EXPECT_EQ(plan(0, 8, 1.5f, 1.0f, 1, 0).passes, 0);
  // A sharpness within 0.005 of 1 still counts as no sharpening.
  EXPECT_FALSE(plan(3, 8, 1.5f, 1.005f, 1, 0).edges);
  // Too small an edge radius turns edges off despite accent 2 and sharpness 2.
  EXPECT_FALSE(plan(3, 8, 0.59f, 2.0f).edges);
  EXPECT_EQ(plan(20, 8, 1.5f, 2.0f).passes, SorbelPlan::kMaxPasses);
  // The switches look at the unscaled arguments.
  EXPECT_TRUE(plan(2, 1.0f, 1.5f, 2.0f, 4).smooth);
  // A radius just under 1 turns smoothing off even with strength 2.
  EXPECT_FALSE(plan(2, 0.98f, 1.5f, 2.0f).smooth);
  // Overlap: 16 pixels plus the scaled radius, of a 1024-pixel tile.
  EXPECT_FLOAT_EQ(plan(2, 48, 1.5f, 2.0f, 2).overlap, 40.0f / 1024.0f);
}

}  // namespace

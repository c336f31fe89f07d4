#include <gtest/gtest.h>

#include "engine_args.h"

namespace {

TEST(EngineArgs, ParametersMapToTheEffectArguments) {
  piParam p = kDefaultParams;
  p.Strength = 3.9;
  p.Threshold = 1.5;
  p.Radius = 0.5;
  p.Accent = 4.8;
  p.Boost = 0.25;
  const SorbelArgs a = sorbelArgsFromParams(p);
  EXPECT_EQ(a.reservedInt, 1);
  EXPECT_EQ(a.strength, 3);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(a.thresholds[c], static_cast<float>(1.5 * static_cast<double>(0.1f)));
    EXPECT_FLOAT_EQ(a.thresholds[c], 0.15f);
    EXPECT_EQ(a.weights[c], 1.0f);
  }
  EXPECT_EQ(a.radius, 0.8f);
  EXPECT_EQ(a.accent, 5);
  EXPECT_EQ(a.invBoost, 4.0f);
  EXPECT_EQ(a.edgeRadius, 1.5f);
  EXPECT_EQ(a.sharpness, 1.0f);
  EXPECT_EQ(a.reservedFloat, 0.025f);
  EXPECT_EQ(a.texture, 0.0f);
  EXPECT_EQ(a.textureSize, 2.0f);
}

TEST(EngineArgs, LimitsAndTruncationTable) {
  struct {
    double radius, accent;
    float expectRadius;
    int expectAccent;
  } cases[] = {{250, 4.7, 200.0f, 4}, {0.8, 0.0, 0.8f, 0}, {0.79, 0.74, 0.8f, 0}, {200, 0.75, 200.0f, 1},
               {8, -0.3, 8.0f, 0},    {8, -1.3, 8.0f, -1}};
  for (const auto& c : cases) {
    piParam p = kDefaultParams;
    p.Radius = c.radius;
    p.Accent = c.accent;
    const SorbelArgs a = sorbelArgsFromParams(p);
    EXPECT_EQ(a.radius, c.expectRadius) << c.radius;
    EXPECT_EQ(a.accent, c.expectAccent) << c.accent;
  }
}

}  // namespace

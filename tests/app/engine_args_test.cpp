/*
 * Checks how the slider values of a preset become the arguments of the engine's effect. Each test
 * fills a piParam, converts it with sorbelArgsFromParams and compares the fields, first for
 * ordinary values, then at the limits, then for values that are not numbers or are far too large.
 * No engine is loaded.
 */
#include <gtest/gtest.h>

#include <cmath>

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
    // The exact comparison pins the product being formed in double and narrowed to float once.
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
               {8, -0.3, 8.0f, 0},    {8, -1.3, 8.0f, 0},     {8, 7.9, 8.0f, 5}};
  for (const auto& c : cases) {
    piParam p = kDefaultParams;
    p.Radius = c.radius;
    p.Accent = c.accent;
    const SorbelArgs a = sorbelArgsFromParams(p);
    EXPECT_EQ(a.radius, c.expectRadius) << c.radius;
    EXPECT_EQ(a.accent, c.expectAccent) << c.accent;
  }
}

// What the fuzzer found: values that are not numbers or far outside the sliders reach
// the engine limited to what it honours, never as undefined casts.
TEST(EngineArgs, OutOfRangeAndNotANumberAreLimited) {
  const double nan = std::nan("");
  // The values are positional: Strength, Radius, Threshold, Sharpness, edge radius, Accent,
  // Texture, Boost and Texture_Size.
  piParam p = {nan, 1e300, -5, 1e9, 99, 2333333333330.0, 7, -0.0, 1e8};
  SorbelArgs a = sorbelArgsFromParams(p);
  EXPECT_EQ(a.strength, 0);  // default
  EXPECT_EQ(a.radius, 200.0f);
  EXPECT_EQ(a.thresholds[0], 0.0f);
  EXPECT_EQ(a.sharpness, 3.0f);
  EXPECT_EQ(a.edgeRadius, 4.0f);
  EXPECT_EQ(a.accent, 5);
  EXPECT_EQ(a.texture, 1.0f);
  EXPECT_EQ(a.invBoost, 4.0f);  // Boost -0 counts as 0.25
  EXPECT_EQ(a.textureSize, 6.0f);
  // Now only Strength is a number and is cut to 8; the NaN fields fall back to their defaults.
  p = {1e10, nan, nan, nan, nan, nan, nan, nan, nan};
  a = sorbelArgsFromParams(p);
  EXPECT_EQ(a.strength, 8);
  EXPECT_EQ(a.radius, 8.0f);
  EXPECT_EQ(a.accent, 0);
  EXPECT_EQ(a.invBoost, 1.0f);
  EXPECT_EQ(a.textureSize, 2.0f);
  EXPECT_EQ(a.thresholds[1], static_cast<float>(0.5 * static_cast<double>(0.1f)));
}

}  // namespace

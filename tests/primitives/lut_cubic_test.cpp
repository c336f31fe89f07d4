/*
 * Checks table interpolation by cubics on unevenly spaced levels. One test compares the output
 * with a known polynomial and covers values outside the table; the other sets it beside linear
 * interpolation on the same points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "prim/lut.h"

namespace {

// A cubic through any four table points is the cubic itself, so a table of a cubic
// polynomial reproduces it everywhere inside, with windows moved in at both ends.
TEST(PrimLutCubic, ReproducesACubicInsideTheLevelsAndPassesOutside) {
  auto f = [](double x) { return 0.3 - 0.5 * x + 0.8 * x * x - 0.25 * x * x * x; };
  const float levels[] = {-1.0f, -0.6f, 0.1f, 0.3f, 0.8f, 1.5f, 2.0f};
  float values[7];
  for (int i = 0; i < 7; ++i) values[i] = static_cast<float>(f(levels[i]));
  std::vector<float> in;
  // Stops short of 2.0, since the last level itself is passed through rather than interpolated.
  for (float v = -1.0f; v < 2.0f; v += 0.01f) in.push_back(v);
  std::vector<float> out(in.size());
  // With a single row no step is ever taken, so 0 will do for both.
  ASSERT_EQ(prim::lutCubic32f(in.data(), 0, out.data(), 0, {static_cast<int>(in.size()), 1}, levels, values, 7),
            prim::kOk);
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], f(in[i]), 2e-6) << in[i];

  struct Case {
    float v;
  } outside[] = {{2.0f}, {-1.0001f}, {5.0f}, {std::nanf("")}};
  for (const Case& c : outside) {
    float v = c.v;
    prim::lutCubic32f(&v, 4, &v, 4, {1, 1}, levels, values, 7);
    // NaN compares unequal to itself, so it needs its own check.
    if (std::isnan(c.v))
      EXPECT_TRUE(std::isnan(v));
    else
      EXPECT_EQ(v, c.v);
  }
  float v = 0.5f;
  // Three points don't determine a cubic; it takes four.
  EXPECT_EQ(prim::lutCubic32f(&v, 4, &v, 4, {1, 1}, levels, values, 3), prim::kSizeErr);
}

TEST(PrimLutCubic, BendsBetweenThePointsWhereALinearTableWouldNot) {
  const float levels[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
  const float values[] = {0.0f, 1.0f, 4.0f, 9.0f, 16.0f};  // x^2
  float v = 1.5f, w = 1.5f;
  prim::lutCubic32f(&v, 4, &v, 4, {1, 1}, levels, values, 5);
  prim::lutLinear32f(&w, 4, &w, 4, {1, 1}, levels, values, 5);
  // The cubic gives 1.5 squared, 2.25; the straight line from 1 to 4 gives 2.5 at its middle.
  EXPECT_FLOAT_EQ(v, 2.25f);
  EXPECT_FLOAT_EQ(w, 2.5f);
}

}  // namespace

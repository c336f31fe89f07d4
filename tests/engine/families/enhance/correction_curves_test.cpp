// Curve lookups, the nine-point power curve, the brightness exponent, the bilateral
// base/detail split and the detail reshaping.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "families/enhance/base_detail_split.h"
#include "families/enhance/correction_curves.h"
#include "families/filters/bilateral_filter.h"
#include "float_planes.h"

namespace {

float lookup(CurveLookup::Kind kind, const std::vector<float>& levels, const std::vector<float>& values, float v) {
  auto plane = makePlane(1, 1, [v](int, int) { return v; });
  const int n = static_cast<int>(levels.size());
  const int st = kind == CurveLookup::kLinear ? linearLookup(plane.get(), levels.data(), values.data(), n)
                                              : cubicLookup(plane.get(), levels.data(), values.data(), n);
  EXPECT_EQ(st, 0);
  return plane->row(0)[0];
}

TEST(CurveLookup, LinearIntervalsAndPassThrough) {
  const std::vector<float> L = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, V = {0.0f, 0.0f, 0.5f, 1.0f, 1.0f};
  struct Case {
    float in, out;
  } cases[] = {
      {-0.1f, -0.1f},        // below the first level: unchanged
      {0.1f, 0.0f},          // flat first interval
      {0.375f, 0.25f},       // slope 2 around the middle
      {0.6f, 0.7f},          //
      {0.999f, 1.0f},        // just below the last level: interpolated
      {1.0f, 1.0f},          // at the last level: unchanged
      {1.5f, 1.5f},          // above: unchanged
  };
  for (const Case& c : cases) EXPECT_NEAR(lookup(CurveLookup::kLinear, L, V, c.in), c.out, 1e-6f) << c.in;
  EXPECT_TRUE(std::isnan(lookup(CurveLookup::kLinear, L, V, std::numeric_limits<float>::quiet_NaN())));
}

TEST(CurveLookup, FirstMatchingIntervalWinsOverRepeatedAndFallingLevels) {
  // Repeated levels make empty intervals that are never chosen; a falling level is skipped
  // until a later rising interval holds the sample.
  EXPECT_NEAR(lookup(CurveLookup::kLinear, {0.0f, 0.0f, 0.5f, 1.0f, 1.0f}, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, 0.2f),
              0.35f, 1e-6f);
  EXPECT_NEAR(lookup(CurveLookup::kLinear, {0.0f, 0.6f, 0.4f, 1.0f}, {0.0f, 1.2f, 0.0f, 1.0f}, 0.5f), 1.0f, 1e-6f);
  EXPECT_NEAR(lookup(CurveLookup::kLinear, {0.0f, 0.6f, 0.4f, 1.0f}, {0.0f, 1.2f, 0.0f, 1.0f}, 0.7f), 0.5f, 1e-6f);
}

TEST(CurveLookup, CubicReproducesACubicAndUsesTheNeighbouringPoints) {
  const auto f = [](double x) { return 0.2 + x * (0.5 + x * (-1.5 + x * 1.75)); };
  std::vector<float> L, V;
  for (int k = 0; k < 7; ++k) {
    L.push_back(k / 6.0f);
    V.push_back(static_cast<float>(f(L.back())));
  }
  for (float v : {0.01f, 0.2f, 0.49f, 0.73f, 0.95f, 0.9999f})
    EXPECT_NEAR(lookup(CurveLookup::kCubic, L, V, v), f(v), 2e-6) << v;
  // A kink: the middle interval's cubic is bent by both neighbours, unlike the linear form.
  const std::vector<float> Lk = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, Vk = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
  const double x = 0.6, x0 = 0.25, x1 = 0.5, x2 = 0.75, x3 = 1.0;
  const double lagrange = ((x - x0) * (x - x1) * (x - x3)) / ((x2 - x0) * (x2 - x1) * (x2 - x3)) +
                          ((x - x0) * (x - x1) * (x - x2)) / ((x3 - x0) * (x3 - x1) * (x3 - x2));
  EXPECT_NEAR(lookup(CurveLookup::kCubic, Lk, Vk, 0.6f), lagrange, 1e-6);
  // The second interval is still read through points 0 .. 3.
  const double u = 0.3;
  EXPECT_NEAR(lookup(CurveLookup::kCubic, Lk, Vk, 0.3f),
              (u - 0.0) * (u - x0) * (u - x1) / ((x2 - 0.0) * (x2 - x0) * (x2 - x1)), 1e-6);
  // With three points the cubic form is linear.
  EXPECT_NEAR(lookup(CurveLookup::kCubic, {0.0f, 0.5f, 1.0f}, {0.0f, 1.0f, 1.0f}, 0.25f), 0.5f, 1e-7f);
}

TEST(CurveLookup, RefusesBadArguments) {
  const float L[2] = {0.0f, 1.0f}, V[2] = {0.0f, 1.0f};
  auto plane = makePlane(2, 2, [](int, int) { return 0.5f; });
  EXPECT_LT(cubicLookup(nullptr, L, V, 2), 0);
  EXPECT_LT(linearLookup(plane.get(), L, V, 1), 0);
  EXPECT_EQ(plane->status, linearLookup(plane.get(), L, V, 1));
  EXPECT_LT(linearLookup(plane.get(), nullptr, V, 2), 0);
  EXPECT_EQ(plane->row(1)[1], 0.5f);
}

TEST(PowerCurve9, PointsAndBrightnessCurve) {
  const PowerCurve9 c(kBrightnessTop, 0.5f);
  EXPECT_FLOAT_EQ(c.levels[1], 0.125125f);
  EXPECT_EQ(c.levels[8], 0.125125f * 8.0f);
  EXPECT_FLOAT_EQ(c.values[0], 0.0f);
  EXPECT_FLOAT_EQ(c.values[2], static_cast<float>(std::sqrt(0.25) * 1.001));
  EXPECT_FLOAT_EQ(c.values[8], 1.001f);
  // y = top (x / top)^gamma at and between the points; 1.0 is mapped, 1.001 passes.
  auto plane = makePlane(5, 1, [](int x, int) { return std::vector<float>{0.0f, 0.3f, 0.7f, 1.0f, 1.001f}[x]; });
  cubicLookup(plane.get(), c.levels, c.values, 9);
  for (int x = 0; x < 4; ++x) {
    const float in = std::vector<float>{0.0f, 0.3f, 0.7f, 1.0f}[x];
    EXPECT_NEAR(plane->row(0)[x], 1.001 * std::sqrt(in / 1.001), x == 0 ? 1e-7 : 3e-3) << in;
  }
  EXPECT_EQ(plane->row(0)[4], 1.001f);
  // A top of 0 or below: no interval, nothing changes.
  for (float top : {0.0f, -0.5f}) {
    const PowerCurve9 flat(top, 2.0f);
    auto p = makePlane(3, 1, [](int x, int) { return -0.25f + 0.5f * x; });
    cubicLookup(p.get(), flat.levels, flat.values, 9);
    EXPECT_EQ(worstDiff(*p, [](int x, int) { return -0.25f + 0.5f * x; }), 0.0f) << top;
  }
  // A negative exponent would put an infinite value at 0: the curve is flat at top instead.
  const PowerCurve9 negative(1.0f, -0.5f);
  for (float v : negative.values) EXPECT_EQ(v, 1.0f);
}

TEST(PowerCurve9, BrightnessExponent) {
  struct Case {
    float v, g;
  } cases[] = {{0.0f, 1.0f}, {-1.0f, 2.0f}, {1.0f, 3.5f / 4.5f}, {4.5f, 0.0f}, {9.0f, -1.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(brightnessExponent(c.v), c.g) << c.v;
}

Plane stepPlane(int w, int h) {
  // Two flat halves with a little texture: the bilateral base keeps the step.
  return makePlane(w, h, [](int x, int y) { return (x < 24 ? 0.2f : 0.8f) + 0.03f * std::sin(1.7f * x + 2.3f * y); });
}

TEST(BaseDetailSplit, BasePlusDetailIsTheInput) {
  for (float sigma : {0.0f, 0.02f, 0.05f, 0.2f})
    for (bool median : {false, true}) {
      auto plane = stepPlane(48, 40);
      const Plane input = copyOf(*plane);
      auto detail = makePlane(48, 40, [](int, int) { return 7.0f; });
      splitBaseDetail(plane.get(), detail.get(), sigma, 4, median);
      EXPECT_LT(worstDiff(*plane, [&](int x, int y) { return input->row(y)[x] - detail->row(y)[x]; }), 1e-6f)
          << sigma << " " << median;
      if (sigma > 0.0f) {
        // The base is smoother than the input but keeps the step.
        EXPECT_LT(std::fabs(plane->row(20)[10] - 0.2f), 0.02f);
        EXPECT_LT(std::fabs(plane->row(20)[40] - 0.8f), 0.02f);
      }
    }
}

TEST(BaseDetailSplit, MedianStepAndPassCount) {
  // Without a usable range sampling the base is the quantised, median-filtered plane: an
  // isolated spike inside is removed, one on the 2-pixel frame stays (quantised).
  auto plane = makePlane(9, 9, [](int x, int y) { return (x == 4 && y == 4) || (x == 1 && y == 1) ? 0.9f : 0.3f; });
  auto detail = makePlane(9, 9, [](int, int) { return 0.0f; });
  splitBaseDetail(plane.get(), detail.get(), 0.0f, 4, true);
  EXPECT_FLOAT_EQ(plane->row(4)[4], std::nearbyint(0.3f * 32767.0f) * 3.0518509e-05f);
  EXPECT_FLOAT_EQ(plane->row(1)[1], std::nearbyint(0.9f * 32767.0f) * 3.0518509e-05f);
  EXPECT_NEAR(detail->row(4)[4], 0.6f, 1e-4f);
  // From 0.05 up: the bilateral filter of the plane, then the plane filtered guided by
  // that at a quarter of the range sampling; below: one plain pass.
  for (float sigma : {0.05f, 0.0499f}) {
    auto a = stepPlane(48, 40);
    auto da = makePlane(48, 40, [](int, int) { return 0.0f; });
    splitBaseDetail(a.get(), da.get(), sigma, 4, false);
    auto plane = stepPlane(48, 40), first = stepPlane(48, 40);
    BilateralFilter f;
    ASSERT_EQ(f.setup(48, 40, 4, 0, 0.0f, 1.0f, sigma), 0);
    f.proc(first.get(), plane.get(), 0.0f);
    if (sigma >= 0.05f) {
      ASSERT_EQ(f.setup(48, 40, 4, 0, 0.0f, 1.0f, sigma * 0.25f), 0);
      f.proc(plane.get(), first.get(), 0.0f);
    } else {
      plane = std::move(first);
    }
    EXPECT_TRUE(samePixels(*a, *plane)) << sigma;
  }
}

TEST(ReshapeDetail, PowersMagnitudesKeepsSignsAndTheLargest) {
  auto detail = makePlane(5, 1, [](int x, int) { return std::vector<float>{-0.4f, -0.1f, 0.0f, 0.2f, 0.1f}[x]; });
  reshapeDetail(detail.get(), 2.0f);
  const float expected[5] = {-0.4f, -0.025f, 0.0f, 0.1f, 0.025f};  // 0.4 (a / 0.4)^2
  for (int x = 0; x < 5; ++x) EXPECT_NEAR(detail->row(0)[x], expected[x], 2e-4f) << x;
  auto zero = makePlane(3, 2, [](int, int) { return 0.0f; });
  reshapeDetail(zero.get(), 0.5f);
  EXPECT_EQ(worstDiff(*zero, [](int, int) { return 0.0f; }), 0.0f);
}

}  // namespace

// Seven-tap Gaussian unsharp mask of a float plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "families/enhance/gauss_unsharpen.h"
#include "float_planes.h"

namespace {

// The fractional part of a quadratic jumps between neighbours within [0, 1), so a misplaced tap
// shows in the result.
float pattern(int x, int y) { return std::fmod(0.37f * x * x + 0.61f * y + 0.13f * x * y, 1.0f); }

// The blur with replicated edges, straight from the definition.
float blurAt(const GIMG<float>& p, float radius, int x, int y) {
  float k[7];
  Unsharpen::kernel(radius, k);
  double sum = 0.0;
  for (int i = -3; i <= 3; ++i)
    for (int j = -3; j <= 3; ++j) {
      // Clamping repeats the border sample: at x = 0 the taps j = -3 .. 0 all read column 0.
      const int yy = std::clamp(y + i, 0, p.height - 1), xx = std::clamp(x + j, 0, p.width - 1);
      sum += static_cast<double>(k[i + 3]) * k[j + 3] * p.row(yy)[xx];
    }
  return static_cast<float>(sum);
}

TEST(Unsharpen, Kernel) {
  float k[7];
  Unsharpen::kernel(0.41f, k);  // v = 0.3362: strongly peaked
  // The divisor is 2 radius^2 = 2 x 0.41 x 0.41 = 0.3362, and dividing by the sum makes the seven
  // taps total 1.
  const double e1 = std::exp(-1.0 / 0.3362), e2 = std::exp(-4.0 / 0.3362), e3 = std::exp(-9.0 / 0.3362);
  const double sum = 1.0 + 2.0 * (e1 + e2 + e3);
  EXPECT_NEAR(k[3], 1.0 / sum, 1e-6);
  EXPECT_NEAR(k[2], e1 / sum, 1e-6);
  EXPECT_FLOAT_EQ(k[0], k[6]);
  Unsharpen::kernel(1000.0f, k);  // flattens to seven equal taps, never wider
  for (float t : k) EXPECT_NEAR(t, 1.0f / 7.0f, 1e-5f);
}

TEST(Unsharpen, MovesAwayFromOrTowardsTheBlur) {
  for (float amount : {0.0f, 2.5f})
    for (float radius : {0.41f, 0.85f, 3.0f}) {
      auto plane = makePlane(13, 9, pattern);
      // proc overwrites the plane, so the expected values need the samples from before the call.
      const Plane input = copyOf(*plane);
      Unsharpen u;
      u.amount = amount;
      u.radius = radius;
      EXPECT_EQ(u.proc(plane.get()), 0);
      EXPECT_LT(worstDiff(*plane,
                          [&](int x, int y) {
                            const float b = blurAt(*input, radius, x, y);
                            // Amount 0 gives the blur itself, 1 would give the input back, and 2.5
                            // overshoots away from the blur.
                            return b + amount * (input->row(y)[x] - b);
                          }),
                2e-5f)
          << amount << " " << radius;
    }
}

// Amount 1.0005 must count as 1: applying it would shift samples by 0.0005 times their distance
// from the blur, far above the 1e-6 tolerance. Radius 0.4 lies just under the 0.41 that does
// filter, and a single pixel is its own blur.
TEST(Unsharpen, LeavesThePlaneAlone) {
  struct Case {
    float amount, radius;
    int w, h;
  } cases[] = {{1.0005f, 2.0f, 13, 9}, {3.0f, 0.4f, 13, 9}, {3.0f, 2.0f, 1, 1}};
  for (const Case& c : cases) {
    auto plane = makePlane(c.w, c.h, pattern);
    Unsharpen u;
    u.amount = c.amount;
    u.radius = c.radius;
    u.proc(plane.get());
    EXPECT_LT(worstDiff(*plane, pattern), 1e-6f) << c.amount << " " << c.radius;
  }
}

TEST(Unsharpen, WorksOnTheRegionOfInterest) {
  auto plane = makePlane(16, 12, pattern);
  plane->shiftRoi(2, 3);
  plane->roiWidth -= 4;
  plane->roiHeight -= 2;
  // A separate plane with the region's 10 x 7 samples, copied before proc changes them. Equal
  // results show that edges replicate at the region's border instead of reading the pixels around
  // it.
  GIMG<float> region(plane->roiWidth, plane->roiHeight);
  for (int y = 0; y < region.height; ++y)
    std::copy(plane->roiRow(y), plane->roiRow(y) + region.width, region.row(y));
  Unsharpen u;
  u.amount = 2.0f;
  u.radius = 1.0f;
  u.proc(plane.get());
  u.proc(&region);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool inside = x >= 2 && x < 12 && y >= 3 && y < 10;
      EXPECT_FLOAT_EQ(plane->row(y)[x], inside ? region.row(y - 3)[x - 2] : pattern(x, y)) << x << "," << y;
    }
}

}  // namespace

// Range snap: unchanged at radius 0, radius capped at 32, a ramp worked by hand.
#include <gtest/gtest.h>

#include <random>

#include "families/filters/plane_range_filter.h"
#include "float_planes.h"

TEST(PlaneRangeFilter, RadiusRulesAndARampByHand) {
  Plane ramp = makePlane(5, 5, [](int x, int) { return static_cast<float>(x); });
  Plane same = copyOf(*ramp);
  EXPECT_EQ(planeRangeFilter32f(*same, 0), 1);
  EXPECT_TRUE(samePixels(*same, *ramp));
  // Inside: max x + 1, min x - 1, ties to the maximum; edges copy their inner neighbours.
  EXPECT_EQ(planeRangeFilter32f(*ramp, 1), 1);
  const float expected[5] = {0, 2, 3, 4, 4};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(ramp->row(y)[x], expected[x]) << x << "," << y;

  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  Plane noise = makePlane(90, 80, [&](int, int) { return u(rng); });
  Plane capped = copyOf(*noise), at32 = copyOf(*noise), at31 = copyOf(*noise);
  planeRangeFilter32f(*capped, 40);
  planeRangeFilter32f(*at32, 32);
  planeRangeFilter32f(*at31, 31);
  EXPECT_TRUE(samePixels(*capped, *at32));
  EXPECT_FALSE(samePixels(*capped, *at31));
}

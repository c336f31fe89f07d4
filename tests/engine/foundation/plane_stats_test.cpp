/*
 * Compares the mean and the minimum and maximum of a float plane with a plain serial loop, and
 * pins down the results for NaN samples and an empty region.
 */
#include "foundation/plane_stats.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>

TEST(PlaneStats, MeanAndRangeOverTheRegion) {
  GIMG<float> p(300, 700);
  for (int y = 0; y < 700; ++y)
    for (int x = 0; x < 300; ++x) p.row(y)[x] = 0.001f * ((x * 7 + y * 13) % 1000) - 0.2f;
  p.row(5)[7] = 9.0f;  // outside the region below
  // The region shrinks to 290 x 690, yet row(y)[x] still counts from the full plane's origin, so
  // the loops start at 10.
  p.shiftRoi(10, 10);
  double want = 0;
  float lo = 1e9f, hi = -1e9f;
  for (int y = 10; y < 700; ++y)
    for (int x = 10; x < 300; ++x) {
      want += p.row(y)[x];
      lo = std::min(lo, p.row(y)[x]);
      hi = std::max(hi, p.row(y)[x]);
    }
  want /= 290.0 * 690.0;
  EXPECT_NEAR(planeMean32f(p), want, 1e-12);
  float a, b;
  planeMinMax32f(p, &a, &b);
  EXPECT_EQ(a, lo);
  EXPECT_EQ(b, hi);
  // The same bits for any thread count.
  omp_set_num_threads(1);
  const double one = planeMean32f(p);
  omp_set_num_threads(omp_get_num_procs());
  EXPECT_EQ(planeMean32f(p), one);
}

TEST(PlaneStats, NaNSamplesAndEmptyRegions) {
  GIMG<float> p(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) p.row(y)[x] = std::numeric_limits<float>::quiet_NaN();
  // Starting at 1 shows that the zeros for an all-NaN plane are really written.
  float a = 1, b = 1;
  planeMinMax32f(p, &a, &b);
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(b, 0.0f);
  p.row(1)[2] = 0.25f;
  p.row(2)[0] = -0.5f;
  planeMinMax32f(p, &a, &b);
  EXPECT_EQ(a, -0.5f);
  EXPECT_EQ(b, 0.25f);
  p.roiWidth = 0;
  EXPECT_EQ(planeMean32f(p), 0.0);
}

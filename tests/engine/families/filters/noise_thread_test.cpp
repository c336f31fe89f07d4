#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>

#include "families/filters/noise_levels.h"
#include "foundation/thread_count.h"

namespace {

// Before any setThreadCount the remembered count is 4 (this test runs first in its
// process).
TEST(ThreadCount, RestoreBeforeSetGivesFour) {
  restoreThreadCount();
  EXPECT_EQ(omp_get_max_threads(), 4);
}

TEST(ThreadCount, SetLimitsAndRestoreGivesTheFormerCount) {
  omp_set_num_threads(6);
  setThreadCount(2);
  EXPECT_EQ(omp_get_max_threads(), 2);
  restoreThreadCount();
  EXPECT_EQ(omp_get_max_threads(), 6);
  setThreadCount(100);  // never above the current count
  EXPECT_EQ(omp_get_max_threads(), 6);
  setThreadCount(0);  // at least one thread
  EXPECT_EQ(omp_get_max_threads(), 1);
  restoreThreadCount();
}

TEST(NoiseLevels, YuvFromRgb) {
  const float rgb[3] = {1, 2, 3};
  float yuv[3];
  yuvSigmaFromRgb(rgb, yuv);
  EXPECT_FLOAT_EQ(yuv[0], std::sqrt(0.299f * 0.299f + 4 * 0.587f * 0.587f + 9 * 0.114f * 0.114f));
  EXPECT_FLOAT_EQ(yuv[1], std::sqrt(0.147f * 0.147f + 4 * 0.289f * 0.289f + 9 * 0.436f * 0.436f));
  EXPECT_FLOAT_EQ(yuv[2], std::sqrt(0.615f * 0.615f + 4 * 0.515f * 0.515f + 9 * 0.1f * 0.1f));
}

TEST(NoiseLevels, RgbFromYuvNeverTakesRootsOfNegatives) {
  const float yuv[3] = {1, 0, 0};
  float rgb[3];
  rgbSigmaFromYuv(yuv, rgb);
  EXPECT_EQ(rgb[0], 0.0f);  // -2.4877: clipped to 0
  EXPECT_FLOAT_EQ(rgb[1], std::sqrt(3.5966f));
  EXPECT_EQ(rgb[2], 0.0f);
  const float yuv2[3] = {0.5f, 2, 1};
  rgbSigmaFromYuv(yuv2, rgb);
  EXPECT_FLOAT_EQ(rgb[0], std::sqrt(-2.4877f * 0.25f + 0.0001f * 4 + 3.232f));
  EXPECT_FLOAT_EQ(rgb[2], std::sqrt(-1.2974f * 0.25f + 5.3491f * 4 + 0.0011f));
}

// Equal noise in R, G and B comes back through both directions roughly unchanged.
TEST(NoiseLevels, EqualRgbNoiseRoundTrips) {
  const float rgb[3] = {2, 2, 2};
  float yuv[3], back[3];
  yuvSigmaFromRgb(rgb, yuv);
  rgbSigmaFromYuv(yuv, back);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], 2.0f, 0.05f) << c;
}

}  // namespace

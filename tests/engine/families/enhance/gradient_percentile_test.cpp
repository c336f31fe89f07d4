#include "families/enhance/gradient_percentile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

namespace {

std::unique_ptr<GIMG<float>> makeImage(int w, int h, const std::function<float(int, int)>& f) {
  auto img = std::make_unique<GIMG<float>>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img->row(y)[x] = f(x, y);
  return img;
}

TEST(GradientPercentile, ConstantImageIsFlatEverywhere) {
  const auto owner = makeImage(12, 9, [](int, int) { return 0.36f; });
  GIMG<float>& img = *owner;
  img.shiftRoi(2, 3);
  GradientPercentileState stats(0.3f, 0.36f, 0.36f);  // both bounds equal to the value
  EXPECT_EQ(gradientPercentile(&stats, &img), 0.0f);
  EXPECT_EQ(stats.flatCount, 10.0f * 7.0f);
  EXPECT_NEAR(stats.meanSqrtValue, 0.6f, 1e-6f);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(stats.histogram[i], 8 * 5) << i;  // all codes 0
  for (int i = 0; i <= 256; ++i) ASSERT_EQ(stats.binEdges[i], i);
  EXPECT_EQ(img.roiOrigin, img.base);
  EXPECT_EQ(img.roiWidth, 12);
  EXPECT_EQ(img.roiHeight, 9);

  GradientPercentileState centre(0.3f, 0.0f, 1.0f);  // response = the value itself
  for (float& k : centre.kernel) k = 0.0f;
  centre.kernel[4] = -2.0f;
  EXPECT_FLOAT_EQ(gradientPercentile(&centre, &img), 0.72f / 4.76f);

  GradientPercentileState outside(0.3f, 0.3601f, 1.0f);
  EXPECT_EQ(gradientPercentile(&outside, &img), 0.0f);
  EXPECT_EQ(outside.flatCount, 0.0f);
  EXPECT_EQ(outside.meanSqrtValue, 0.0f);
}

TEST(GradientPercentile, EstimatesTheNoiseOfFlatRegions) {
  // Flat grey with Gaussian noise on the left, a steep textured ramp on the right: the
  // flattest half finds the noise of the left part.
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.03f);
  const auto owner = makeImage(160, 120, [&](int x, int y) {
    const float n = noise(rng);
    return x < 80 ? 0.5f + n : 0.2f + 0.04f * x + 0.3f * std::sin(0.9f * y) + n;
  });
  GIMG<float>& img = *owner;
  GradientPercentileState stats(0.4f, 0.0f, 1.0f);
  const float sigma = gradientPercentile(&stats, &img);
  EXPECT_NEAR(sigma, 0.03f, 0.03f * 0.12f);
  EXPECT_GT(stats.flatCount, 0.25f * 158 * 118);
  EXPECT_LT(stats.flatCount, 0.55f * 158 * 118);
  EXPECT_NEAR(stats.meanSqrtValue, std::sqrt(0.5f), 0.01f);
}

TEST(GradientPercentile, PercentilePicksTheThresholdCode) {
  // Columns 0 .. 19 flat, then a ramp of 0.25 a column (|Sx| + |Sy| = 2, 76.5 x 2 = 153).
  // Codes of columns 1 .. 18: 0; column 19 (foot of the ramp) and column 38 (next to the
  // repeated edge): 76; columns 20 .. 37: 153. Counted block: columns 1 .. 36, rows 1 .. 16.
  const auto owner = makeImage(40, 20, [](int x, int) { return x < 20 ? 0.0f : 0.25f * (x - 19); });
  GIMG<float>& img = *owner;
  struct Case {
    float percentile;
    int selectedColumns;  // of the 18 interior rows
  };
  for (const Case& c : {Case{0.0f, 18}, Case{0.3f, 18}, Case{0.52f, 20}, Case{0.9f, 38}, Case{1.0f, 38}}) {
    GradientPercentileState stats(c.percentile, -1.0f, 10.0f);
    gradientPercentile(&stats, &img);
    EXPECT_EQ(stats.histogram[0], 18 * 16);
    EXPECT_EQ(stats.histogram[75], 18 * 16);
    EXPECT_EQ(stats.histogram[76], 19 * 16);
    EXPECT_EQ(stats.histogram[152], 19 * 16);
    EXPECT_EQ(stats.histogram[153], 36 * 16);
    EXPECT_EQ(stats.histogram[255], 36 * 16);
    EXPECT_EQ(stats.flatCount, static_cast<float>(c.selectedColumns * 18)) << c.percentile;
  }
}

TEST(GradientPercentile, TinyImagesSelectNothing) {
  for (int size : {1, 2}) {
    const auto owner = makeImage(size, 5, [](int, int) { return 0.5f; });
    GIMG<float>& img = *owner;
    GradientPercentileState stats(0.5f, 0.0f, 1.0f);
    EXPECT_EQ(gradientPercentile(&stats, &img), 0.0f);
    EXPECT_EQ(stats.flatCount, 0.0f);
    EXPECT_EQ(stats.histogram[255], 0);
  }
}

}  // namespace

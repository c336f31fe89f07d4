/*
 * Checks an in-place filter that replaces a pixel by the minimum or maximum of its neighbourhood,
 * whichever is nearer, with ties going to the maximum. Expected values come from a copy taken
 * before the call, because the filter overwrites its input. The tests release their images
 * themselves at the end.
 */
#include "families/filters/toggle_contrast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

std::vector<float> pixels(GIMG<float>& p) {
  std::vector<float> v;
  // Goes row by row, so padding between rows, if there is any, stays out of the comparison.
  for (int y = 0; y < p.height; ++y) v.insert(v.end(), p.row(y), p.row(y) + p.width);
  return v;
}

// The same seed gives the same pixels, which lets separate images start out equal.
void randomise(GIMG<float>& p, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.row(y)[x] = d(rng);
}

TEST(ToggleContrast, InteriorPixelsMoveToTheNearerLocalExtreme) {
  GIMG<float> p(9, 7);
  randomise(p, 1);
  const std::vector<float> before = pixels(p);
  ASSERT_EQ(toggleContrast32f(&p, 1), 1);
  for (int y = 1; y < 6; ++y)
    for (int x = 1; x < 8; ++x) {
      // These starting bounds work because the pixels lie between 0 and 1.
      float hi = 0, lo = 1;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
          hi = std::max(hi, before[static_cast<size_t>((y + j) * 9 + x + i)]);
          lo = std::min(lo, before[static_cast<size_t>((y + j) * 9 + x + i)]);
        }
      const float v = before[static_cast<size_t>(y * 9 + x)];
      EXPECT_EQ(p.row(y)[x], hi - v > v - lo ? lo : hi) << x << "," << y;
    }
  p.release();
}

TEST(ToggleContrast, RadiusIsCappedAt32AndZeroDoesNothing) {
  GIMG<float> a(40, 36), b(40, 36), c(40, 36);
  randomise(a, 2);
  randomise(b, 2);
  randomise(c, 2);
  const std::vector<float> original = pixels(c);
  toggleContrast32f(&a, 40);
  toggleContrast32f(&b, 32);
  EXPECT_EQ(pixels(a), pixels(b));
  EXPECT_EQ(toggleContrast32f(&c, 0), 1);
  EXPECT_EQ(toggleContrast32f(&c, -3), 1);
  EXPECT_EQ(pixels(c), original);
  a.release();
  b.release();
  c.release();
}

TEST(ToggleContrast, StepEdgeStaysAndMidwayPixelsTakeTheMaximum) {
  GIMG<float> step(8, 6), mid(5, 5);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) step.row(y)[x] = x < 4 ? 0.0f : 1.0f;
  const std::vector<float> edge = pixels(step);
  toggleContrast32f(&step, 2);
  EXPECT_EQ(pixels(step), edge);

  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) mid.row(y)[x] = x < 2 ? 0.0f : (x == 2 ? 0.5f : 1.0f);
  // Column 2 is 0.5 from both extremes, so the tie gives 1; column 1 has 0.5 above and 0 below, so
  // it stays 0.
  toggleContrast32f(&mid, 1);
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(mid.row(y)[2], 1.0f) << y;
    EXPECT_EQ(mid.row(y)[1], 0.0f) << y;
  }
  step.release();
  mid.release();
}

TEST(ToggleContrast, TinyImagesAreSafe) {
  // Radius 3 reaches past the border of all four sizes.
  for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 4}, std::pair{4, 1}, std::pair{2, 2}}) {
    GIMG<float> p(w, h);
    randomise(p, 3);
    EXPECT_EQ(toggleContrast32f(&p, 3), 1);
    EXPECT_NO_THROW(p.release());
  }
}

}  // namespace

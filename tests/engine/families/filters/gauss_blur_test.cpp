/*
 * Exercises guassFilter, which blurs a GIMG<float> in place and returns a half length, or 0 when
 * it leaves the image alone. The tests keep a copy of the input, filter the image, then compare
 * the two exactly or within a tolerance. They cover the returned length for pairs of sigmas, the
 * unfiltered frame, kernels larger than the image and a shifted region of interest.
 */
#include "families/filters/gauss_blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "foundation/gauss_kernel.h"

namespace {

void fillRandom(GIMG<float>& img, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0, 1);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.row(y)[x] = d(rng);
}

// Compares exactly over the half-open ranges [x0, x1) and [y0, y1), so even a rounding difference
// counts as a change. An empty range gives true.
bool sameAs(const GIMG<float>& a, const GIMG<float>& b, int x0, int x1, int y0, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (a.row(y)[x] != b.row(y)[x]) return false;
  return true;
}

void copyImage(const GIMG<float>& from, GIMG<float>& to) {
  for (int y = 0; y < from.height; ++y)
    for (int x = 0; x < from.width; ++x) to.row(y)[x] = from.row(y)[x];
}

// A random image and a copy of it as it was.
struct Before {
  GIMG<float> img, orig;
  Before(int w, int h, unsigned seed) : img(w, h), orig(w, h) {
    // The fixed seed makes runs repeatable. The copy has to follow the fill, or orig would not
    // hold the input.
    fillRandom(img, seed);
    copyImage(img, orig);
  }
  bool unchanged(int x0, int x1, int y0, int y1) const { return sameAs(img, orig, x0, x1, y0, y1); }
};

TEST(GuassFilter, HalfLengthsAndWhichPassesRun) {
  struct Case {
    float sx, sy;
    int result;
  };
  // The results fit the vertical half length if a vertical pass runs and the horizontal one
  // otherwise: sigma 2 in both directions gives 5, but with sigmaY 0 it gives 4.
  const Case cases[] = {{0.4f, 0.4f, 0}, {0.41f, 0.3f, 2}, {0.3f, 1.0f, 3}, {1.0f, 1.0f, 3},
                        {2.0f, 2.0f, 5}, {10.0f, 10.0f, 8}, {2.0f, 0.0f, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << " " << c.sy);
    Before t(40, 30, 1);
    EXPECT_EQ(guassFilter(&t.img, c.sx, c.sy), c.result);
    EXPECT_EQ(t.unchanged(0, 40, 0, 30), c.result == 0);
    EXPECT_NO_THROW(t.img.release());
  }
}

TEST(GuassFilter, OnlyHorizontalKeepsTheColumnFrameAndRowsUnmixed) {
  // sigmaX 0.41: 5 taps horizontally, no vertical pass.
  Before t(20, 8, 2);
  GIMG<float>& img = t.img;
  const GIMG<float>& orig = t.orig;
  ASSERT_EQ(guassFilter(&img, 0.41f, 0.3f), 2);
  EXPECT_TRUE(t.unchanged(0, 2, 0, 8));
  EXPECT_TRUE(t.unchanged(18, 20, 0, 8));
  float k[5];
  computeGaussFilter(k, 5, 0.41f);
  for (int y = 0; y < 8; ++y)
    for (int x = 2; x < 18; ++x) {
      double s = 0;
      // The kernel index runs against x: i = 0 reads column x + 2 and i = 4 reads x - 2. Columns 2
      // to 17 are those with all five taps inside the 20 columns.
      for (int i = 0; i < 5; ++i) s += k[i] * orig.row(y)[x + 2 - i];
      ASSERT_NEAR(img.row(y)[x], s, 1e-6);
    }
}

TEST(GuassFilter, VerticalFrameRowsKeepTheirInput) {
  // sigma 1: 7 vertical taps, 5 horizontal. An image constant along x makes the
  // horizontal pass a copy, so the top and bottom three rows come back unchanged.
  GIMG<float> img(12, 16), orig(12, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 12; ++x) img.row(y)[x] = std::sin(0.7f * y);
  copyImage(img, orig);
  ASSERT_EQ(guassFilter(&img, 1.0f, 1.0f), 3);
  for (int y : {0, 1, 2, 13, 14, 15})
    for (int x = 0; x < 12; ++x) EXPECT_NEAR(img.row(y)[x], orig.row(y)[x], 1e-6) << y;
  // An interior row must change, otherwise a filter that did nothing would pass.
  EXPECT_GT(std::fabs(img.row(8)[5] - orig.row(8)[5]), 1e-3);
}

TEST(GuassFilter, ImageSmallerThanTheKernelStaysInsideAndUnchanged) {
  // 17 taps on a 5 x 4 image: the frame covers everything.
  Before t(5, 4, 3);
  // The half length 8 is returned although no pixel changes, so a nonzero result does not prove
  // that the image was altered.
  EXPECT_EQ(guassFilter(&t.img, 10.0f, 10.0f), 8);
  EXPECT_TRUE(t.unchanged(0, 5, 0, 4));
}

TEST(GuassFilter, WorksOnTheRegionOfInterest) {
  Before t(30, 30, 4);
  t.img.shiftRoi(10, 10);
  ASSERT_EQ(guassFilter(&t.img, 1.0f, 1.0f), 3);
  // These checks still use whole-image coordinates after the shift; the region starts at (10, 10).
  EXPECT_TRUE(t.unchanged(0, 30, 0, 10));  // outside the region: untouched
  EXPECT_TRUE(t.unchanged(0, 10, 0, 30));
  EXPECT_FALSE(t.unchanged(10, 30, 10, 30));
}

}  // namespace

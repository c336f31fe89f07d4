#include "families/filters/base_median_filter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void fill(GIMG<float>& p, float v) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.row(y)[x] = v;
}

// Value after the round trip through the 16-bit range for range 0 .. 1.
float quantised(float v) {
  const float q = std::nearbyint((v - 0.5f) * 65435.0f);
  return std::fmin(std::fmax(q, -32768.0f), 32767.0f) / 65435.0f + 0.5f;
}

TEST(BaseMedianFilter, CrossRemovesInteriorSpikesAndKeepsTheOuterRing) {
  GIMG<float> a(12, 10), b(12, 10);
  fill(a, 0.25f);
  fill(b, 0.25f);
  a.row(5)[5] = 1.0f;   // interior spike
  a.row(0)[4] = 1.0f;   // outermost row
  a.row(6)[11] = 1.0f;  // outermost column
  b.row(5)[5] = 1.0f;   // plane with mode 0
  GIMG<float>* planes[2] = {&a, &b};
  const int modes[2] = {1, 0};
  ASSERT_EQ(medianFilter(planes, 2, modes, 1.0f, 0.0f), 1);
  EXPECT_NEAR(a.row(5)[5], 0.25f, 8e-6f);  // within half a step of 1 / 65435
  EXPECT_NEAR(a.row(0)[4], 1.0f, 1e-5f);
  EXPECT_NEAR(a.row(6)[11], 1.0f, 1e-5f);
  EXPECT_EQ(b.row(5)[5], 1.0f);  // untouched, not even quantised
  EXPECT_EQ(b.row(3)[3], 0.25f);
  a.release();
  b.release();
}

TEST(BaseMedianFilter, SquareModesKeepAFrameOfTheirRadius) {
  for (int mode : {3, 4, 5, 9}) {
    const int r = medianRadius(mode);
    GIMG<float> p(2 * r + 6, 2 * r + 5);
    fill(p, 0.0f);
    for (int y = 0; y < p.height; ++y) p.row(y)[r - 1] = 0.75f;  // a line inside the frame
    for (int y = 0; y < p.height; ++y) p.row(y)[r + 2] = 0.75f;  // a thin line in the interior
    GIMG<float>* planes[1] = {&p};
    ASSERT_EQ(medianFilter(planes, 1, &mode, 1.0f, -1.0f), 1);
    EXPECT_NEAR(p.row(r + 1)[r - 1], 0.75f, 2e-5f) << mode;
    EXPECT_NEAR(p.row(r + 1)[r + 2], 0.0f, 2e-5f) << mode;
    p.release();
  }
}

TEST(BaseMedianFilter, ValuesAreQuantisedAndSaturateBeyondTheRange) {
  GIMG<float> p(5, 5);
  const float values[5] = {0.3f, 0.123456f, -0.0005f, -0.0014f, 2.0f};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) p.row(y)[x] = values[y];  // rows of constants: median keeps them
  GIMG<float>* planes[1] = {&p};
  const int mode = 1;
  ASSERT_EQ(medianFilter(planes, 1, &mode, 1.0f, 0.0f), 1);
  for (int y = 0; y < 5; ++y) EXPECT_NEAR(p.row(y)[2], quantised(values[y]), 1e-6f) << values[y];
  EXPECT_NEAR(p.row(2)[2], -0.0005f, 8e-6f);                     // inside the 16-bit range
  EXPECT_NEAR(p.row(3)[2], 0.5f - 32768.0f / 65435.0f, 1e-6f);  // saturated low
  EXPECT_NEAR(p.row(4)[2], 0.5f + 32767.0f / 65435.0f, 1e-6f);  // saturated high
  p.release();
}

TEST(BaseMedianFilter, EmptyRangeChangesNothing) {
  GIMG<float> p(6, 6);
  fill(p, 3.0f);
  p.row(2)[2] = 9.0f;
  GIMG<float>* planes[1] = {&p};
  const int mode = 1;
  EXPECT_EQ(medianFilter(planes, 1, &mode, 2.0f, 2.0f), 0);
  EXPECT_EQ(p.row(2)[2], 9.0f);
  EXPECT_EQ(medianFilter(planes, 1, &mode, INFINITY, 0.0f), 0);
  EXPECT_EQ(p.row(3)[3], 3.0f);
  p.release();
}

TEST(BaseMedianFilter, WorkImageFailureLeavesTheParallelLoopAsItsCode) {
  GIMG<float> a(8, 8), b(8, 8);
  fill(a, 0.5f);
  fill(b, 0.5f);
  GIMG<float>* planes[2] = {&a, &b};
  const int modes[2] = {1, 2};
  prim::setAllocationFailure(true);
  imgdetail::plainAllocationFails() = true;
  EXPECT_THROW(
      try { medianFilter(planes, 2, modes, 1.0f, 0.0f); } catch (int code) {
        EXPECT_EQ(code, 102);
        throw;
      },
      int);
  prim::setAllocationFailure(false);
  imgdetail::plainAllocationFails() = false;
  EXPECT_EQ(a.row(3)[3], 0.5f);  // work images come before any write
  a.release();
  b.release();
}

TEST(BaseMedianFilter, CrossMedian16sUsesTheFivePixelCrossWithItsFrame) {
  GIMG<short> img(10, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) img.row(y)[x] = 0;
  img.row(5)[5] = img.row(5)[4] = img.row(4)[5] = 100;  // cross {100,100,100,0,0}
  img.row(1)[7] = 50;                                   // isolated spike one pixel in
  GIMG<short> copy(10, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) copy.row(y)[x] = img.row(y)[x];

  EXPECT_EQ(medianCross16s(&img, 1), 1);
  EXPECT_EQ(img.row(1)[7], 0);    // inside the 1-pixel frame: filtered
  EXPECT_EQ(img.row(5)[5], 100);  // 5-pixel cross keeps it

  EXPECT_EQ(medianCross16s(&copy, 2), 1);
  EXPECT_EQ(copy.row(1)[7], 50);    // within the 2-pixel frame: kept
  EXPECT_EQ(copy.row(5)[5], 100);   // still the 5-pixel cross, not the 9-pixel one
  EXPECT_EQ(medianCross16s(&copy, 0), 1);
  img.release();
  copy.release();
}

}  // namespace

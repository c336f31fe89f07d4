/*
 * Exercises the split of an image into a low-pass plane and the remainder, which replaces the
 * image. Inputs come from formulas, so the original value can be recomputed after the image has
 * been overwritten. The three-plane forms are held against planefilter::guassFilter and against
 * each other bit for bit. The one-plane form follows other rules, with an integer low-pass and a
 * destination that is resized instead of refused.
 */
#include "families/filters/gauss_split.h"

#include <gtest/gtest.h>

#include <cmath>

#include "families/filters/plane_gauss_filter.h"
#include "plane_records.h"

namespace {

// Phase and offset depend on c, so swapped planes would show up as wrong values.
float sample(int c, int x, int y) { return 100.0f * std::sin(0.3f * x + c) + 7.25f * y - 0.5f * c; }

// The low-pass is the three-plane Gaussian of the input; the image keeps input minus
// whatever the low-pass holds, also in the columns the Gaussian leaves unwritten (0, 1,
// w - 2 and w - 1 for sigma 1, here 5.0). A low-pass smaller than the image is refused.
TEST(GaussSplit, ImageKeepsInputMinusLowPassAlsoInUnwrittenColumns) {
  OwnedPlanes3<float> src(23, 19), gauss(23, 19);
  src.fill(sample);
  // The same 5.0 goes into the reference and into low below; without it the unwritten columns
  // would differ and the comparison of whole planes would fail.
  gauss.fill([](int, int, int) { return 5.0f; });
  ASSERT_EQ(planefilter::guassFilter(src.rec, gauss.rec, 1.0f), 1);
  for (bool serial : {false, true}) {
    OwnedPlanes3<float> img(23, 19), low(23, 19);
    img.fill(sample);
    low.fill([](int, int, int) { return 5.0f; });
    OwnedPlane<float> scratch(23, 19);
    const int r = serial ? guassLPFHPFSerial(img.rec, low.rec, scratch.rec, 1.0f) : guassLPFHPF(img.rec, low.rec, 1.0f);
    EXPECT_EQ(r, 1);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(low.values(c), gauss.values(c)) << c;
      for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 23; ++x) {
          // Exact equality works because the expected value is the same single float subtraction
          // on the same operands.
          ASSERT_EQ(img.at(c, x, y), sample(c, x, y) - low.at(c, x, y)) << c << " " << x << "," << y;
          if (x < 2 || x >= 21) {
            ASSERT_EQ(low.at(c, x, y), 5.0f);
          }
        }
    }
    // Column 2 is the first one the Gaussian writes. Without this check a filter that wrote
    // nothing would pass everything above.
    EXPECT_NE(low.at(1, 2, 9), 5.0f);

    // One column too few is enough for a refusal, which returns 0 and leaves plane 0 of the image
    // as it was.
    OwnedPlanes3<float> narrow(22, 19);
    OwnedPlanes3<float> again(23, 19);
    again.fill(sample);
    const auto before = again.values(0);
    const int refused = serial ? guassLPFHPFSerial(again.rec, narrow.rec, scratch.rec, 1.0f)
                               : guassLPFHPF(again.rec, narrow.rec, 1.0f);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(again.values(0), before);
  }
}

TEST(GaussSplit, SerialAndParallelFormsAgreeBitForBit) {
  OwnedPlanes3<float> a(40, 31), b(40, 31), la(40, 31), lb(40, 31);
  a.fill(sample);
  b.fill(sample);
  // Both low-pass images start at zero so that columns the Gaussian leaves unwritten also compare
  // equal.
  la.fill([](int, int, int) { return 0.0f; });
  lb.fill([](int, int, int) { return 0.0f; });
  OwnedPlane<float> scratch(40, 31);
  guassLPFHPF(a.rec, la.rec, 2.2f);
  guassLPFHPFSerial(b.rec, lb.rec, scratch.rec, 2.2f);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(a.values(c), b.values(c));
    EXPECT_EQ(la.values(c), lb.values(c));
  }
}

TEST(GaussSplit, SmallSigmaKeepsTheLowPassAndSubtractsIt) {
  OwnedPlanes3<float> img(12, 12), low(12, 12);
  img.fill(sample);
  low.fill([](int c, int x, int) { return 1.0f * c + x; });
  EXPECT_EQ(guassLPFHPF(img.rec, low.rec, 0.4f), 1);
  // At sigma 0.4 nothing is written to the low-pass, so it keeps its fill of 2 + 5 = 7, and that
  // is what gets subtracted.
  EXPECT_EQ(low.at(2, 5, 3), 7.0f);
  EXPECT_EQ(img.at(2, 5, 3), sample(2, 5, 3) - 7.0f);

  OwnedPlane<float> one(12, 12, [](int x, int y) { return sample(0, x, y); }), lowOne(12, 12);
  // The one-plane form behaves differently at the same sigma: the input is copied to the low-pass,
  // which leaves a remainder of exactly 0.
  EXPECT_EQ(guassLPFHPF_C1(one.rec, lowOne.rec, 0.4f), 1);
  for (float v : one.values()) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(lowOne.at(4, 4), sample(0, 4, 4));
}

TEST(GaussSplit, OnePlaneLowPassIsIntegerAndSaturatedAndResized) {
  OwnedPlane<float> img(20, 18, [](int x, int y) { return x == 0 ? 50000.0f : 0.3f * x + 0.01f * y; });
  // Deliberately the wrong size: this form replaces the 3 x 4 plane with a 20 x 18 one.
  OwnedPlane<float> low(3, 4, [](int, int) { return 0.0f; });
  EXPECT_EQ(guassLPFHPF_C1(img.rec, low.rec, 1.0f), 1);
  ASSERT_EQ(low.rec.size.width, 20);
  ASSERT_EQ(low.rec.size.height, 18);
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 20; ++x) {
      const float l = low.at(x, y);
      EXPECT_EQ(l, std::nearbyint(l));
      EXPECT_LE(l, 32767.0f);
      const float in = x == 0 ? 50000.0f : 0.3f * x + 0.01f * y;
      // What saturation cuts off stays in the image: in column 0 the low-pass holds 32767 and the
      // image 50000 - 32767 = 17233.
      EXPECT_NEAR(img.at(x, y) + l, in, 1e-3) << x << "," << y;
    }
  EXPECT_EQ(low.at(0, 9), 32767.0f);  // the unfiltered outer column saturates to int16
}

}  // namespace

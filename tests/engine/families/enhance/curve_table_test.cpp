/*
 * Runs the curve-table adjustments on rows of a few pixels and compares the results with the same
 * formulas written out in plain arithmetic. The adjustments work in place, so a row is filled,
 * passed through its img member and read back with the index operator. Values on bent curves get
 * tolerances of about 2e-3, while near-zero settings of the tone, shadow and contrast adjustments
 * must leave the pixels exactly as they were. One CurveTable serves several calls within a test,
 * so an earlier curve must not show in a later result.
 */
#include "families/enhance/curve_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// One row of the given values.
struct Row {
  explicit Row(std::vector<float> v) : img(static_cast<int>(v.size()), 1) {
    for (std::size_t i = 0; i < v.size(); ++i) img.roiRow(0)[i] = v[i];
  }
  float operator[](int i) { return img.roiRow(0)[i]; }
  GIMG<float> img;
};

TEST(CurveTable, BaseToneFollowsItsPowerCurveAndItsSpecialCases) {
  CurveTable t;
  {
    Row r({0.2f, 0.7f});
    t.applyBaseTone(&r.img, 0.001f, 0.001f, 1.5f, 0.35f);
    EXPECT_EQ(r[0], 0.2f);
    EXPECT_EQ(r[1], 0.7f);
    // The row still holds 0.2 and 0.7 here, because the near-neutral call changed nothing. A
    // second control this close to -1 is a case of its own: the formula below, with s = -0.3465,
    // would still spread 0 to 1 over 0.3465 to 0.6535.
    t.applyBaseTone(&r.img, 0.3f, -0.99f, 1.5f, 0.35f);
    EXPECT_EQ(r[0], 0.5f);
    EXPECT_EQ(r[1], 0.5f);
  }
  struct Case {
    float a, b;
  } cases[] = {{0.5f, 0.0f}, {-0.4f, 0.3f}, {0.2f, -0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    const double p = c.a >= 0 ? 1.0 / (1.0 + 1.5 * c.a) : 1.0 - 1.5 * c.a;
    const double s = 0.35 * c.b;
    // For b = -0.5, s is -0.175 and 0 to 1 shrinks to 0.175 to 0.825. For b = 0.3, s is 0.105, so
    // 0.105 goes to 0 and 0.895 to 1; below s a straight line takes over, since a negative base
    // has no real fractional power.
    auto want = [&](double x) {
      if (c.b < 0) return std::pow(x, p) * (1 + 2 * s) - s;
      return x >= s ? std::pow((x - s) / (1 - 2 * s), p) : (x - s) * std::pow(0.01, p) / 0.01;
    };
    Row r({0.3f, 0.55f, 0.8f, -0.2f, 1.095f, 1.5f});
    t.applyBaseTone(&r.img, c.a, c.b, 1.5f, 0.35f);
    EXPECT_NEAR(r[0], want(0.3), 2e-3);
    EXPECT_NEAR(r[1], want(0.55), 2e-3);
    EXPECT_NEAR(r[2], want(0.8), 2e-3);
    EXPECT_NEAR(r[3], want(1e-9), 2e-3) << "clamped to 1e-9 first";
    if (c.b >= 0) {
      EXPECT_EQ(r[4], 1.095f) << "beyond the 31st point: unchanged";
      EXPECT_EQ(r[5], 1.1f) << "clamped to 1.1, then beyond the table";
    }
  }
}

TEST(CurveTable, ShadowsAndHighlightsBendOnlyTheEndsAndStayInZeroToOne) {
  CurveTable t;
  std::vector<float> in;
  for (float v = -0.5f; v <= 1.5f; v += 0.05f) in.push_back(v);
  Row r(in);
  t.applyShadowsHighlights(&r.img, 0.5f, 0.5f);
  for (std::size_t i = 0; i < in.size(); ++i) {
    const float x = std::min(std::max(in[i], -1.0f), 2.0f);
    SCOPED_TRACE(x);
    EXPECT_GE(r[i], 0.0f);
    EXPECT_LE(r[i], 1.0f);
    if (x >= 0.4f && x <= 0.6f) {
      EXPECT_NEAR(r[i], x, 1e-6);
    }
    if (x >= 0.25f && x <= 0.75f) {
      EXPECT_NEAR(r[i], x, 0.01);  // the cubic reaches the bent points
    }
    if (x > 0.0f && x < 0.2f) {
      // The exponent is 0.5 and the curve meets the identity at 0.25: 0.1 rises to about 0.178.
      EXPECT_NEAR(r[i], 1.25 - std::pow(1.25 - x, 0.5), 2e-3);  // shadows lifted
    }
    if (x > 0.8f && x < 1.0f) {
      // The mirror image of the shadow curve, meeting the identity at 0.75: 0.9 falls to about
      // 0.822.
      EXPECT_NEAR(r[i], std::pow(x + 0.25, 0.5) - 0.25, 2e-3);  // highlights held down
    }
  }
  Row same({0.1f, 0.9f});
  t.applyShadowsHighlights(&same.img, 0.001f, -0.001f);
  EXPECT_EQ(same[0], 0.1f);
  EXPECT_EQ(same[1], 0.9f);
}

TEST(CurveTable, DetailGainScalesOrBendsOddSymmetrically) {
  CurveTable t;
  Row gone({0.3f, -0.2f});
  t.applyDetailGain(&gone.img, 0.5f, -1.0f, 0.2f, -0.75f, 0.75f, 2.0f);
  EXPECT_EQ(gone[0], 0.0f);
  EXPECT_EQ(gone[1], 0.0f);

  // No bend: gain m k + 1 for k > 0; clamped to [lo, hi] first; values at or beyond the
  // 31st point pass.
  Row lin({0.3f, -0.25f, -0.9f, 0.72f});
  // The gain is 2 * 0.5 + 1 = 2, so -0.9 is held at -0.75 and comes out as -1.5. 0.72 lies inside
  // the clamp but past the table's end, so it gets no gain.
  t.applyDetailGain(&lin.img, 0.005f, 0.5f, 0.2f, -0.75f, 0.75f, 2.0f);
  EXPECT_NEAR(lin[0], 0.6f, 1e-6);
  EXPECT_NEAR(lin[1], -0.5f, 1e-6);
  EXPECT_NEAR(lin[2], -1.5f, 1e-6);
  EXPECT_EQ(lin[3], 0.72f);

  // Bend e = 1 / (2 g + 1) about amplitude s G, gain k + 1 for k <= 0.
  Row bent({0.3f, -0.3f, 0.05f});
  t.applyDetailGain(&bent.img, 0.5f, -0.5f, 0.2f, -0.75f, 0.75f, 2.0f);
  const double amp = 0.2 * 0.5;
  // The exponent is 1 / (2 * 0.5 + 1) = 0.5 and the gain 0.5, which takes 0.3 to about 0.087.
  EXPECT_NEAR(bent[0], 0.5 * amp * std::sqrt(0.3 / amp), 2e-3);
  EXPECT_NEAR(bent[1], -bent[0], 1e-6);
  // Negative control: e = 1 - g.
  Row steep({0.4f});
  t.applyDetailGain(&steep.img, -0.5f, 0.0f, 0.2f, -0.75f, 0.75f, 2.0f);
  // The exponent is 1.5 and the gain 1, so the amplitude stays 0.2 and 0.4 becomes about 0.566.
  EXPECT_NEAR(steep[0], 0.2 * std::pow(0.4 / 0.2, 1.5), 2e-3);
}

TEST(CurveTable, ChromaSaturatesTurnsAndTints) {
  CurveTable t;
  const float c1[] = {0.1f, -0.05f, 0.2f, 0.0f}, c2[] = {0.05f, 0.15f, -0.1f, 0.0f};
  auto run = [&](float a, float b, float c, float d, float e, std::vector<float>* o1, std::vector<float>* o2) {
    // applyChroma overwrites both planes, so a run starts from fresh rows. Results are appended,
    // which is why x and y are cleared between runs.
    Row p(std::vector<float>(c1, c1 + 4)), q(std::vector<float>(c2, c2 + 4));
    t.applyChroma(&p.img, &q.img, a, b, c, d, e);
    for (int i = 0; i < 4; ++i) o1->push_back(p[i]), o2->push_back(q[i]);
  };
  std::vector<float> x, y;
  run(0, 0, 0, 0, 0, &x, &y);  // polar and back
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(x[i], c1[i], 1e-6);
    EXPECT_NEAR(y[i], c2[i], 1e-6);
  }
  x.clear(), y.clear();
  run(0, 0, 4.0f, 0, 0, &x, &y);  // 3.14 radians: half a turn
  for (int i = 0; i < 4; ++i) {
    // 3.14 falls short of pi by about 0.0016, which shifts a 0.2 sample by about 0.0003, hence the
    // wider tolerance.
    EXPECT_NEAR(x[i], -c1[i], 1e-3);
    EXPECT_NEAR(y[i], -c2[i], 1e-3);
  }
  x.clear(), y.clear();
  run(0.5f, 0, 0, 0, 0, &x, &y);  // gain 2 a + 1 on the magnitude, angle kept
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(x[i], 2 * c1[i], 1e-5);
    EXPECT_NEAR(y[i], 2 * c2[i], 1e-5);
  }
  x.clear(), y.clear();
  run(-1.0f, 0, 1.0f, 0.4f, 0.5f, &x, &y);  // no colour left, then a tint of hue pi / 2
  for (int i = 0; i < 4; ++i) {
    // The tint is added alike to the four samples, including the last one, which had no chroma to
    // begin with.
    EXPECT_NEAR(x[i], 0.0f, 1e-6);
    EXPECT_NEAR(y[i], 0.2f, 1e-6);
  }
}

TEST(CurveTable, ChromaHlsWithoutSaturationGivesGrey) {
  CurveTable t;
  // The pixels are (0.8, 0.4, 0.2) and (0.1, 0.5, 0.9); in both, the largest and smallest channels
  // average 0.5.
  Row r({0.8f, 0.1f}), g({0.4f, 0.5f}), b({0.2f, 0.9f});
  GIMG<float>* planes[3] = {&r.img, &g.img, &b.img};
  t.applyChromaHls(planes, -1.0f, 0.0f, 0.0f);
  EXPECT_NEAR(r[0], 0.5f, 1e-6);  // (max + min) / 2
  EXPECT_NEAR(g[0], 0.5f, 1e-6);
  EXPECT_NEAR(b[1], 0.5f, 1e-6);
}

TEST(CurveTable, LevelsContrastMapsThroughItsTwoLines) {
  CurveTable t;
  Row r({-0.2f, 0.8f, -1.5f});
  t.applyLevelsContrast(&r.img, 0.5f, 0.0f, 0.0f, 0.0f);
  // Through (0, 0) and (0.275, 0.725) below 0.275, through (0.275, 0.725) and (1, 1) above.
  EXPECT_NEAR(r[0], -0.2 * 0.725 / 0.275, 1e-5);
  // 0.8 takes the flatter upper line to about 0.924, while -0.2 follows the steep one to about
  // -0.527: results below 0 are kept.
  EXPECT_NEAR(r[1], 0.725 + 0.525 * 0.275 / 0.725, 1e-5);
  EXPECT_NEAR(r[2], -0.9999 * 0.725 / 0.275, 1e-4) << "clamped to -0.9999 first";
  Row half({0.2f});
  t.applyLevelsContrast(&half.img, 0.0f, -1.0f, 0.0f, 0.0f);
  EXPECT_EQ(half[0], 0.5f);
  Row same({0.2f});
  t.applyLevelsContrast(&same.img, 0.0009f, -0.0009f, 0.0009f, 0.0f);
  EXPECT_EQ(same[0], 0.2f);
}

}  // namespace

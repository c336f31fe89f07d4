// Tone mapping on the bilateral base/detail split.
#include <gtest/gtest.h>

#include <cmath>

#include "families/enhance/base_detail_split.h"
#include "families/enhance/bilateral_tone_map.h"
#include "families/filters/bilateral_local_hist_eq.h"
#include "float_planes.h"

namespace {

// A step of 0.4 after x = 30 carries a ripple of at most 0.05, so the step is four times the
// baseSigma of 0.1 set below and the ripple half of it.
float texture(int x, int y) { return 0.3f + 0.4f * (x > 30) + 0.05f * std::sin(1.1f * x) * std::cos(1.7f * y); }

ToneMap withSplit() {
  ToneMap t;
  t.baseSigma = 0.1f;
  t.baseSpatial = 8;
  return t;
}

TEST(ToneMap, NeutralSettingsGiveTheInputBack) {
  for (float sigma : {0.0f, 0.1f}) {
    ToneMap t = withSplit();
    t.baseSigma = sigma;
    auto plane = makePlane(60, 40, texture);
    EXPECT_EQ(t.proc(plane.get()), 0);
    EXPECT_LT(worstDiff(*plane, texture), 1e-6f) << sigma;
  }
}

TEST(ToneMap, DetailGainAndExponent) {
  ToneMap t = withSplit();
  // Both planes start as the picture, and decompose turns them in place into its two parts, from
  // which the expected results below are rebuilt.
  auto base = makePlane(60, 40, texture), detail = makePlane(60, 40, texture);
  t.decompose(base.get(), detail.get());

  t.detailGain = 0.0f;  // the base alone
  auto plane = makePlane(60, 40, texture);
  t.proc(plane.get());
  EXPECT_LT(worstDiff(*plane, [&](int x, int y) { return base->row(y)[x]; }), 1e-6f);

  t.detailGain = 1.5f;
  t.detailGamma = 1.0005f;  // within 0.001 of 1: no reshaping
  plane = makePlane(60, 40, texture);
  t.proc(plane.get());
  EXPECT_LT(worstDiff(*plane, [&](int x, int y) { return base->row(y)[x] + 1.5f * detail->row(y)[x]; }), 1e-6f);

  t.detailGamma = 0.5f;
  plane = makePlane(60, 40, texture);
  t.proc(plane.get());
  // Reshapes the expected detail in place, so it has to come after the check above, which needs
  // the detail as decompose left it.
  reshapeDetail(detail.get(), 0.5f);
  EXPECT_LT(worstDiff(*plane, [&](int x, int y) { return base->row(y)[x] + 1.5f * detail->row(y)[x]; }), 1e-6f);
}

TEST(ToneMap, ToneWeightAloneRunsTheEqualiser) {
  // eqAmount 0 with a tone weight: the equaliser runs with flat histograms, so the base
  // follows the tone-weighted straight curve into eqOffset .. eqOffset + eqSpan (1 - eqOffset).
  ToneMap t = withSplit();
  t.eqOffset = 0.1f;
  t.eqSpan = 0.8f;
  t.eqSpatial = 16;
  t.detailGain = 0.0f;
  auto plain = makePlane(60, 40, texture);
  t.proc(plain.get());
  // The second run differs from the first in this field alone, so a change above 0.01 shows that
  // the weight by itself starts the equaliser.
  t.eqToneStrength = 0.5f;
  auto weighted = makePlane(60, 40, texture);
  t.proc(weighted.get());
  EXPECT_GT(worstDiff(*weighted, [&](int x, int y) { return plain->row(y)[x]; }), 0.01f);
  auto base = makePlane(60, 40, texture), detail = makePlane(60, 40, texture);
  t.decompose(base.get(), detail.get());
  BilateralLocalHistEq eq;
  ASSERT_EQ(eq.setup(60, 40, 16, 0, 0.0f, 1.0f, 0.02f, 0.1f, 0.8f, 0.5f, 0.5f), 0);
  // With detailGain 0 the output is the equalised base alone, so equalising the decomposed base by
  // hand must reproduce it.
  eq.proc(base.get(), 0.0f, 0.0f, t.eqClip);
  eq.release();
  EXPECT_LT(worstDiff(*weighted, [&](int x, int y) { return base->row(y)[x]; }), 1e-6f);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      // The bounds are 0.1 and 0.1 + 0.8 x 0.9 = 0.82, with 1e-5 of slack for rounding.
      EXPECT_GE(weighted->row(y)[x], 0.1f - 1e-5f);
      EXPECT_LE(weighted->row(y)[x], 0.1f + 0.8f * 0.9f + 1e-5f);
    }
}

}  // namespace

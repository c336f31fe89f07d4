// Lightness correction: brightness curve, equaliser and base/detail treatment.
#include <gtest/gtest.h>

#include <cmath>

#include "families/enhance/base_detail_split.h"
#include "families/enhance/correction_curves.h"
#include "families/enhance/luminance_adjust.h"
#include "families/filters/bilateral_local_hist_eq.h"
#include "float_planes.h"

namespace {

// A ramp from 0.15 at x = 0 to 0.75 at x = 63 with a ripple of at most 0.05, so at the default
// size samples stay within 0.1 to 0.8. It is deterministic: repeated calls give identical inputs
// to compare.
Plane texture(int w = 64, int h = 48) {
  return makePlane(w, h, [](int x, int y) {
    return 0.15f + 0.6f * static_cast<float>(x) / 63.0f + 0.05f * std::sin(1.3f * x) * std::cos(0.9f * y);
  });
}

TEST(LAdjust, DefaultsApplyOnlyTheBrightnessCurve) {
  LAdjust adjust;
  auto plane = makePlane(6, 1, [](int x, int) { return std::vector<float>{0.0f, 0.25f, 0.5f, 1.0f, 1.001f, -0.1f}[x]; });
  EXPECT_EQ(adjust.procNow(plane.get()), 0);
  // The exponent expected at the default brightness, about 0.778: 0.5 becomes 1.001 * (0.5 /
  // 1.001)^0.778, about 0.583. The end points 0 and 1.001 map to themselves, and -0.1 must come
  // through unchanged.
  const double g = 3.5 / 4.5;
  const float expected[6] = {0.0f, static_cast<float>(1.001 * std::pow(0.25 / 1.001, g)),
                             static_cast<float>(1.001 * std::pow(0.5 / 1.001, g)),
                             static_cast<float>(1.001 * std::pow(1.0 / 1.001, g)), 1.001f, -0.1f};
  for (int x = 0; x < 6; ++x) EXPECT_NEAR(plane->row(0)[x], expected[x], 2e-3f) << x;
  EXPECT_GT(plane->row(0)[2], 0.55f);  // mid-tones brighten
}

TEST(LAdjust, BrightnessZero) {
  LAdjust adjust;
  adjust.brightness = 0.0f;
  auto plane = texture();
  const Plane input = copyOf(*plane);
  adjust.procNow(plane.get());
  // Stricter than the 1e-6 allowed below, where brightnessProc is called directly on the still
  // unchanged plane.
  EXPECT_TRUE(samePixels(*plane, *input));
  EXPECT_EQ(adjust.brightnessProc(plane.get()), 0);  // the identity curve, up to rounding
  EXPECT_LT(worstDiff(*plane, [&](int x, int y) { return input->row(y)[x]; }), 1e-6f);
}

TEST(LAdjust, NoSplitWhileTheDetailIsLeftAsItIs) {
  LAdjust a, b;
  a.baseSigma = 0.1f;  // gain and exponent 1: no split, whatever the sampling
  auto pa = texture(), pb = texture();
  a.procNow(pa.get());
  b.procNow(pb.get());
  // Both planes still get the default brightness curve; only baseSigma differs.
  EXPECT_TRUE(samePixels(*pa, *pb));
}

TEST(LAdjust, DetailGainAndExponentActOnTheSplit) {
  LAdjust adjust;
  adjust.brightness = 0.0f;
  adjust.baseSigma = 0.1f;
  adjust.baseSpatial = 8;
  adjust.detailGain = 2.0f;
  auto plane = texture();
  auto base = copyOf(*plane);
  auto detail = makePlane(64, 48, [](int, int) { return 0.0f; });
  // Splits in place: base goes in as the input and comes out as the base layer. The detail must
  // come back without the gain of 2, which the check below applies itself.
  adjust.decompose(base.get(), detail.get());  // with the median step
  adjust.procNow(plane.get());
  EXPECT_LT(worstDiff(*plane, [&](int x, int y) { return base->row(y)[x] + 2.0f * detail->row(y)[x]; }), 1e-5f);
  // Guards against an empty pass: with almost no detail, the check above would hold even if the
  // gain were ignored.
  EXPECT_GT(worstDiff(*plane, [&](int x, int y) { return base->row(y)[x] + detail->row(y)[x]; }), 0.01f);

  // Back to 1 so that only the exponent acts. The base is reused because texture() repeats the
  // same input.
  adjust.detailGain = 1.0f;
  adjust.detailGamma = 2.0f;
  auto reshaped = texture();
  adjust.procNow(reshaped.get());
  reshapeDetail(detail.get(), 2.0f);
  EXPECT_LT(worstDiff(*reshaped, [&](int x, int y) { return base->row(y)[x] + detail->row(y)[x]; }), 1e-5f);
}

TEST(LAdjust, DecomposeFirstEqualisesAndBrightensTheBaseOnly) {
  LAdjust adjust;
  adjust.decomposeFirst = true;
  adjust.medianPrefilter = false;
  adjust.baseSigma = 0.1f;
  adjust.baseSpatial = 8;
  adjust.eqAmount = 0.5f;
  adjust.eqSpatial = 16;
  auto plane = texture();

  auto base = copyOf(*plane);
  auto detail = makePlane(64, 48, [](int, int) { return 0.0f; });
  adjust.decompose(base.get(), detail.get());
  BilateralLocalHistEq eq;
  // The literals must match the settings procNow uses by default; only the 16 here and the 0.5 in
  // proc come from this test.
  ASSERT_EQ(eq.setup(64, 48, 16, 0, 0.0f, 1.0f, 0.01f, 0.05f, 0.95f, 1.0f, 0.4f), 0);
  eq.proc(base.get(), 0.5f, 0.0f, 0.05f);
  eq.release();
  adjust.brightnessProc(base.get());

  adjust.procNow(plane.get());
  // The detail is added back untouched, as gain and exponent keep their defaults.
  EXPECT_LT(worstDiff(*plane, [&](int x, int y) { return base->row(y)[x] + detail->row(y)[x]; }), 1e-5f);
}

TEST(LAdjust, EqualiserOutputSpansTheDefaultRange) {
  // The equaliser's output runs from eqLow up to eqLow + eqHigh (1 - eqLow): with the
  // defaults 0.05 .. 0.9525, so the lightness keeps its spread instead of collapsing.
  LAdjust adjust;
  // Keeps the brightness curve from moving the equaliser's limits.
  adjust.brightness = 0.0f;
  adjust.eqAmount = 0.5f;
  adjust.eqSpatial = 16;
  auto plane = texture();
  adjust.procNow(plane.get());
  float lo = 1.0f, hi = 0.0f;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      lo = std::min(lo, plane->row(y)[x]);
      hi = std::max(hi, plane->row(y)[x]);
    }
  EXPECT_GE(lo, 0.05f - 1e-5f);
  EXPECT_LE(hi, 0.9525f + 1e-5f);
  // A flat result could satisfy both limits; this catches the collapse.
  EXPECT_GT(hi - lo, 0.5f);
}

}  // namespace

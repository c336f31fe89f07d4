// Saturation correction: contrast curve, modes 0, 1 and 2, base/detail treatment.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "families/enhance/saturation_adjust.h"
#include "float_planes.h"

namespace {

// Settings for one curve and the five points, as level and value, expected from them.
struct CurveCase {
  float contrast, offset;
  float levels[5], values[5];
};

TEST(SAdjust, SetCurvePoints) {
  const CurveCase cases[] = {
      {2.0f, 0.0f, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, {0.0f, 0.0f, 0.5f, 1.0f, 1.0f}},
      {0.5f, 0.0f, {0.0f, 0.0f, 0.5f, 1.0f, 1.0f}, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
      {1.0f, 0.1f, {0.0f, -0.1f, 0.5f, 0.9f, 1.0f}, {0.0f, 0.0f, 0.6f, 1.0f, 1.0f}},
  };
  // The middle of the curve is a line through (0.5, 0.5 + offset) with the contrast as slope.
  // Slope 2 meets 0 at 0.25 and 1 at 0.75. With offset 0.1 and slope 1 the line meets 0 at -0.1,
  // and that level is stored without being limited to 0.
  for (const CurveCase& c : cases) {
    SAdjust s;
    s.contrast = c.contrast;
    s.offset = c.offset;
    EXPECT_EQ(s.setCurve(0.25f, 0.25f), 0);
    EXPECT_EQ(s.curveCount, 5);
    for (int i = 0; i < 5; ++i) {
      EXPECT_FLOAT_EQ(s.curveLevels[i], c.levels[i]) << c.contrast << " " << i;
      EXPECT_FLOAT_EQ(s.curveValues[i], c.values[i]) << c.contrast << " " << i;
    }
  }
  SAdjust margins;  // toe and shoulder factors scale the end values
  margins.contrast = 1.5f;
  margins.curveLow = 0.2f;
  margins.curveHigh = 0.1f;
  // The first argument scales the shoulder and the second the toe: the low end is 0.2 * 0.25 =
  // 0.05 and the high end 1 - 0.1 * 0.5 = 0.95.
  margins.setCurve(0.5f, 0.25f);
  EXPECT_FLOAT_EQ(margins.curveValues[0], 0.05f);
  EXPECT_FLOAT_EQ(margins.curveLevels[1], 0.3f);
  EXPECT_FLOAT_EQ(margins.curveValues[3], 0.9f);
  EXPECT_FLOAT_EQ(margins.curveValues[4], 0.95f);
}

// Puts the values into a plane one row high, processes it in place and returns that row.
std::vector<float> run(SAdjust& s, const std::vector<float>& in) {
  auto plane = makePlane(static_cast<int>(in.size()), 1, [&](int x, int) { return in[x]; });
  EXPECT_EQ(s.procNow(plane.get()), 0);
  return std::vector<float>(plane->row(0), plane->row(0) + in.size());
}

TEST(SAdjust, ContrastCurveModes) {
  SAdjust s;
  const std::vector<float> in = {0.1f, 0.375f, 0.6f, 0.8f, 0.999f, 1.0f};
  EXPECT_EQ(run(s, in), in);  // mode 1 defaults: nothing to do
  s.contrast = 2.0f;
  // On the steep part 0.375 becomes 0.5 + 2 * (0.375 - 0.5) = 0.25; inputs beyond 0.25 and 0.75
  // sit on the flat ends.
  const std::vector<float> steep = {0.0f, 0.25f, 0.7f, 1.0f, 1.0f, 1.0f};
  const std::vector<float> out = run(s, in);
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], steep[i], 1e-6f) << in[i];

  SAdjust flat;  // empty end intervals are never chosen; 1.0 passes
  flat.contrast = 0.5f;
  const std::vector<float> f = run(flat, {0.0f, 0.2f, 0.6f, 0.999f, 1.0f});
  // Two points share level 0, and the input 0 takes the second one's value 0.25. An input of
  // exactly 1 stays 1, although 0.999 gives 0.7495.
  const float fe[5] = {0.25f, 0.35f, 0.55f, 0.7495f, 1.0f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(f[i], fe[i], 1e-6f) << i;

  SAdjust margins;  // toe and shoulder at a quarter of the margins: points (0, 0.05),
  margins.contrast = 1.5f;  // (0.3, 0.2), (0.5, 0.5), (0.7, 0.8), (1, 0.95)
  margins.curveLow = 0.2f;
  margins.curveHigh = 0.2f;
  const std::vector<float> m = run(margins, {0.15f, 0.85f});
  // 0.15 is halfway between the first two points, so the result is halfway between 0.05 and 0.2.
  EXPECT_NEAR(m[0], 0.125f, 1e-6f);
  EXPECT_NEAR(m[1], 0.875f, 1e-6f);

  SAdjust log;  // mode 2: the curve acts on log2(1 + x)
  log.mode = 2;
  log.offset = 0.1f;
  const std::vector<float> l = run(log, {0.0f, 0.2f, 0.5f, 0.95f});
  for (int i = 0; i < 3; ++i) {
    const float x = std::vector<float>{0.0f, 0.2f, 0.5f}[i];
    // Adding 0.1 to log2(1 + x) multiplies 1 + x by 2^0.1, which the expected value spells out.
    EXPECT_NEAR(l[i], (1.0f + x) * std::pow(2.0f, 0.1f) - 1.0f, 2e-6f) << x;
  }
  EXPECT_NEAR(l[3], 1.0f, 2e-6f);  // log2(1.95) is above 0.9
}

TEST(SAdjust, GainAndPowerMode) {
  SAdjust s;
  s.mode = 0;
  s.gamma = 2.0f;
  const std::vector<float> out = run(s, {0.6f, 0.3f, 0.0f});
  // The power acts relative to the largest input: 0.6 maps to itself and 0.3 to 0.6 * (0.3 /
  // 0.6)^2 = 0.15.
  EXPECT_NEAR(out[0], 0.6f, 1e-6f);
  EXPECT_NEAR(out[1], 0.15f, 1e-3f);
  EXPECT_NEAR(out[2], 0.0f, 1e-7f);
  SAdjust gain;
  gain.mode = 0;
  gain.contrast = 1.5f;
  EXPECT_EQ(run(gain, {0.2f, 0.8f}), (std::vector<float>{0.2f * 1.5f, 0.8f * 1.5f}));
  gain.gamma = 0.5f;  // the curve's top is limited to 1.0
  EXPECT_NEAR(run(gain, {0.8f})[0], 1.2f, 1e-6f);
}

TEST(SAdjust, DetailOfTheSplitComesBack) {
  // A step between columns 20 and 21 for the base to keep, plus a fine ripple of amplitude 0.04
  // for the detail.
  auto texture = [](int x, int y) { return 0.4f + 0.2f * (x > 20) + 0.04f * std::sin(1.9f * x + 0.7f * y); };
  SAdjust s;
  s.baseSigma = 0.1f;
  s.baseSpatial = 8;
  s.contrast = 1.2f;
  auto plane = makePlane(40, 30, texture);
  s.procNow(plane.get());
  SAdjust noDetail;
  noDetail.baseSigma = 0.1f;
  noDetail.baseSpatial = 8;
  noDetail.contrast = 1.2f;
  noDetail.detailGain = 0.0f;
  auto base = makePlane(40, 30, texture);
  noDetail.procNow(base.get());
  auto baseOnly = makePlane(40, 30, texture), detail = makePlane(40, 30, texture);
  // Splits an untouched copy with the same settings: the first plane goes in as the image, the
  // second receives the detail.
  s.decompose(baseOnly.get(), detail.get());
  // with the detail: curve(base) + detail; without: curve(base)
  EXPECT_LT(worstDiff(*plane, [&](int x, int y) { return base->row(y)[x] + detail->row(y)[x]; }), 1e-5f);
  // Makes sure the ripple really went into the detail; with an empty detail plane the check above
  // would prove nothing.
  EXPECT_GT(worstDiff(*base, [&](int x, int y) { return plane->row(y)[x]; }), 0.02f);
}

}  // namespace

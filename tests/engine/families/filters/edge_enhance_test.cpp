/*
 * Checks how EnhEdge splits a float plane into a blurred plane, a difference (blurred minus input)
 * and an edge map, then rebuilds it as blurred + (baseGain + min(edgeGain x edgeMap,
 * edgeGainLimit)) x difference. apply computes and keeps these planes; recompose builds a new
 * result from them after a gain has changed, so apply has to run first. Since the difference is
 * blurred minus input, a base gain of -1 gives back the input and gains below -1 sharpen.
 */
#include "families/filters/edge_enhance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "families/filters/seven_tap_blur.h"
#include "plane_records.h"

namespace {

float texture(int x, int y) { return 50.0f + 30.0f * std::sin(0.4f * x) * std::cos(0.3f * y) + ((x + y) % 5); }

// Runs a fresh object with the given gains; dst is the result.
void run(EnhEdge& e, const OwnedPlane<float>& src, OwnedPlane<float>& dst) {
  // apply gives dst the working size, so callers may pass a 1 x 1 plane.
  EXPECT_EQ(e.apply(src.rec, dst.rec), 1);
  ASSERT_EQ(dst.rec.size.width, e.workSize.width);
  ASSERT_EQ(dst.rec.size.height, e.workSize.height);
}

// With input 60 and blurred 50 the difference is -10: gain 1 gives 40, gain -1 gives 60 and gain
// -2 gives 70.
TEST(EnhEdge, BaseGainSelectsBlurInputOrUnsharpMask) {
  OwnedPlane<float> src(31, 27, texture), blur(31, 27, texture);
  planefilter::gaussBlur32f(blur.rec, 1.2f, 0.9f);
  struct Case {
    float baseGain;
    float (*expected)(float in, float blurred);
  } cases[] = {
      {1.0f, [](float in, float b) { return 2 * b - in; }},
      {-1.0f, [](float in, float) { return in; }},
      {-2.0f, [](float in, float b) { return 2 * in - b; }},
  };
  for (const Case& c : cases) {
    EnhEdge e(1.2f, 0.9f, 0.01f, 1.0, 1.0);
    e.baseGain = c.baseGain;
    OwnedPlane<float> dst(1, 1);
    run(e, src, dst);
    for (int y = 0; y < 27; ++y)
      for (int x = 0; x < 31; ++x) {
        // The seven taps reach 3 pixels to each side, so in a 3-pixel frame (31 - 3 = 28, 27 - 3 =
        // 24) the result must equal the input whatever the gain.
        const bool frame = x < 3 || y < 3 || x >= 28 || y >= 24;
        const float want = frame ? src.at(x, y) : c.expected(src.at(x, y), blur.at(x, y));
        EXPECT_NEAR(dst.at(x, y), want, 1e-4) << c.baseGain << " at " << x << "," << y;
      }
  }
}

TEST(EnhEdge, ConstantPlaneComesBackUnchanged) {
  // Sigma 0.7 selects the table row of 0.6, whose rounded taps sum to 1 (other rows are
  // off by up to 0.0002, and the blur of a constant by as much).
  OwnedPlane<float> src(20, 20, [](int, int) { return 100.0f; }), dst(20, 20);
  EnhEdge e(0.7f, 0.7f, 0.0f, 1.0, 1.0);
  // A flat plane has a zero edge map, so even a large edge gain must add nothing.
  e.edgeGain = 5.0f;
  run(e, src, dst);
  for (float v : dst.values()) EXPECT_NEAR(v, 100.0f, 1e-3f);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(e.edgeMap.row(i)[i], 0.0f);
}

TEST(EnhEdge, EpsilonAndGainLimitRules) {
  // An epsilon of zero or less is replaced by 1e-5; a positive one is kept as given.
  EXPECT_EQ(EnhEdge(1, 1, 0.0f, 1, 1).epsilon, 1e-5f);
  EXPECT_EQ(EnhEdge(1, 1, -3.0f, 1, 1).epsilon, 1e-5f);
  EXPECT_EQ(EnhEdge(1, 1, 0.5f, 1, 1).epsilon, 0.5f);

  OwnedPlane<float> src(24, 24, texture), dst(24, 24);
  EnhEdge e(1.0f, 1.0f, 0.01f, 1.0, 1.0);
  // With this gain an edge map value above 98.9 / 1e6 = 0.0000989 already reaches the limit.
  e.edgeGain = 1e6f;
  e.edgeGainLimit = 98.9f;
  run(e, src, dst);
  int limited = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      const float em = e.edgeMap.row(y)[x], sd = e.smoothDiff.row(y)[x], b = e.blurred.row(y)[x];
      if (em * 1e6f > 98.9f) {
        ++limited;
        EXPECT_FLOAT_EQ(dst.at(x, y), (98.9f + 1.0f) * sd + b);
      }
    }
  EXPECT_GT(limited, 100);
  e.edgeGainLimit = 99.0f;  // no limit from 99 on
  OwnedPlane<float> free(1, 1);
  // Only the limit has changed, so recompose works from the planes the apply above left in e.
  EXPECT_EQ(e.recompose(free.rec), 1);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      const float em = e.edgeMap.row(y)[x], sd = e.smoothDiff.row(y)[x], b = e.blurred.row(y)[x];
      EXPECT_FLOAT_EQ(free.at(x, y), (em * 1e6f + 1.0f) * sd + b);
    }
}

TEST(EnhEdge, StepEdgeNeighboursHaveZeroEdgeMap) {
  OwnedPlane<float> src(20, 16, [](int x, int) { return x < 10 ? 0.0f : 100.0f; }), dst(20, 16);
  EnhEdge e(1.0f, 1.0f, 0.01f, 1.0, 1.0);
  run(e, src, dst);
  // Columns 9 and 10 lie on either side of the step. With a zero edge map the edge gain adds
  // nothing there and only the base gain acts.
  for (int y = 1; y < 15; ++y) {
    EXPECT_EQ(e.edgeMap.row(y)[9], 0.0f);
    EXPECT_EQ(e.edgeMap.row(y)[10], 0.0f);
  }
}

TEST(EnhEdge, ResamplingToleranceAndWorkingSize) {
  OwnedPlane<float> src(30, 22, texture), plain(1, 1), nearOne(1, 1), doubled(1, 1);
  // The last two arguments scale width and height: 30 x 2.0 = 60 and 22 x 1.5 = 33. A factor of
  // 1.00005 counts as 1, hence the exact comparison.
  EnhEdge a(1.0f, 1.0f, 0.01f, 1.0, 1.0), b(1.0f, 1.0f, 0.01f, 1.00005, 1.00005), c(1.0f, 1.0f, 0.01f, 2.0, 1.5);
  run(a, src, plain);
  run(b, src, nearOne);
  EXPECT_EQ(plain.values(), nearOne.values());
  run(c, src, doubled);
  EXPECT_EQ(c.workSize.width, 60);
  EXPECT_EQ(c.workSize.height, 33);
  EXPECT_EQ(c.blurred.size.width, 60);
}

TEST(EnhEdge, PlanesTooSmallForTheBlurComeBackUnchanged) {
  // Each width is below the seven taps of the blur.
  for (int size : {6, 2, 1}) {
    OwnedPlane<float> src(size, size + 1, texture), dst(1, 1);
    EnhEdge e(1.0f, 1.0f, 0.01f, 1.0, 1.0);
    e.edgeGain = 3.0f;
    run(e, src, dst);
    EXPECT_EQ(dst.values(), src.values()) << size;
  }
  // A resampling factor that leaves no pixel: an empty result.
  OwnedPlane<float> src(20, 20, texture), dst(1, 1);
  EnhEdge e(1.0f, 1.0f, 0.01f, 0.01, 0.01);
  EXPECT_EQ(e.apply(src.rec, dst.rec), 1);
  EXPECT_EQ(dst.rec.size.width, 0);
  EXPECT_EQ(dst.rec.data, nullptr);
}

TEST(EnhEdge, RecomposeMatchesApplyAndDstMayBeSrc) {
  OwnedPlane<float> src(26, 21, texture), viaApply(1, 1), viaRecompose(1, 1);
  EnhEdge e(1.3f, 0.8f, 0.05f, 1.0, 1.0);
  run(e, src, viaRecompose);
  e.edgeGain = 2.5f;
  e.baseGain = -0.5f;
  e.edgeGainLimit = 1.5f;
  // Overwrites the result made with the default gains; it must equal a fresh object that had the
  // new gains from the start.
  e.recompose(viaRecompose.rec);
  EnhEdge f(1.3f, 0.8f, 0.05f, 1.0, 1.0);
  f.edgeGain = 2.5f;
  f.baseGain = -0.5f;
  f.edgeGainLimit = 1.5f;
  run(f, src, viaApply);
  EXPECT_EQ(viaApply.values(), viaRecompose.values());

  EXPECT_EQ(f.apply(src.rec, src.rec), 1);  // in place: the same result
  EXPECT_EQ(src.values(), viaApply.values());
}

}  // namespace

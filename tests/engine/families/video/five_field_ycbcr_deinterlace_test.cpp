#include "families/video/five_field_ycbcr_deinterlace.h"

#include <gtest/gtest.h>

#include "interlaced_photo.h"
#include "plane_records.h"
#include "slanted_stripes.h"
#include "families/video/half_pel_shift.h"

#include <memory>
#include <vector>

namespace {

struct Settings {
  int count = 2;
  float sigmas[2] = {4.0f, 4.0f};
  int showConfidence = 0;
  float noise = 6.0f, selfWeight = 0.05f, chroma = 1.0f, bias = 0.62f;
};

// Field t of the clip for the current field t = 0.
int run(const InterlacedPhoto& clip, DeinterlacedOutputs& out, const Settings& s) {
  return srDeinterlace5YCbCr(clip.field(0), clip.field(-1), clip.field(-2), clip.field(-3), clip.field(-4),
                             clip.field(1), clip.field(2), clip.field(3), clip.field(4), &out.own.rec, &out.missing.rec,
                             s.count, s.sigmas, s.showConfidence, s.noise, s.selfWeight, s.chroma, s.bias);
}

TEST(FiveFieldYCbCrDeinterlaceByHand, TemporalFusionWeighsTheChromaOfFieldB) {
  // Flat fields: current (100, 128, 128), past1 (130, 200, 100), past2 (100, 160, 96),
  // next1 and next2 200 in luma, past4 and next4 250; bias 1 (temporal only), no cost
  // smoothing, chroma byte trunc(64 x 0.75) = 48, one slot. The backward trajectory of
  // gain 91 wins (cost 30 x 91 / 64 = 43). Its secondary cost is mean(0, |130 - 200|) =
  // 35 plus the chroma of current against past2, mean(32, 32) x 48 / 64 = 24, times
  // 91 / 64: 84; weight trunc(255 exp(-(84 / 60)^2)) = 35 against 255 x 0.1 for the
  // flat estimate: (25.5 x 100 + 35 x 130) / 60.5 = 117.4 -> 117, and 170, 112 in chroma.
  const int w = 100, h = 80;
  const int level[9][3] = {{100, 128, 128}, {130, 200, 100}, {100, 160, 96}, {100, 128, 128}, {250, 128, 128},
                           {200, 128, 128}, {200, 128, 128}, {100, 128, 128}, {250, 128, 128}};
  std::vector<std::unique_ptr<OwnedPlanes3<uint8_t>>> f;
  for (int k = 0; k < 9; ++k) {
    f.push_back(std::make_unique<OwnedPlanes3<uint8_t>>(w, h));
    f.back()->fill([&](int c, int, int) { return level[k][c]; });
  }
  DeinterlacedOutputs out(w, h);
  const float sigmas[2] = {0.5f, 0.5f};
  ASSERT_EQ(srDeinterlace5YCbCr(&f[0]->rec, &f[1]->rec, &f[2]->rec, &f[3]->rec, &f[4]->rec, &f[5]->rec, &f[6]->rec,
                                &f[7]->rec, &f[8]->rec, &out.own.rec, &out.missing.rec, 1, sigmas, 0, 60.0f, 0.1f,
                                0.75f, 1.0f),
            1);
  const int fused[3] = {117, 170, 112};
  for (int c = 0; c < 3; ++c)
    for (int y = 3; y < h - 3; ++y)
      for (int x = 3; x < w - 3; ++x) {
        const bool inside = x >= 32 && x < w - 32 && y >= 32 && y < h - 32;
        ASSERT_EQ(out.missing.at(c, x, y), inside ? fused[c] : level[0][c]) << c << " at " << x << "," << y;
      }
}

// Spatial candidates only, one kept, no line average in the fusion: each direction, on
// stripes of its slope in luma and in both colour differences, rebuilds the missing lines
// exactly, as none of the others can.
TEST(FiveFieldYCbCrDeinterlaceByHand, EachSpatialDirectionFollowsTheEdgesOfItsSlope) {
  const int w = 112, h = 80;
  for (int dx = -2; dx <= 2; ++dx) {
    const int slope = -2 * dx;
    OwnedPlanes3<uint8_t> field(w, h);
    field.fill([&](int c, int x, int y) { return slantedStripe(x, 2 * y, slope) + 10 * c; });
    DeinterlacedOutputs out(w, h);
    const PlaneImage3<uint8_t>* f = &field.rec;
    const float sigmas[2] = {4.0f, 4.0f};
    ASSERT_EQ(srDeinterlace5YCbCr(f, f, f, f, f, f, f, f, f, &out.own.rec, &out.missing.rec, 1, sigmas, 0, 6.0f, 0.0f,
                                  1.0f, 0.0f),
              1);
    int wrong = 0;
    for (int c = 0; c < 3; ++c)
      for (int y = 32; y < h - 32; ++y)
        for (int x = 32; x < w - 32; ++x) wrong += out.missing.at(c, x, y) != slantedStripe(x, 2 * y + 1, slope) + 10 * c;
    EXPECT_EQ(wrong, 0) << "direction " << dx;
  }
}

class FiveFieldYCbCrDeinterlace : public testing::Test {
 protected:
  // Moving by (3, 1) field pixels per field time.
  InterlacedPhoto clip{"coffee.png", 150, 100, 3, 2};
  void SetUp() override {
    if (clip.empty()) GTEST_SKIP() << "coffee.png not available";
  }
};

TEST_F(FiveFieldYCbCrDeinterlace, RefusalAndLowNoise) {
  DeinterlacedOutputs out(150, 100);
  Settings s;
  s.count = 7;
  EXPECT_EQ(run(clip, out, s), 0);
  EXPECT_TRUE(samePlanes(clip.field(0), out.own));
  EXPECT_TRUE(samePlanes(clip.field(0), out.missing));

  DeinterlacedOutputs low(150, 100);
  OwnedPlanes3<uint8_t> interp(150, 100);
  interp.fill([](int, int, int) { return 7; });
  halfPelShift(clip.field(0), &interp.rec, 0, 1);
  s = Settings();
  s.noise = 0.5f;
  EXPECT_EQ(run(clip, low, s), 1);
  EXPECT_TRUE(samePlanes(&interp.rec, low.missing));  // its outer 3-pixel frame untouched
  EXPECT_TRUE(samePlanes(clip.field(0), low.own));
}

TEST_F(FiveFieldYCbCrDeinterlace, MovingPhotoIsRebuiltOnEveryPlane) {
  const int w = clip.width(), h = clip.height();
  OwnedPlanes3<uint8_t> interp(w, h);
  halfPelShift(clip.field(0), &interp.rec, 0, 1);
  for (float bias : {0.62f, 0.95f}) {
    DeinterlacedOutputs out(w, h);
    Settings s;
    s.bias = bias;
    ASSERT_EQ(run(clip, out, s), 1);
    for (int c = 0; c < 3; ++c) {
      const double before = rmsDifference(clip.missingTruth(), &interp.rec, c, 32, 32, w - 64, h - 64);
      const double after = rmsDifference(clip.missingTruth(), &out.missing.rec, c, 32, 32, w - 64, h - 64);
      EXPECT_LT(after, (c == 0 ? 0.5 : 0.8) * before) << bias << " plane " << c << ": " << before << " -> " << after;
    }
  }
}

// The global motion search's range, 4 pixels a field time, and the temporal candidates'
// reach of 4 more here: sideways motion of 8 pixels a field time is followed, of 9 not.
TEST(FiveFieldYCbCrDeinterlaceRange, SidewaysMotionIsFollowedUpToTheSearchRangeAndTheCandidatesReach) {
  struct Case {
    int ux;
    bool followed;
  };
  for (const Case c : {Case{8, true}, Case{9, false}}) {
    const InterlacedPhoto moving("coffee.png", 150, 100, c.ux, 0);
    if (moving.empty()) GTEST_SKIP() << "coffee.png not available";
    const int w = moving.width(), h = moving.height();
    OwnedPlanes3<uint8_t> interp(w, h);
    halfPelShift(moving.field(0), &interp.rec, 0, 1);
    DeinterlacedOutputs out(w, h);
    ASSERT_EQ(run(moving, out, Settings()), 1);
    const double before = rmsDifference(moving.missingTruth(), &interp.rec, 0, 32, 32, w - 64, h - 64);
    const double after = rmsDifference(moving.missingTruth(), &out.missing.rec, 0, 32, 32, w - 64, h - 64);
    if (c.followed)
      EXPECT_LT(after, 0.5 * before) << c.ux << ": " << before << " -> " << after;
    else
      EXPECT_GT(after, 0.9 * before) << c.ux << ": " << before << " -> " << after;
  }
}

TEST_F(FiveFieldYCbCrDeinterlace, ChromaAndSmoothingThresholds) {
  // cw = trunc(64 x chromaWeight) enters above 8: 0.14 (cw 8) equals no chroma, 0.15
  // (cw 9) does not; cost sigmas of 0.8 equal no smoothing, 4 does not.
  auto missingWith = [&](float chroma, float sigma) {
    auto out = std::make_unique<DeinterlacedOutputs>(clip.width(), clip.height());
    Settings s;
    s.chroma = chroma;
    s.sigmas[0] = s.sigmas[1] = sigma;
    run(clip, *out, s);
    return std::vector<std::vector<uint8_t>>{out->missing.values(0), out->missing.values(1), out->missing.values(2)};
  };
  const auto plain = missingWith(0.0f, 0.0f);
  EXPECT_EQ(missingWith(0.14f, 0.0f), plain);
  EXPECT_NE(missingWith(0.15f, 0.0f), plain);
  EXPECT_EQ(missingWith(0.0f, 0.8f), plain);
  EXPECT_NE(missingWith(0.0f, 4.0f), plain);
}

TEST_F(FiveFieldYCbCrDeinterlace, ConfidenceReplacesCrInTheFusedRegion) {
  const int w = clip.width(), h = clip.height();
  DeinterlacedOutputs plain(w, h), shown(w, h);
  Settings s;
  ASSERT_EQ(run(clip, plain, s), 1);
  s.showConfidence = 1;
  ASSERT_EQ(run(clip, shown, s), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool inside = x >= 32 && x < w - 32 && y >= 32 && y < h - 32;
      for (int c = 0; c < 3; ++c) {
        if (c == 2 && inside) {
          ASSERT_EQ(shown.own.at(c, x, y), shown.missing.at(c, x, y));
        } else {
          ASSERT_EQ(shown.missing.at(c, x, y), plain.missing.at(c, x, y));
          ASSERT_EQ(shown.own.at(c, x, y), clip.field(0)->row(c, y)[x]);
        }
      }
    }
}

}  // namespace

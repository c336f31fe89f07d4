/*
 * Feeds nine fields of a drifting photo to srDeinterlace5YCbCr and checks its return value and the
 * two fields it writes. The fixture supplies the clip, run() passes it with one Settings, and each
 * test changes a few settings and compares the outputs. The current field shifted by half a pixel
 * is the yardstick: the exact result at low noise, and the error to beat otherwise.
 */
#include "video/five_field_ycbcr_deinterlace.h"

#include <gtest/gtest.h>

#include "interlaced_photo.h"
#include "plane_records.h"
#include "video/half_pel_shift.h"

namespace {

struct Settings {
  int count = 2;
  float sigmas[2] = {4.0f, 4.0f};
  int showConfidence = 0;
  float noise = 6.0f, selfWeight = 0.05f, chroma = 1.0f, bias = 0.62f;
};

// Field t of the clip for the current field t = 0.
int run(const InterlacedPhoto& clip, DeinterlacedOutputs& out, const Settings& s) {
  // The current field goes first, then the past ones from nearest to farthest, then the future
  // ones likewise; another order would misstate the motion.
  return srDeinterlace5YCbCr(clip.field(0), clip.field(-1), clip.field(-2), clip.field(-3), clip.field(-4),
                             clip.field(1), clip.field(2), clip.field(3), clip.field(4), &out.own.rec, &out.missing.rec,
                             s.count, s.sigmas, s.showConfidence, s.noise, s.selfWeight, s.chroma, s.bias);
}

class FiveFieldYCbCrDeinterlace : public testing::Test {
 protected:
  // Moving by (3, 1) field pixels per field time.
  InterlacedPhoto clip{"coffee.png", 150, 100, 3, 2};
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running on an empty clip.
    if (clip.empty()) GTEST_SKIP() << "coffee.png not available";
  }
};

TEST_F(FiveFieldYCbCrDeinterlace, RefusalAndLowNoise) {
  DeinterlacedOutputs out(150, 100);
  Settings s;
  // The sigma array still has two elements. The refused call returns 0 yet leaves the current
  // field in both outputs.
  s.count = 7;
  EXPECT_EQ(run(clip, out, s), 0);
  EXPECT_TRUE(samePlanes(clip.field(0), out.own));
  EXPECT_TRUE(samePlanes(clip.field(0), out.missing));

  DeinterlacedOutputs low(150, 100);
  OwnedPlanes3<uint8_t> interp(150, 100);
  // The 7s stay wherever halfPelShift does not write, so the comparison below covers those pixels
  // too.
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
      // Only pixels at least 32 from each edge count, so the unfilled frame of interp stays out of
      // both errors.
      const double before = rmsDifference(clip.missingTruth(), &interp.rec, c, 32, 32, w - 64, h - 64);
      const double after = rmsDifference(clip.missingTruth(), &out.missing.rec, c, 32, 32, w - 64, h - 64);
      // If the shift alone gives an error of 10, luma must come below 5 and each chroma plane
      // below 8.
      EXPECT_LT(after, (c == 0 ? 0.5 : 0.8) * before) << bias << " plane " << c << ": " << before << " -> " << after;
    }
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
  // 64 x 0.14 = 8.96 truncates to 8, while 64 x 0.15 = 9.6 gives 9.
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
          // Inside, both outputs must carry the same Cr values; elsewhere showing the confidence
          // may change nothing.
          ASSERT_EQ(shown.own.at(c, x, y), shown.missing.at(c, x, y));
        } else {
          ASSERT_EQ(shown.missing.at(c, x, y), plain.missing.at(c, x, y));
          ASSERT_EQ(shown.own.at(c, x, y), clip.field(0)->row(c, y)[x]);
        }
      }
    }
}

}  // namespace

#include "families/video/nine_field_deinterlace.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "interlaced_photo.h"
#include "plane_records.h"
#include "families/video/half_pel_shift.h"

namespace {

// F0 = field 0, F1..F4 = fields -1..-4, F5..F8 = fields 1..4 of the clip.
int run(const InterlacedPhoto& clip, DeinterlacedOutputs& out, float noiseExisting, float noiseMissing, int count,
        int showConfidence = 0) {
  return sr_DI9YFieldYCbCr(clip.field(0), clip.field(-1), clip.field(-2), clip.field(-3), clip.field(-4),
                           clip.field(1), noiseExisting, noiseMissing, 1.0f, 0.05f, clip.field(2), clip.field(3),
                           clip.field(4), &out.own.rec, &out.missing.rec, showConfidence, count);
}

TEST(NineFieldDeinterlace, RefusedArgumentsCopyTheField) {
  struct Case {
    int w, h, count;
  };
  for (Case c : {Case{57, 60, 2}, Case{80, 37, 2}, Case{80, 60, 0}, Case{80, 60, 9}}) {
    const InterlacedPhoto clip("coffee.png", c.w, c.h, 0, 0);
    if (clip.empty()) GTEST_SKIP() << "coffee.png not available";
    DeinterlacedOutputs out(c.w, c.h);
    EXPECT_EQ(run(clip, out, 5, 5, c.count), 0);
    EXPECT_TRUE(samePlanes(clip.field(0), out.own));
    EXPECT_TRUE(samePlanes(clip.field(0), out.missing));
  }
}

TEST(NineFieldDeinterlace, ExistingLinesFuseHandWorkedPairs) {
  // Flat fields: F0 (100, 0, 0), F2 (130, 0, 0), F6 (100, 255, 255), F1 and F5 250 in
  // luma, the others like F0. The cheapest existing-line pairs are F2/F6 (cost 30 + 0;
  // F1/F5 cost 255) with the prediction (115, 128, 128) (127.5 rounds to even); two slots
  // of weight trunc(255 exp(-(30 / 16)^2)) = 7 against the self weight 255 x 0.1 give
  // (25.5 x 100 + 14 x 115) / 39.5 = 105.3 -> 105 and 14 x 128 / 39.5 = 45.4 -> 45.
  const int w = 80, h = 60;
  const int level[9][3] = {{100, 0, 0},     {250, 0, 0},   {130, 0, 0}, {100, 0, 0}, {100, 0, 0},
                           {250, 0, 0}, {100, 255, 255}, {100, 0, 0}, {100, 0, 0}};
  std::vector<std::unique_ptr<OwnedPlanes3<uint8_t>>> f;
  for (int k = 0; k < 9; ++k) {
    f.push_back(std::make_unique<OwnedPlanes3<uint8_t>>(w, h));
    f.back()->fill([&](int c, int, int) { return level[k][c]; });
  }
  DeinterlacedOutputs out(w, h);
  ASSERT_EQ(sr_DI9YFieldYCbCr(&f[0]->rec, &f[1]->rec, &f[2]->rec, &f[3]->rec, &f[4]->rec, &f[5]->rec, 16.0f, 0.5f,
                              0.1f, 0.05f, &f[6]->rec, &f[7]->rec, &f[8]->rec, &out.own.rec, &out.missing.rec, 0, 2),
            1);
  const int fused[3] = {105, 45, 45};
  for (int c = 0; c < 3; ++c)
    for (int y = 18; y < h - 18; ++y)
      for (int x = 28; x < w - 28; ++x) ASSERT_EQ(out.own.at(c, x, y), fused[c]) << c << " at " << x << "," << y;
}

TEST(NineFieldDeinterlace, MissingLinesFuseHandWorkedPairs) {
  // Flat fields: F0, F2, F6 (100, 0, 0), F1 (120, 255, 60), F5 (100, 0, 0), F3, F4, F7,
  // F8 200 in luma. The estimate is F0 and its local error 0. The hypotheses that test
  // the motion on F2/F6 cost nothing in step 1; refined on F1/F5 they cost
  // mean(0 + mean(20, 0), 20) = 15 and predict (110, 128, 30) (127.5 rounds to even);
  // those on F4/F8 cost 100 and more. Two slots of weight trunc(255 exp(-(15 / 20)^2))
  // = 145 against the self weight 255 x 0.05 give (12.75 x 100 + 290 x 110) / 302.75 =
  // 109.6 -> 110, 122.6 -> 123 and 28.7 -> 29.
  const int w = 80, h = 60;
  const int level[9][3] = {{100, 0, 0}, {120, 255, 60}, {100, 0, 0}, {200, 0, 0}, {200, 0, 0},
                           {100, 0, 0}, {100, 0, 0},    {200, 0, 0}, {200, 0, 0}};
  std::vector<std::unique_ptr<OwnedPlanes3<uint8_t>>> f;
  for (int k = 0; k < 9; ++k) {
    f.push_back(std::make_unique<OwnedPlanes3<uint8_t>>(w, h));
    f.back()->fill([&](int c, int, int) { return level[k][c]; });
  }
  DeinterlacedOutputs out(w, h);
  ASSERT_EQ(sr_DI9YFieldYCbCr(&f[0]->rec, &f[1]->rec, &f[2]->rec, &f[3]->rec, &f[4]->rec, &f[5]->rec, 0.5f, 20.0f,
                              1.0f, 0.05f, &f[6]->rec, &f[7]->rec, &f[8]->rec, &out.own.rec, &out.missing.rec, 0, 2),
            1);
  const int fused[3] = {110, 123, 29};
  for (int c = 0; c < 3; ++c)
    for (int y = 18; y < h - 18; ++y)
      for (int x = 28; x < w - 28; ++x) ASSERT_EQ(out.missing.at(c, x, y), fused[c]) << c << " at " << x << "," << y;
  EXPECT_TRUE(samePlanes(&f[0]->rec, out.own));  // noiseExisting below 0.51: a copy
}

class NineFieldMoving : public testing::Test {
 protected:
  // Moving by (3, 1) field pixels per field time.
  InterlacedPhoto clip{"coffee.png", 150, 90, 3, 2};
  void SetUp() override {
    if (clip.empty()) GTEST_SKIP() << "coffee.png not available";
  }
  std::unique_ptr<OwnedPlanes3<uint8_t>> interpolation() {
    auto interp = std::make_unique<OwnedPlanes3<uint8_t>>(clip.width(), clip.height());
    interp->fill([](int, int, int) { return 7; });
    halfPelShift(clip.field(0), &interp->rec, 0, 1);
    return interp;
  }
};

TEST_F(NineFieldMoving, LowNoiseSettingsSkipTheirFusion) {
  auto interp = interpolation();
  DeinterlacedOutputs both(clip.width(), clip.height());
  EXPECT_EQ(run(clip, both, 0.5f, 0.5f, 2), 1);
  EXPECT_TRUE(samePlanes(&interp->rec, both.missing));
  EXPECT_TRUE(samePlanes(clip.field(0), both.own));
  DeinterlacedOutputs missingOnly(clip.width(), clip.height());
  EXPECT_EQ(run(clip, missingOnly, 0.5f, 6.0f, 2), 1);
  EXPECT_FALSE(samePlanes(&interp->rec, missingOnly.missing));
  EXPECT_TRUE(samePlanes(clip.field(0), missingOnly.own));
}

// The rebuilt missing lines follow the true lines far better than the interpolation on
// every plane and for one or several candidates; the existing lines stay close to F0.
TEST_F(NineFieldMoving, MovingPhotoIsRebuilt) {
  const int w = clip.width(), h = clip.height();
  const int rx = 28, ry = 18, rw = w - 56, rh = h - 36;
  auto interp = interpolation();
  for (int count : {1, 4}) {
    DeinterlacedOutputs out(w, h);
    ASSERT_EQ(run(clip, out, 2.0f, 6.0f, count), 1);
    for (int c = 0; c < 3; ++c) {
      const double before = rmsDifference(clip.missingTruth(), &interp->rec, c, rx, ry, rw, rh);
      const double after = rmsDifference(clip.missingTruth(), &out.missing.rec, c, rx, ry, rw, rh);
      EXPECT_LT(after, (c == 0 ? 0.5 : 0.8) * before) << count << " plane " << c << ": " << before << " -> " << after;
    }
    EXPECT_LT(rmsDifference(clip.field(0), &out.own.rec, 0, rx, ry, rw, rh), 1.5);
  }
}

TEST_F(NineFieldMoving, ConfidenceReplacesCrInsideTheRectangle) {
  const int w = clip.width(), h = clip.height();
  DeinterlacedOutputs plain(w, h), shown(w, h);
  ASSERT_EQ(run(clip, plain, 2.0f, 6.0f, 2), 1);
  ASSERT_EQ(run(clip, shown, 2.0f, 6.0f, 2, 1), 1);
  int high = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool inside = x >= 28 && x < w - 28 && y >= 18 && y < h - 18;
      for (int c = 0; c < 3; ++c) {
        if (c == 2 && inside) {
          ASSERT_EQ(shown.own.at(c, x, y), shown.missing.at(c, x, y));
          high += shown.missing.at(c, x, y) > 127;  // half of 255 + a candidate's weight
        } else {
          ASSERT_EQ(shown.missing.at(c, x, y), plain.missing.at(c, x, y));
          ASSERT_EQ(shown.own.at(c, x, y), plain.own.at(c, x, y));
        }
      }
    }
  EXPECT_GT(high, (w - 56) * (h - 36) / 2);
}

}  // namespace

#include "families/video/five_field_direct_deinterlace.h"

#include <gtest/gtest.h>

#include <vector>

#include "interlaced_photo.h"
#include "plane_records.h"
#include "families/video/field_fusion.h"
#include "families/video/half_pel_shift.h"

namespace {

// Five fields of w x h and two outputs.
template <class T>
struct FiveFields {
  OwnedPlanes3<T> f[5], existing, missing;
  FiveFields(int w, int h)
      : f{{w, h}, {w, h}, {w, h}, {w, h}, {w, h}}, existing(w, h), missing(w, h) {
    for (int k = 0; k < 5; ++k) f[k].fill([k](int c, int x, int y) { return (7 * x + 13 * y + 31 * c + 50 * k) % 200; });
    existing.fill([](int, int, int) { return 3; });
    missing.fill([](int, int, int) { return 3; });
  }
  int run(float noiseExisting, float noiseMissing, int showConfidence = 0) {
    if constexpr (sizeof(T) == 1)
      return sr_DI5YFieldYCbCr(&f[0].rec, &f[1].rec, &f[2].rec, &f[3].rec, &f[4].rec, &existing.rec, noiseExisting,
                               noiseMissing, 1.0f, 0.05f, &missing.rec, showConfidence, 0);
    else
      return sr_DI5YFieldYCbCr_16s(&f[0].rec, &f[1].rec, &f[2].rec, &f[3].rec, &f[4].rec, &existing.rec,
                                   noiseExisting, noiseMissing, 1.0f, 0.05f, &missing.rec, showConfidence, 0);
  }
};

template <class T>
bool samePlanes(OwnedPlanes3<T>& a, OwnedPlanes3<T>& b) {
  for (int c = 0; c < 3; ++c)
    if (a.values(c) != b.values(c)) return false;
  return true;
}

TEST(FiveFieldDirectDeinterlace, TooSmallFieldsAreCopied) {
  for (auto [w, h] : {std::pair{41, 40}, std::pair{60, 29}}) {
    FiveFields<uint8_t> ff(w, h);
    EXPECT_EQ(ff.run(10, 10), 0);
    EXPECT_TRUE(samePlanes(ff.existing, ff.f[0]));
    EXPECT_TRUE(samePlanes(ff.missing, ff.f[0]));
  }
  FiveFields<int16_t> ff16(41, 40);
  EXPECT_EQ(ff16.run(1000, 1000), 0);
  EXPECT_TRUE(samePlanes(ff16.missing, ff16.f[0]));
}

TEST(FiveFieldDirectDeinterlace, FieldsOfAnotherSizeAreRefused) {
  // A neighbouring field smaller than the current one would be read past its end.
  FiveFields<uint8_t> ff(64, 48);
  OwnedPlanes3<uint8_t> small(60, 48);
  small.fill([](int, int, int) { return 9; });
  EXPECT_EQ(sr_DI5YFieldYCbCr(&ff.f[0].rec, &ff.f[1].rec, &small.rec, &ff.f[3].rec, &ff.f[4].rec, &ff.existing.rec,
                              10, 10, 1.0f, 0.05f, &ff.missing.rec, 0, 0),
            0);
  EXPECT_TRUE(samePlanes(ff.missing, ff.f[0]));
}

TEST(FiveFieldDirectDeinterlace, LowNoiseGivesTheInterpolationAndTheField) {
  FiveFields<uint8_t> ff(64, 48);
  OwnedPlanes3<uint8_t> expected(64, 48);
  expected.fill([](int, int, int) { return 3; });
  halfPelShift(&ff.f[0].rec, &expected.rec, 0, 1);
  EXPECT_EQ(ff.run(0.59f, 0.59f), 1);
  EXPECT_TRUE(samePlanes(ff.missing, expected));
  EXPECT_TRUE(samePlanes(ff.existing, ff.f[0]));
  // Between 0.6 and 0.9 only the missing lines are fused.
  EXPECT_EQ(ff.run(0.8f, 20.0f), 1);
  EXPECT_FALSE(samePlanes(ff.missing, expected));
  EXPECT_TRUE(samePlanes(ff.existing, ff.f[0]));
}

TEST(FiveFieldDirectDeinterlace, FusionStartsWhenEitherNoiseReachesThePointSix) {
  // A still sequence: every candidate costs little, so fused missing lines differ from
  // the interpolation; with both settings just below 0.6 they are the interpolation.
  struct Case {
    float noiseExisting, noiseMissing;
    bool fused;
  };
  for (const Case& c : {Case{0.59f, 0.59f, false}, Case{0.61f, 0.59f, true}, Case{0.59f, 0.61f, true}}) {
    SCOPED_TRACE(testing::Message() << c.noiseExisting << " " << c.noiseMissing);
    FiveFields<uint8_t> ff(64, 48);
    for (int k = 0; k < 5; ++k) ff.f[k].fill([](int c, int x, int y) { return (x * x + 3 * y * y + 40 * c) % 251; });
    OwnedPlanes3<uint8_t> interp(64, 48);
    interp.fill([](int, int, int) { return 3; });
    halfPelShift(&ff.f[0].rec, &interp.rec, 0, 1);
    EXPECT_EQ(ff.run(c.noiseExisting, c.noiseMissing), 1);
    EXPECT_EQ(!samePlanes(ff.missing, interp), c.fused);
  }
}

TEST(FiveFieldDirectDeinterlace, WithoutWeightedCandidatesTheConfidenceIs42) {
  // Neighbouring fields far from the current one: every candidate costs 255 and weighs 0,
  // so the outputs keep the interpolation and the field, and Cr inside R shows
  // 255 x S / (6 S) = 42.5, rounded to even.
  FiveFields<uint8_t> ff(64, 48);
  ff.f[0].fill([](int c, int x, int y) { return c == 0 ? 0 : 60 + x + y; });
  for (int k = 1; k < 5; ++k) ff.f[k].fill([](int, int, int) { return 255; });
  OwnedPlanes3<uint8_t> interp(64, 48);
  interp.fill([](int, int, int) { return 3; });
  halfPelShift(&ff.f[0].rec, &interp.rec, 0, 1);
  ASSERT_EQ(ff.run(0.9f, 0.61f, 1), 1);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inR = x >= 20 && x < 44 && y >= 14 && y < 34;
      for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(testing::Message() << c << " " << x << " " << y);
        ASSERT_EQ(ff.missing.at(c, x, y), c == 2 && inR ? 42 : interp.at(c, x, y));
        ASSERT_EQ(ff.existing.at(c, x, y), c == 2 && inR ? 42 : ff.f[0].at(c, x, y));
      }
    }
}

TEST(FiveFieldDirectDeinterlace, LocalErrorIsCappedAtSix) {
  // F0's lines alternate 20 and 200, so the interpolated lines are 110 and their local
  // error (90 + 90) / 16 = 11.25 -> 11 is capped at 6. F1 (100) and F3 (120) disagree by
  // 20, less the local error 14, plus their blurred distances to the interpolation
  // 10 + 10: cost 34, weight trunc(255 exp(-(34/30)^2)) = 70 for the 21 candidates of
  // those fields; F2 (0) and F4 (255) cost 255 and weigh 0. Their chroma 40 and 80 gives
  // 60, fused with the interpolation's 200 at self weight 255:
  // (255 x 200 + 21 x 70 x 60) / (255 + 21 x 70) = 80.70 -> 81 (a cap of 7: 79; 5: 82).
  FiveFields<uint8_t> ff(64, 48);
  ff.f[0].fill([](int c, int, int y) { return c ? 200 : y % 2 ? 200 : 20; });
  const int luma[5] = {0, 100, 0, 120, 255}, chroma[5] = {0, 40, 0, 80, 0};
  for (int k = 1; k < 5; ++k) ff.f[k].fill([&](int c, int, int) { return c ? chroma[k] : luma[k]; });
  ASSERT_EQ(sr_DI5YFieldYCbCr(&ff.f[0].rec, &ff.f[1].rec, &ff.f[2].rec, &ff.f[3].rec, &ff.f[4].rec,
                              &ff.existing.rec, 0.5f, 30.0f, 1.0f, 1.0f, &ff.missing.rec, 0, 0),
            1);
  for (int y = 14; y < 34; ++y)
    for (int x = 20; x < 44; ++x) {
      ASSERT_EQ(int{ff.missing.at(0, x, y)}, 110) << x << " " << y;
      ASSERT_EQ(int{ff.missing.at(1, x, y)}, 81) << x << " " << y;
      ASSERT_EQ(int{ff.missing.at(2, x, y)}, 81) << x << " " << y;
    }
}

TEST(FiveFieldDirectDeinterlace, WeightCurves) {
  int32_t table[256];
  gaussianWeightTable8u(10.0, table);
  EXPECT_EQ(table[0], 255);
  EXPECT_EQ(table[10], 93);  // 255 / e
  EXPECT_EQ(table[20], 4);
  EXPECT_EQ(table[255], 0);
  gaussianWeightTable8u(0.0, table);  // no curve: nothing weighs
  EXPECT_EQ(table[0], 0);
  const std::vector<float> curve = piecewiseWeightCurve16s(128.0f);  // knots at 0, 19, 32, ...
  EXPECT_EQ(curve[0], 32767);
  EXPECT_EQ(curve[10], 32383);  // 32767 - 10 x 729 / 19 = 32383.3
  EXPECT_EQ(curve[19], 32038);
  EXPECT_EQ(curve[128], 12054);
  EXPECT_EQ(curve[384], 4);
  EXPECT_EQ(curve[700], 0);
  const std::vector<float> doubled = piecewiseWeightCurve16s(256.0f);
  EXPECT_EQ(doubled[256], 12054);
  EXPECT_EQ(piecewiseWeightCurve16s(0.0f)[0], 0);
}

// A photo's fields through the 8-bit kernel (noise settings 1 and 4, self weights 1 and
// 0.05): the interpolation, both outputs, and the rms differences over the fused region.
struct PhotoRun {
  explicit PhotoRun(const InterlacedPhoto& clip)
      : w(clip.width()), h(clip.height()), interp(w, h), existing(w, h), missing(w, h) {
    halfPelShift(clip.field(0), &interp.rec, 0, 1);
    result = sr_DI5YFieldYCbCr(clip.field(0), clip.field(-1), clip.field(-2), clip.field(1), clip.field(2),
                               &existing.rec, 1.0f, 4.0f, 1.0f, 0.05f, &missing.rec, 0, 0);
  }
  template <class T>
  double rms(const PlaneImage3<uint8_t>* truth, const OwnedPlanes3<T>& out, int c, double scale = 1.0) const {
    return rmsDifference(truth, &out.rec, c, rx, ry, w - 2 * rx, h - 2 * ry, scale);
  }
  const int w, h, rx = 20, ry = 14;
  OwnedPlanes3<uint8_t> interp, existing, missing;
  int result = 0;
};

// Fields of a photo moving 2 columns and 4 frame lines per field time (velocity (2, 2),
// found only by the diagonal refinement): the fused missing lines follow the true lines
// far better than the interpolation, the 16-bit twin alike, and lightly fused existing
// lines stay close to the field.
TEST(FiveFieldDirectDeinterlace, MovingPhotoIsRebuilt) {
  const InterlacedPhoto clip("coffee.png", 200, 90, 2, 4);
  if (clip.empty()) GTEST_SKIP() << "coffee.png not available";
  const PhotoRun run(clip);
  ASSERT_EQ(run.result, 1);
  double after[3];
  for (int c = 0; c < 3; ++c) {
    const double before = run.rms(clip.missingTruth(), run.interp, c);
    after[c] = run.rms(clip.missingTruth(), run.missing, c);
    EXPECT_LT(after[c], (c == 0 ? 0.5 : 0.8) * before) << "plane " << c << ": " << before << " -> " << after[c];
  }
  const double existingError = run.rms(clip.field(0), run.existing, 0);
  EXPECT_LT(existingError, 1.0);

  OwnedPlanes3<int16_t> existing16(run.w, run.h), missing16(run.w, run.h);
  ASSERT_EQ(sr_DI5YFieldYCbCr_16s(clip.field16(0), clip.field16(-1), clip.field16(-2), clip.field16(1),
                                  clip.field16(2), &existing16.rec, 1.0f * 128, 4.0f * 128, 1.0f, 0.05f,
                                  &missing16.rec, 0, 0),
            1);
  EXPECT_NEAR(run.rms(clip.missingTruth(), missing16, 0, 128.0), after[0], 0.5);
  EXPECT_NEAR(run.rms(clip.field(0), existing16, 0, 128.0), existingError, 0.5);
}

// The velocity search finds at most 2 rows a field time up or down, and the hypotheses
// reach one row either side of it: a photo moving by 3 rows a field time is rebuilt by the
// hypothesis at the far end alone (v + 1 going down, v - 1 going up).
TEST(FiveFieldDirectDeinterlace, VerticalMotionPastTheSearchIsRebuiltByTheOuterHypotheses) {
  for (const int rows : {3, -3}) {
    const InterlacedPhoto clip("coffee.png", 200, 90, 0, 2 * rows);
    if (clip.empty()) GTEST_SKIP() << "coffee.png not available";
    const PhotoRun run(clip);
    ASSERT_EQ(run.result, 1);
    const double before = run.rms(clip.missingTruth(), run.interp, 0);
    const double after = run.rms(clip.missingTruth(), run.missing, 0);
    EXPECT_LT(after, 0.5 * before) << rows << " rows: " << before << " -> " << after;
  }
}

}  // namespace

#include "families/video/five_field_plane_deinterlace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "interlaced_photo.h"
#include "families/video/five_field_candidates.h"
#include "plane_records.h"
#include "slanted_stripes.h"

namespace {

// Plane 0 of nine fields of a clip (t = 0, -1..-4, 1..4) as one-plane records, 8- or
// 16-bit, and the two outputs.
template <class T>
struct NineLumaFields {
  std::vector<std::unique_ptr<OwnedPlane<T>>> f;
  OwnedPlane<T> own, missing;
  NineLumaFields(int w, int h, const InterlacedPhoto* clip = nullptr) : own(w, h), missing(w, h) {
    const int times[9] = {0, -1, -2, -3, -4, 1, 2, 3, 4};
    for (int t : times) {
      f.push_back(std::make_unique<OwnedPlane<T>>(w, h));
      if (!clip) {
        f.back()->fill([t](int x, int y) { return (5 * x + 11 * y + 17 * t + 400) % 190; });
      } else if constexpr (sizeof(T) == 1) {
        f.back()->fill([&](int x, int y) { return clip->field(t)->row(0, y)[x]; });
      } else {
        f.back()->fill([&](int x, int y) { return clip->field16(t)->row(0, y)[x]; });
      }
    }
    own.fill([](int, int) { return 7; });
    missing.fill([](int, int) { return 7; });
  }
  int run(int count, int showConfidence, float noise, float selfWeight, float bias) {
    if constexpr (sizeof(T) == 1)
      return srDeinterlace5Plane8u(&f[0]->rec, &f[1]->rec, &f[2]->rec, &f[3]->rec, &f[4]->rec, &f[5]->rec,
                                   &f[6]->rec, &f[7]->rec, &f[8]->rec, &own.rec, &missing.rec, count, showConfidence,
                                   noise, selfWeight, bias);
    else
      return srDeinterlace5Plane16s(&f[0]->rec, &f[1]->rec, &f[2]->rec, &f[3]->rec, &f[4]->rec, &f[5]->rec,
                                    &f[6]->rec, &f[7]->rec, &f[8]->rec, &own.rec, &missing.rec, count,
                                    showConfidence, noise, selfWeight, bias);
  }
  int lineAverage(int x, int y) {
    const int s = f[0]->at(x, y) + f[0]->at(x, y + 1);
    return (s + ((s >> 1) & 1)) >> 1;
  }
};

TEST(FiveFieldPlaneDeinterlace, RefusedArgumentsCopyTheField) {
  struct Case {
    int w, count;
  };
  for (Case c : {Case{80, 0}, Case{80, 7}, Case{65, 2}}) {
    NineLumaFields<uint8_t> ff(c.w, 80);
    EXPECT_EQ(ff.run(c.count, 0, 6, 0.05f, 0.62f), 0);
    EXPECT_EQ(ff.own.values(), ff.f[0]->values());
    EXPECT_EQ(ff.missing.values(), ff.f[0]->values());
  }
  NineLumaFields<int16_t> ff16(80, 65);
  EXPECT_EQ(ff16.run(2, 0, 6, 0.05f, 0.62f), 0);
  EXPECT_EQ(ff16.missing.values(), ff16.f[0]->values());
}

TEST(FiveFieldPlaneDeinterlace, LowNoiseGivesTheLineAverage) {
  NineLumaFields<uint8_t> ff(70, 68);
  ff.f[0]->fill([](int x, int y) { return x % 2 ? 10 * y + 1 : 0; });  // odd and even sums: ties to even
  EXPECT_EQ(ff.run(2, 0, 0.5f, 0.05f, 0.62f), 1);
  for (int y = 0; y < 68; ++y)
    for (int x = 0; x < 70; ++x) ASSERT_EQ(ff.missing.at(x, y), y < 67 ? ff.lineAverage(x, y) : 7) << x << " " << y;
  EXPECT_EQ(ff.missing.at(1, 0), 6);  // (1 + 11) / 2
  EXPECT_EQ(ff.missing.at(1, 1), 16);  // (11 + 21) / 2
  EXPECT_EQ(ff.own.values(), ff.f[0]->values());
}

TEST(FiveFieldPlaneDeinterlace, NoiseFloorAndBiasEdgesSwitchTheFusionAndTheKinds) {
  auto missing = [](float noise, float bias) {
    NineLumaFields<uint8_t> ff(80, 80);
    EXPECT_EQ(ff.run(2, 0, noise, 0.05f, bias), 1);
    return ff.missing.values();
  };
  // Just above 0.50001 the candidates are fused, below it the line average stays.
  EXPECT_NE(missing(0.55f, 0.62f), missing(0.5f, 0.62f));
  // Either side of 0.95 (spatial candidates) and of 0.05 (temporal ones) the gains are the
  // same bytes, so what differs is the kind switched off.
  EXPECT_NE(missing(6.0f, 0.9499f), missing(6.0f, 0.9501f));
  EXPECT_NE(missing(6.0f, 0.0499f), missing(6.0f, 0.0501f));
}

TEST(FiveFieldPlaneDeinterlace, SpatialOnlyStaysBetweenTheLinesAboveAndBelow) {
  // temporalBias 0: only the spatial candidates, clamped into the vertical range, and
  // the line average enter the fusion.
  const InterlacedPhoto clip("coffee.png", 140, 100, 0, 0);
  if (clip.empty()) GTEST_SKIP() << "coffee.png not available";
  NineLumaFields<uint8_t> ff(140, 100, &clip);
  ASSERT_EQ(ff.run(3, 0, 6.0f, 0.05f, 0.0f), 1);
  int changed = 0;
  for (int y = 0; y < 99; ++y)
    for (int x = 0; x < 140; ++x) {
      const int a = ff.f[0]->at(x, y), b = ff.f[0]->at(x, y + 1), m = ff.missing.at(x, y);
      const bool inside = x >= 32 && x < 108 && y >= 32 && y < 68;
      if (!inside) {
        ASSERT_EQ(m, ff.lineAverage(x, y));
        continue;
      }
      ASSERT_GE(m, std::min(a, b)) << x << " " << y;
      ASSERT_LE(m, std::max(a, b)) << x << " " << y;
      changed += m != ff.lineAverage(x, y);
    }
  EXPECT_GT(changed, 100);
}

TEST(FiveFieldPlaneDeinterlace, ConfidenceReplacesTheFusedRegion) {
  NineLumaFields<uint8_t> ff(70, 70);
  ASSERT_EQ(ff.run(2, 1, 6.0f, 0.05f, 0.62f), 1);
  for (int y = 0; y < 69; ++y)
    for (int x = 0; x < 70; ++x) {
      const bool inside = x >= 32 && x < 38 && y >= 32 && y < 38;
      if (inside) {
        ASSERT_EQ(ff.own.at(x, y), ff.missing.at(x, y));
      } else {
        ASSERT_EQ(ff.own.at(x, y), ff.f[0]->at(x, y));
        ASSERT_EQ(ff.missing.at(x, y), ff.lineAverage(x, y));
      }
    }
}

// Nine fields of a photo moving by (3, 1) field pixels per field time: the rebuilt
// missing lines follow the true lines far better than the line average, in both sample
// types, with both kinds of candidates and with temporal ones only.
TEST(FiveFieldPlaneDeinterlace, MovingPhotoIsRebuilt) {
  const InterlacedPhoto clip("coffee.png", 160, 110, 3, 2);
  if (clip.empty()) GTEST_SKIP() << "coffee.png not available";
  const int w = clip.width(), h = clip.height();
  OwnedPlanes3<uint8_t> average(w, h);
  for (int y = 0; y + 1 < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int s = clip.field(0)->row(0, y)[x] + clip.field(0)->row(0, y + 1)[x];
      average.at(0, x, y) = static_cast<uint8_t>((s + ((s >> 1) & 1)) >> 1);
    }
  const double before = rmsDifference(clip.missingTruth(), &average.rec, 0, 32, 32, w - 64, h - 64);
  for (float bias : {0.62f, 0.95f}) {
    NineLumaFields<uint8_t> ff(w, h, &clip);
    NineLumaFields<int16_t> ff16(w, h, &clip);
    ASSERT_EQ(ff.run(2, 0, 6.0f, 0.05f, bias), 1);
    ASSERT_EQ(ff16.run(2, 0, 6.0f * 128, 0.05f, bias), 1);
    OwnedPlanes3<uint8_t> out(w, h);
    OwnedPlanes3<int16_t> out16(w, h);
    out.fill([&](int, int x, int y) { return ff.missing.at(x, y); });
    out16.fill([&](int, int x, int y) { return ff16.missing.at(x, y); });
    const double after = rmsDifference(clip.missingTruth(), &out.rec, 0, 32, 32, w - 64, h - 64);
    const double after16 = rmsDifference(clip.missingTruth(), &out16.rec, 0, 32, 32, w - 64, h - 64, 128.0);
    EXPECT_LT(after, 0.5 * before) << bias << ": " << before << " -> " << after;
    EXPECT_LT(after16, 0.5 * before) << bias << ": " << before << " -> " << after16;
  }
}

// The global motion search tries displacements of up to 4 pixels a field time (its range,
// kFiveFieldMotionRange), and the temporal candidates reach 3 pixels either side of what
// it found: a photo moving sideways by 7 pixels a field time is still rebuilt from the
// other fields, one moving by 8 is not (the fusion stays near the line average).
TEST(FiveFieldPlaneDeinterlace, SidewaysMotionIsFollowedUpToTheSearchRangeAndTheCandidatesReach) {
  struct Case {
    int ux;
    bool followed;
  };
  for (const Case c : {Case{7, true}, Case{8, false}}) {
    const InterlacedPhoto clip("coffee.png", 160, 110, c.ux, 0);
    if (clip.empty()) GTEST_SKIP() << "coffee.png not available";
    const int w = clip.width(), h = clip.height();
    NineLumaFields<uint8_t> ff(w, h, &clip);
    OwnedPlanes3<uint8_t> average(w, h), out(w, h);
    average.fill([&](int, int x, int y) { return y + 1 < h ? ff.lineAverage(x, y) : 0; });
    ASSERT_EQ(ff.run(2, 0, 6.0f, 0.05f, 0.62f), 1);
    out.fill([&](int, int x, int y) { return ff.missing.at(x, y); });
    const double before = rmsDifference(clip.missingTruth(), &average.rec, 0, 32, 32, w - 64, h - 64);
    const double after = rmsDifference(clip.missingTruth(), &out.rec, 0, 32, 32, w - 64, h - 64);
    if (c.followed)
      EXPECT_LT(after, 0.5 * before) << c.ux << ": " << before << " -> " << after;
    else
      EXPECT_GT(after, 0.9 * before) << c.ux << ": " << before << " -> " << after;
  }
}

TEST(FiveFieldPlaneDeinterlace, TemporalOnlyFusionOfFlatFieldsByHand) {
  // Flat fields: current 100, past1 130, past2 100, past4 250, next1 and next2 200,
  // next4 250; bias 1 (temporal candidates only, base gain 64), one slot. The cheapest
  // candidate is the backward trajectory of gain trunc(sqrt(1 + 1) x 64 + 0.499) = 91:
  // cost (30 + 0) x 91 / 64 = 43 (the half-velocity one costs 213, the forward ones 255).
  // Its difference rhe(mean(0, |130 - 200|)) x 91 / 64 = 49.77 -> 50 weighs
  // trunc(255 exp(-(50 / 30)^2)) = 15 against 255 x 0.1 for the line average 100:
  // (25.5 x 100 + 15 x 130) / 40.5 = 111.1 -> 111. On the fused region's two-pixel frame
  // the costs are not box means but |GL - GA| alone: there the half-velocity candidate
  // (A = past2 = 100) costs 0 and wins, and its difference rhe(mean(150, 100)) x 91 / 64
  // = 178 weighs nothing: the line average stays.
  NineLumaFields<uint8_t> ff(80, 72);
  const int level[9] = {100, 130, 100, 100, 250, 200, 200, 100, 250};  // t = 0, -1..-4, 1..4
  for (int k = 0; k < 9; ++k) ff.f[k]->fill([&](int, int) { return level[k]; });
  ASSERT_EQ(ff.run(1, 0, 30.0f, 0.1f, 1.0f), 1);
  for (int y = 0; y < 71; ++y)
    for (int x = 0; x < 80; ++x) {
      const bool boxed = x >= 34 && x < 46 && y >= 34 && y < 38;
      ASSERT_EQ(ff.missing.at(x, y), boxed ? 111 : 100) << x << "," << y;
    }
}

TEST(FiveFieldPlaneDeinterlace, TemporalBiasSetsTheGainsOfBothKinds) {
  // Bases 64 on the side with the larger share, trunc(128 x share) on the other; outer
  // directions 1.1 x the spatial base, temporal offsets sqrt(p(a)^2 + p(b)^2) x the
  // temporal base (p = 1, 1, 1.05, 1.1, 1.15, 1.2), rounded up from .501.
  struct Case {
    float bias;
    int spatial0, spatial2, temporal00, temporal20, temporal34, temporal55;
  } cases[] = {{0.0f, 64, 70, 181, 186, 204, 217},
               {0.3f, 64, 70, 126, 129, 142, 151},
               {0.62f, 79, 87, 91, 93, 102, 109},
               {1.0f, 128, 141, 91, 93, 102, 109}};
  for (const Case& c : cases) {
    const FiveFieldGains g(c.bias);
    EXPECT_EQ(g.spatial(0), c.spatial0) << c.bias;
    EXPECT_EQ(g.spatial(-2), c.spatial2) << c.bias;
    EXPECT_EQ(g.temporal(0, 0), c.temporal00) << c.bias;
    EXPECT_EQ(g.temporal(-2, 0), c.temporal20) << c.bias;
    EXPECT_EQ(g.temporal(3, -4), c.temporal34) << c.bias;
    EXPECT_EQ(g.temporal(5, 5), c.temporal55) << c.bias;
  }
  // The kernel uses them: biases with the same bases agree, a step of one in a base
  // shows.
  auto missing = [&](float bias) {
    NineLumaFields<uint8_t> ff(80, 80);
    EXPECT_EQ(ff.run(2, 0, 6.0f, 0.05f, bias), 1);
    return ff.missing.values();
  };
  const struct {
    float bias, same, other;
  } pairs[] = {{0.25f, 0.2499f, 0.2501f}, {0.75f, 0.7501f, 0.7499f}};
  for (const auto& c : pairs) {
    SCOPED_TRACE(c.bias);
    const auto at = missing(c.bias);
    EXPECT_EQ(missing(c.same), at);
    EXPECT_NE(missing(c.other), at);
  }
}

}  // namespace


namespace {

// Spatial candidates only, one kept, no line average in the fusion: each direction, on the
// stripes of its slope, rebuilds the missing lines exactly, as none of the others can.
TEST(FiveFieldPlaneDeinterlaceByHand, EachSpatialDirectionFollowsTheEdgesOfItsSlope) {
  const int w = 112, h = 80;
  for (int dx = -2; dx <= 2; ++dx) {
    const int slope = -2 * dx;
    OwnedPlane<uint8_t> field(w, h, [&](int x, int y) { return slantedStripe(x, 2 * y, slope); });
    OwnedPlane<uint8_t> own(w, h), missing(w, h);
    const PlaneImage<uint8_t>* f = &field.rec;
    ASSERT_EQ(srDeinterlace5Plane8u(f, f, f, f, f, f, f, f, f, &own.rec, &missing.rec, 1, 0, 6.0f, 0.0f, 0.0f), 1);
    int wrong = 0;
    for (int y = 32; y < h - 32; ++y)
      for (int x = 32; x < w - 32; ++x) wrong += missing.at(x, y) != slantedStripe(x, 2 * y + 1, slope);
    EXPECT_EQ(wrong, 0) << "direction " << dx;
  }
}

}  // namespace

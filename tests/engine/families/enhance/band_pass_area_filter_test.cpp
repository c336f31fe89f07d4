#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "families/enhance/morphology_filter.h"

namespace {

using Values = std::vector<float>;
constexpr int kW = 16, kH = 12;

// Background level 100 (of 255.5) with bright blobs of 1, 4 and 9 pixels raised by
// `bright`, a dark 4-pixel blob lowered by `dark`, and a 4-pixel blob raised by half of
// `bright`.
struct Scene {
  Values v = Values(kW * kH, 100.0f / 255.5f);
  static constexpr int kDot = 1 * kW + 1, kFour = 1 * kW + 5, kNine = 6 * kW + 2, kDark = 8 * kW + 12,
                       kHalf = 2 * kW + 12;
  Scene(int bright, int dark) {
    const float b = (100.0f + static_cast<float>(bright)) / 255.5f, half = (100.0f + bright / 2) / 255.5f;
    v[kDot] = b;
    for (int i : {0, 1, kW, kW + 1}) {
      v[kFour + i] = b;
      v[kDark + i] = (100.0f - static_cast<float>(dark)) / 255.5f;
      v[kHalf + i] = half;
    }
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) v[kNine + j * kW + i] = b;
  }
};

Values run(const Values& in, int low, int high, float contrast, float gain, float gamma) {
  GIMG<float> p(kW, kH);
  for (int y = 0; y < kH; ++y) std::copy_n(in.begin() + y * kW, kW, p.row(y));
  MorphologyFilter m;
  EXPECT_EQ(m.Bandpass(&p, low, high, contrast, gain, gamma), 0);
  Values out;
  for (int y = 0; y < kH; ++y) out.insert(out.end(), p.row(y), p.row(y) + kW);
  p.release();
  return out;
}

TEST(BandPassAreaFilter, EmptyBandsGiveZero) {
  const Scene s(60, 40);
  for (auto [low, high] : {std::pair{10, 10}, std::pair{12, 10}})
    EXPECT_EQ(run(s.v, low, high, 0.0f, 1.0f, 1.0f), Values(kW * kH, 0.0f)) << low << " " << high;
  const Values flat(kW * kH, 0.7f);
  EXPECT_EQ(run(flat, 2, 50, 0.5f, 3.0f, 2.0f), Values(kW * kH, 0.0f));
}

TEST(BandPassAreaFilter, KeepsStructuresBetweenTheAreas) {
  const Scene s(60, 40);
  const float up = 60.0f / 255.5f, down = -40.0f / 255.5f, halfUp = 30.0f / 255.5f;
  struct Case {
    int low, high;
    float dot, four, nine, dark;
  } cases[] = {
      {2, 6, 0, up, 0, down},         // 4-pixel structures only
      {0, 6, up, up, 0, down},        // no lower opening: everything below 6 pixels
      {1, 10, up, up, up, down},      // a lower area of 1 opens nothing
      {5, 10, 0, 0, up, 0},           // the 9-pixel blob only
      {2, 4, 0, 0, 0, 0},             // areas of 2 and 3: nothing of that size
      {0, 2, up, 0, 0, 0},            // single pixels
  };
  for (const Case& c : cases) {
    const Values out = run(s.v, c.low, c.high, 0.005f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(out[Scene::kDot], c.dot) << c.low << "-" << c.high;
    EXPECT_FLOAT_EQ(out[Scene::kFour], c.four) << c.low << "-" << c.high;
    EXPECT_FLOAT_EQ(out[Scene::kNine + kW + 1], c.nine) << c.low << "-" << c.high;
    EXPECT_FLOAT_EQ(out[Scene::kDark], c.dark) << c.low << "-" << c.high;
    EXPECT_FLOAT_EQ(out[Scene::kHalf], c.four == 0 ? 0.0f : halfUp) << c.low << "-" << c.high;
    EXPECT_EQ(out[0], 0.0f);
  }
  // The gain scales the band.
  EXPECT_FLOAT_EQ(run(s.v, 2, 6, 0.0f, 2.5f, 1.0f)[Scene::kFour], 2.5f * 60.0f / 255.5f);
}

TEST(BandPassAreaFilter, ContrastFloorsAndAmplifies) {
  const Scene s(100, 40);
  // c = 0.5: floor 64, gain 31 / 16: (100 - 64) x 31 / 16 = 69.75 -> 70; the dark band
  // of 40 falls under the floor.
  Values out = run(s.v, 2, 6, 0.5f, 1.0f, 1.0f);
  EXPECT_FLOAT_EQ(out[Scene::kFour], 70.0f / 255.5f);
  EXPECT_FLOAT_EQ(out[Scene::kDark], 0.0f);
  // c = 0.9: floor 115, gain 159 / 16: (120 - 115) x 159 / 16 = 49.69 -> 50.
  EXPECT_FLOAT_EQ(run(Scene(120, 40).v, 2, 6, 0.9f, 1.0f, 1.0f)[Scene::kFour], 50.0f / 255.5f);
  // c = 1 (and above): floor 128, gain 255 / 16, saturating at 127 above the centre.
  const Scene strong(200, 100);
  for (float c : {1.0f, 3.0f}) {
    out = run(strong.v, 2, 6, c, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(out[Scene::kFour], 127.0f / 255.5f);
    EXPECT_FLOAT_EQ(out[Scene::kDark], 0.0f);
  }
  for (float v : out) {
    EXPECT_GE(v, -128.0f / 255.5f);
    EXPECT_LE(v, 127.0f / 255.5f);
  }
}

TEST(BandPassAreaFilter, PowerCurveReshapesMagnitudesKeepingSigns) {
  const Scene s(100, 100);
  const Values plain = run(s.v, 2, 6, 0.0f, 1.0f, 1.0f);
  EXPECT_EQ(run(s.v, 2, 6, 0.0f, 1.0f, 1.00005f), plain);
  EXPECT_EQ(run(s.v, 2, 6, 0.0f, 1.0f, -1.0f), plain);
  const Values curved = run(s.v, 2, 6, 0.0f, 1.0f, 2.0f);
  const float m = plain[Scene::kFour];  // the largest magnitude
  EXPECT_FLOAT_EQ(plain[Scene::kHalf], m / 2);
  EXPECT_FLOAT_EQ(curved[Scene::kFour], m);           // the top point stays
  EXPECT_NEAR(curved[Scene::kHalf], m / 4, 1e-6f);    // M/2 -> M/4
  EXPECT_NEAR(curved[Scene::kDark], -m, 1e-6f);       // a dark band of the same size
  EXPECT_EQ(curved[0], 0.0f);
  // Magnitudes above 1 stay; the curve spans 0 .. 1 and reproduces the square exactly.
  const Values loud = run(s.v, 2, 6, 0.0f, 5.0f, 1.0f), loudCurved = run(s.v, 2, 6, 0.0f, 5.0f, 2.0f);
  ASSERT_GT(loud[Scene::kFour], 1.0f);
  EXPECT_EQ(loudCurved[Scene::kFour], loud[Scene::kFour]);
  EXPECT_NEAR(loudCurved[Scene::kHalf], loud[Scene::kHalf] * loud[Scene::kHalf], 1e-5f);
}

}  // namespace

/*
 * Runs smoothWaveletEdgePlane on one channel of an interleaved test image and checks which stage
 * touched which pixel. Each test builds a noisy step edge, keeps a copy, and chooses the stages
 * through the arguments of run: smoothing threshold, median size, and the thresholds and gains of
 * the passes. Expected values come from the copy, either directly or through a median worked out
 * in the test.
 */
#include "families/susan/smooth_wavelet_edge_plane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// A noisy step edge in channel 1 of 3 interleaved channels (channels 0 and 2 are guards).
template <class S>
struct Image {
  int w, h;
  std::vector<S> px;
  Image(int w_, int h_, int hi) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_ * 3) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Noise lies in -20..20 and is scaled with hi below. For hi = 65535 the halves sit at
        // 16383 and 49151 with noise up to 5140, so the whole right half exceeds 32767; for hi =
        // 32767 no sample goes above 27144.
        const int noise = ((x * 131 + y * 71 + x * y * 17) % 41) - 20;
        const int base = x < w / 2 ? hi / 4 : (3 * hi) / 4;
        at(x, y) = static_cast<S>(std::clamp(base + noise * hi / 255, 0, hi));
        px[3 * (static_cast<size_t>(y) * w + x)] = 7;
        px[3 * (static_cast<size_t>(y) * w + x) + 2] = 9;
      }
  }
  S& at(int x, int y) { return px[3 * (static_cast<size_t>(y) * w + x) + 1]; }
  S at(int x, int y) const { return px[3 * (static_cast<size_t>(y) * w + x) + 1]; }
  // Hands over the address of the first channel 1 sample with a pixel step of 3 and a row step of
  // 3 * w, both counted in samples, so the guards on either side must survive.
  int run(float thr, float sigma, float keep, int median, const float et[3], const float eg[3]) {
    return smoothWaveletEdgePlane(sizeof(S) == 2, &at(0, 0), 3, 3 * w, w, h, thr, sigma, 0.5f, keep, median, et,
                                  eg);
  }
  bool guardsIntact() const {
    for (size_t i = 0; i < px.size(); i += 3)
      if (px[i] != 7 || px[i + 2] != 9) return false;
    return true;
  }
};

// Values right at the gates. The tests that pass them expect no wavelet pass to act, so equality
// must not open a gate.
const float kOffT[3] = {0.1f, 0.1f, 0.01f};
const float kOffG[3] = {1.01f, 1.01f, 1.01f};
const float kOnT[3] = {4.0f, 3.0f, 2.0f};
const float kOnG[3] = {2.0f, 2.0f, 1.5f};

TEST(SmoothWaveletEdgePlane, KeepingTheInputReturnsItWithinTheFifteenBitRange) {
  Image<uint8_t> a(40, 32, 255);
  const auto before = a.px;
  ASSERT_EQ(a.run(5.0f, 1.0f, 1.0f, 2, kOnT, kOnG), 1);
  EXPECT_EQ(a.px, before);

  Image<uint16_t> b(40, 32, 65535);  // samples up to 65535
  const Image<uint16_t> orig = b;
  ASSERT_EQ(b.run(5.0f, 1.0f, 1.0f, 2, kOnT, kOnG), 1);
  // Makes sure that the image really goes above the limit; otherwise the comparison would pass
  // without testing it.
  bool lowered = false;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 40; ++x) {
      ASSERT_EQ(b.at(x, y), std::min<int>(orig.at(x, y), 32767));
      lowered |= orig.at(x, y) > 32767;
    }
  EXPECT_TRUE(lowered);
  EXPECT_TRUE(b.guardsIntact());
}

TEST(SmoothWaveletEdgePlane, WithoutFiltersOnlyTheLimitAndBlendAct) {
  Image<uint16_t> b(40, 32, 65535);
  const Image<uint16_t> orig = b;
  ASSERT_EQ(b.run(0.2f, 1.0f, 0.0f, 0, kOffT, kOffG), 1);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(b.at(x, y), std::min<int>(orig.at(x, y), 32767));

  Image<uint8_t> a(40, 32, 255);
  const auto before = a.px;
  ASSERT_EQ(a.run(0.2f, 1.0f, 0.25f, 0, kOffT, kOffG), 1);  // 0.25 s + 0.75 (128 s) / 128
  EXPECT_EQ(a.px, before);
}

TEST(SmoothWaveletEdgePlane, LargeMedianMaskActsAsSevenBySeven) {
  Image<uint8_t> a(30, 30, 255);
  const Image<uint8_t> orig = a;
  ASSERT_EQ(a.run(0.0f, 1.0f, 0.0f, 9, kOffT, kOffG), 1);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      int want = orig.at(x, y);
      if (x >= 3 && y >= 3 && x < 27 && y < 27) {
        std::vector<int> v;
        for (int dy = -3; dy <= 3; ++dy)
          for (int dx = -3; dx <= 3; ++dx) v.push_back(orig.at(x + dx, y + dy));
        // Index 24 is the middle of the 49 sorted neighbours. A border of 3 pixels, where the 7 x
        // 7 mask does not fit, keeps its input.
        std::nth_element(v.begin(), v.begin() + 24, v.end());
        want = v[24];
      }
      ASSERT_EQ(a.at(x, y), want) << x << "," << y;
    }
}

TEST(SmoothWaveletEdgePlane, SmoothingKeepsTheRingAndMediansTheBand) {
  Image<uint16_t> b(32, 28, 32767);
  const Image<uint16_t> orig = b;
  ASSERT_EQ(b.run(20.0f, 1.5f, 0.0f, 0, kOffT, kOffG), 1);
  auto median3 = [&](int x, int y) {
    std::vector<int> v;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) v.push_back(orig.at(x + dx, y + dy));
    std::nth_element(v.begin(), v.begin() + 4, v.end());
    return v[4];
  };
  // The inner area is 20 x 16 = 320 pixels. More than 100 of them must differ from the plain
  // median, which shows that the smoothing ran there.
  int innerNotMedian = 0;
  for (int y = 0; y < 28; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool ring = x == 0 || y == 0 || x == 31 || y == 27;
      const bool band = x < 6 || y < 6 || x >= 26 || y >= 22;
      if (ring)
        ASSERT_EQ(b.at(x, y), orig.at(x, y));
      else if (band)
        ASSERT_EQ(b.at(x, y), median3(x, y)) << x << "," << y;
      else
        innerNotMedian += b.at(x, y) != median3(x, y);
    }
  EXPECT_GT(innerNotMedian, 100);
}

TEST(SmoothWaveletEdgePlane, PassGatesAndSmallImages) {
  struct Case {
    float t[3], g[3];
    bool changes;
  };
  const Case cases[] = {
      {{0.05f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, false},  // pass 0 needs a threshold above 0.1
      {{0.0f, 0.05f, 0.0f}, {1.0f, 1.0f, 1.0f}, false},  // so does pass 1
      {{0.0f, 0.0f, 0.05f}, {1.0f, 1.0f, 1.0f}, true},   // pass 2 runs above 0.01
      {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.5f}, true},    // or with a gain above 1.01
      {{4.0f, 0.0f, 0.0f}, {2.0f, 1.0f, 1.0f}, true},
      {{0.0f, 3.0f, 0.0f}, {1.0f, 2.0f, 1.0f}, true},
  };
  for (const Case& k : cases) {
    Image<uint16_t> b(48, 40, 32767);
    const auto before = b.px;
    // Smoothing threshold, median and input share are all 0, so a changed sample can only come
    // from a wavelet pass.
    ASSERT_EQ(b.run(0.0f, 1.0f, 0.0f, 0, k.t, k.g), 1);
    EXPECT_EQ(b.px != before, k.changes) << k.t[0] << " " << k.t[1] << " " << k.t[2] << " / " << k.g[2];
  }
  Image<uint16_t> small(16, 40, 32767);
  const auto before = small.px;
  // These settings open every gate, yet a 16-pixel-wide image comes back unchanged and the call
  // still reports 1.
  ASSERT_EQ(small.run(0.0f, 1.0f, 0.0f, 0, kOnT, kOnG), 1);
  EXPECT_EQ(small.px, before);
}

}  // namespace

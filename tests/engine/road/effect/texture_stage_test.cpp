// The texture stage: the high-pass of the removed texture, and the boost curve, amount
// and clamping with which it is added back.
#include "road/effect/texture_stage.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/gauss_kernel.h"
#include "foundation/sep_filter.h"

namespace {

struct Image16 {
  int width, height;
  std::vector<uint16_t> samples;
  Image16(int w, int h) : width(w), height(h), samples(static_cast<std::size_t>(w) * h * 3) {}
  Rgb16Image view() { return {reinterpret_cast<uint8_t*>(samples.data()), width * 6, width, height}; }
  uint16_t& at(int x, int y, int c) { return samples[(static_cast<std::size_t>(y) * width + x) * 3 + c]; }
};

TEST(TextureStage, HighPassIsTheSourceMinusResultMinusItsBlur) {
  // Against the separable filter over whole planes, for a one-band and a many-band size,
  // a height whose last band is one row (its blur reaches back into the band above and
  // over the bottom edge) and one below the blur's reach, 8- and 16-bit sources (16-bit
  // rows at even and at odd addresses), samples above 32767 included.
  for (const auto& size : {std::make_pair(37, 23), std::make_pair(300, 220), std::make_pair(61, 81), std::make_pair(29, 3)})
    for (const int kind : {0, 1, 2})  // 16-bit, 8-bit, 16-bit one byte off its alignment
      for (const float sigma : {0.5f, 2.0f, 3.3f}) {
        const bool eightBit = kind == 1;
        const int w = size.first, h = size.second;
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> any(0, 40000), byte(0, 255);
        Image16 b(w, h), a(w, h);
        std::vector<uint8_t> src8(static_cast<std::size_t>(w) * h * 3);
        Image16 src16(w, h);
        for (std::size_t i = 0; i < b.samples.size(); ++i) {
          b.samples[i] = static_cast<uint16_t>(any(rng));
          src16.samples[i] = static_cast<uint16_t>(any(rng));
          src8[i] = static_cast<uint8_t>(byte(rng));
        }
        std::vector<uint8_t> shifted(src16.samples.size() * 2 + 1);
        std::memcpy(shifted.data() + 1, src16.samples.data(), src16.samples.size() * 2);
        const HostRgb source = eightBit    ? HostRgb{src8.data(), w * 3, true}
                               : kind == 2 ? HostRgb{shifted.data() + 1, w * 6, false}
                                           : HostRgb{reinterpret_cast<const uint8_t*>(src16.samples.data()), w * 6, false};
        const Image16 bBefore = b;
        const int magnitude = highPassTexture(source, a.view(), b.view(), sigma);
        EXPECT_EQ(b.samples, bBefore.samples);  // b is only read

        // The steps one by one: difference, then plane by plane minus its blur.
        const float s = std::max(0.75f, sigma);
        const int length = 2 * static_cast<int>(2.0f + s) + 1;
        std::vector<int16_t> kernel(length);
        const int divisor = computeGaussFilter(kernel.data(), length, 2048, s);
        int expectedMagnitude = 0;
        for (int c = 0; c < 3; ++c) {
          std::vector<int16_t> p1(static_cast<std::size_t>(w) * h), p2(p1.size());
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3 + c;
              const int sv = eightBit ? src8[i] * 128 : std::min<int>(src16.samples[i], 32767);
              p1[static_cast<std::size_t>(y) * w + x] = static_cast<int16_t>(sv - std::min<int>(b.samples[i], 32767));
            }
          ASSERT_EQ(sepFilter16s(p1.data(), w * 2, p2.data(), w * 2, {w, h}, kernel.data(), length, kernel.data(),
                                 length, 2, 0, divisor),
                    0);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              const std::size_t i = static_cast<std::size_t>(y) * w + x;
              const int v = std::clamp(p1[i] - p2[i], -32768, 32767);
              ASSERT_EQ(static_cast<int16_t>(a.at(x, y, c)), v) << x << "," << y << "," << c;
              expectedMagnitude = std::max(expectedMagnitude, std::abs(v));
            }
        }
        EXPECT_EQ(magnitude, expectedMagnitude);
      }
}

TEST(TextureStage, BoostCurveAmountAndClamping) {
  // M = 800, invBoost 0.5: knots X = 100 k, Y = (int)(800 sqrt(k / 8)); amount 0.5
  // (factor 512 / 1024, ties to even). Outside -M .. M - 1 the curve leaves samples alone.
  struct Case {
    int texture, result, invBoostTimes100, amountTimes100, expected;
  } cases[] = {
      {50, 1000, 50, 50, 1000 + 70},      // 0 + 50 x 282 / 100 = 141, x 0.5 = 70.5 -> 70
      {-50, 1000, 50, 50, 1000 - 70},     // symmetric
      {150, 1000, 50, 50, 1000 + 170},    // 282 + 50 x (400 - 282) / 100 = 341 -> 170.5 -> 170
      {800, 1000, 50, 50, 1000 + 400},    // M itself is outside the curve: 800 x 0.5
      {-800, 1000, 50, 50, 1000 - 400},   // -M is the first knot: Y = -800
      {50, 1000, 100, 50, 1000 + 25},     // no curve within 0.99 .. 1.01
      {0, 32768, 50, 50, 32768},          // full scale stays full scale
      {700, 32500, 50, 100, 32768},       // sums are clamped to full scale
      {-700, 300, 50, 100, 0},            // and to 0
      {50, 70000, 100, 50, 32768},        // results above full scale count as full scale
  };
  for (const Case& k : cases) {
    Image16 a(3, 1), b(3, 1);
    a.at(0, 0, 0) = static_cast<uint16_t>(static_cast<int16_t>(k.texture));
    a.at(1, 0, 0) = static_cast<uint16_t>(static_cast<int16_t>(800));  // M
    b.at(0, 0, 0) = static_cast<uint16_t>(std::min(k.result, 65535));
    addTexture(a.view(), b.view(), 800, k.amountTimes100 / 100.0f, k.invBoostTimes100 / 100.0f);
    EXPECT_EQ(b.at(0, 0, 0), k.expected) << "texture " << k.texture << ", result " << k.result;
  }
}

}  // namespace

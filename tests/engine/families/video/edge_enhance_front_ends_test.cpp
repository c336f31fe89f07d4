/*
 * Sends small interleaved frames of several sample types through the enhEdgeFrame entry points,
 * which work in place, and checks the samples that come back. Expected values are the input itself
 * under neutral settings, the same arithmetic repeated in the test, or enhEdgeYUVPlanes run on
 * separately built planes. Settings holds the default arguments once, so a test changes just the
 * fields it is about. The last test makes allocations fail and requires the frame to keep its old
 * bytes.
 */
#include "families/video/edge_enhance_front_ends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "allocation_countdown.h"
#include "families/filters/edge_enhance_yuv.h"
#include "plane_records.h"

namespace {

// The twelve settings in their order; neutral values switch every step off.
struct Settings {
  // EachSettingReachesItsField rebuilds this neutral point by hand in an EnhEdgeYUVSettings, so a
  // default changed here needs the matching change there. The 0.4 blurs count as neutral although
  // they are not zero.
  int shiftX = 0, shiftY = 0;
  double baseGain = 1.0, gainEpsilon = 0.01, blurX = 0.0, blurY = 0.0, edgeGain = 1.0;
  double chromaBlurX = 0.4, chromaBlurY = 0.4, guideX = 0.4, guideY = 0.4, matchLimit = 0.0;
};

int run8u(std::vector<uint8_t>& f, int bpp, int w, int h, const Settings& s) {
  return enhEdgeFrame8u(f.data(), bpp, bpp * w, w, h, s.shiftX, s.shiftY, s.baseGain, s.gainEpsilon, s.blurX, s.blurY,
                        s.edgeGain, s.chromaBlurX, s.chromaBlurY, s.guideX, s.guideY, s.matchLimit);
}

// The sum stays between 38 and 224 (128 - 90 + 0 up to 128 + 90 + 6) for coordinates from 0 up, so
// the cast cannot wrap. Tests call it again to recover an input sample after the frame was
// overwritten.
uint8_t texture(int x, int y, int c) {
  return static_cast<uint8_t>(128 + 90 * std::sin(0.45 * x + 0.3 * c) * std::cos(0.31 * y - 0.2 * c) +
                              ((x * 5 + y * 3 + c) % 7));
}

TEST(EnhEdgeFrame8u, NeutralSettingsKeepEveryValue) {
  // The trip through plane values (x 1 / 255.1, back x 255.1) is off by a rounding error
  // either way; results are rounded, so no byte comes back one lower.
  for (int bpp : {3, 4}) {
    // 256 pixels let channels 0 to 2 each run through every byte value once: channel 1 starts at
    // 85 and wraps to 0 at i = 171. A fourth channel holds a constant 77.
    std::vector<uint8_t> f(static_cast<std::size_t>(bpp) * 256);
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < bpp; ++c)
        f[static_cast<std::size_t>(bpp * i + c)] = static_cast<uint8_t>(c == 3 ? 77 : (i + 85 * c) % 256);
    const std::vector<uint8_t> before = f;
    EXPECT_EQ(run8u(f, bpp, 16, 16, Settings{}), 1);
    EXPECT_EQ(f, before) << "bpp " << bpp;
  }
}

TEST(EnhEdgeFrame8u, EachSettingReachesItsField) {
  // A case makes the same change twice, in the front end's arguments and in the filter's own
  // structure; an argument that landed in the wrong field would make the two results differ. The
  // lambdas capture nothing, so they convert to plain function pointers.
  struct Case {
    const char* name;
    void (*front)(Settings&);
    void (*direct)(EnhEdgeYUVSettings&);
  } cases[] = {
      {"shiftX", [](Settings& s) { s.shiftX = 2; }, [](EnhEdgeYUVSettings& s) { s.chromaShiftX = 2; }},
      {"shiftY", [](Settings& s) { s.shiftY = -3; }, [](EnhEdgeYUVSettings& s) { s.chromaShiftY = -3; }},
      {"baseGain",
       [](Settings& s) {
         s.baseGain = 2.5;
         s.blurY = 1.1;
       },
       [](EnhEdgeYUVSettings& s) {
         s.filter.baseGain = 2.5f;
         s.filter.sigmaY = 1.1f;
       }},
      {"edgeGain+epsilon",
       [](Settings& s) {
         s.edgeGain = 3.0;
         s.gainEpsilon = 0.3;
         s.blurY = 1.1;
       },
       [](EnhEdgeYUVSettings& s) {
         s.filter.edgeGain = 3.0f;
         s.filter.epsilon = 0.3f;
         s.filter.sigmaY = 1.1f;
       }},
      // The blurs without the detail, so that they show.
      {"blurX",
       [](Settings& s) {
         // At base gain 1 the detail added back would cancel the blur; gain 0 leaves the blurred
         // values.
         s.blurX = 1.3;
         s.baseGain = 0.0;
       },
       [](EnhEdgeYUVSettings& s) {
         s.filter.sigmaX = 1.3f;
         s.filter.baseGain = 0.0f;
       }},
      {"blurY",
       [](Settings& s) {
         s.blurY = 0.9;
         s.baseGain = 0.0;
       },
       [](EnhEdgeYUVSettings& s) {
         s.filter.sigmaY = 0.9f;
         s.filter.baseGain = 0.0f;
       }},
      {"chromaBlurX", [](Settings& s) { s.chromaBlurX = 1.2; }, [](EnhEdgeYUVSettings& s) { s.chromaBlurX = 1.2f; }},
      {"chromaBlurY", [](Settings& s) { s.chromaBlurY = 0.8; }, [](EnhEdgeYUVSettings& s) { s.chromaBlurY = 0.8f; }},
      {"guide",
       [](Settings& s) {
         s.guideX = 2.1;
         s.guideY = 1.0;
         s.matchLimit = 0.01;
       },
       [](EnhEdgeYUVSettings& s) {
         s.guide = {2.1f, 1.0f, 0.01f};
       }},
  };
  const int w = 23, h = 17;
  for (const Case& c : cases) {
    std::vector<uint8_t> f(static_cast<std::size_t>(4) * w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 4; ++k) f[static_cast<std::size_t>(4 * (y * w + x) + k)] = texture(x, y, k);
    // The same planes filtered directly.
    OwnedPlane<float> p0(w, h), p1(w, h), p2(w, h);
    OwnedPlane<float>* planes[3] = {&p0, &p1, &p2};
    for (int k = 0; k < 3; ++k)
      planes[k]->fill(
          [&](int x, int y) { return static_cast<float>(texture(x, y, k)) * static_cast<float>(1.0 / 255.1); });
    // The blurs and the edge gain from the constructor are overwritten to match the defaults of
    // Settings. Whatever is not reset here, such as the base gain, has to come out of the
    // constructor neutral already.
    EnhEdgeYUVSettings direct(1.5f, 1.5f, 0.01f, 1.0, 1.0);
    direct.filter.sigmaX = direct.filter.sigmaY = 0.0f;
    direct.filter.edgeGain = 1.0f;
    direct.chromaBlurX = direct.chromaBlurY = 0.4f;
    direct.guide = {0.4f, 0.4f, 0.0f};
    c.direct(direct);
    enhEdgeYUVPlanes(&direct, &p0.rec, &p1.rec, &p2.rec);

    Settings s;
    c.front(s);
    run8u(f, 4, w, h, s);
    int changed = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) {
          // Repeats the way back to bytes: scale, clamp, and round to nearest, with ties to even
          // in the default rounding mode. A v of 99.6 gives 100, -3.2 gives 0 and 260 gives 255.
          const float v = planes[k]->at(x, y) * 255.1f;
          const uint8_t want = v < 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(std::nearbyint(v));
          const uint8_t got = f[static_cast<std::size_t>(4 * (y * w + x) + k)];
          ASSERT_EQ(got, want) << c.name << " at " << x << "," << y << " plane " << k;
          changed += std::abs(got - texture(x, y, k)) > 1;
        }
    // Catches a case that would pass because the setting did nothing on either side.
    EXPECT_GT(changed, 10) << c.name;
  }
}

TEST(EnhEdgeFrame16u, ConversionKeepsSamplesAndNeverWritesTheLowest) {
  // Four pixels of three samples, so a row is 2 * 3 * 2 = 12 bytes. Just the first sample may
  // change, from -32768 to -32767.
  std::vector<int16_t> f = {-32768, 0, 1, 32767, -32767, 12345, -4000, 77, 32766, 5, -1, 2};
  const std::vector<int16_t> want = {-32767, 0, 1, 32767, -32767, 12345, -4000, 77, 32766, 5, -1, 2};
  const Settings s;
  EXPECT_EQ(enhEdgeFrame16u(f.data(), 12, 2, 2, s.shiftX, s.shiftY, s.baseGain, s.gainEpsilon, s.blurX, s.blurY,
                            s.edgeGain, s.chromaBlurX, s.chromaBlurY, s.guideX, s.guideY, s.matchLimit),
            1);
  EXPECT_EQ(f, want);
}

TEST(EnhEdgeFrame64s, WritesWhateverTheFilterGivesWithoutClamping) {
  std::vector<int64_t> f = {-5 * 65536, 3, 1000000000000LL, 70000, -123456789, 1, 65536 * 40000LL, 0, -7, 2, 4, 8};
  std::vector<int64_t> want;
  // A float has 24 significant bits, so large samples come back rounded: -123456789 becomes
  // -123456792, the nearest multiple of 8. The scaling by 65536 is exact both ways.
  for (int64_t v : f) want.push_back(static_cast<int64_t>(static_cast<float>(v) * (1.0f / 65536) * 65536.0f));
  const Settings s;
  EXPECT_EQ(enhEdgeFrame64s(f.data(), 48, 2, 2, s.shiftX, s.shiftY, s.baseGain, s.gainEpsilon, s.blurX, s.blurY,
                            s.edgeGain, s.chromaBlurX, s.chromaBlurY, s.guideX, s.guideY, s.matchLimit),
            1);
  EXPECT_EQ(f, want);
  EXPECT_EQ(f[0], -5 * 65536);

  // An unsharp mask on a step overshoots past the inputs on both sides, unclamped; the
  // margins keep the border columns from seeing anything but the replicated edge.
  const int w = 16, h = 9;
  std::vector<int64_t> step(static_cast<std::size_t>(3) * w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) step[static_cast<std::size_t>(3 * (y * w + x) + c)] = x < 8 ? 0 : 100 * 65536;
  // Blurs along x only, with base gain 4 to exaggerate the step. A row is 3 * 8 * w = 24 * w
  // bytes.
  enhEdgeFrame64s(step.data(), 24 * w, w, h, 0, 0, 4.0, 0.01, 1.5, 0.0, 0.0, 0.4, 0.4, 0.4, 0.4, 0.0);
  int64_t lo = 0, hi = 0;
  for (int64_t v : step) lo = std::min(lo, v), hi = std::max(hi, v);
  EXPECT_LT(lo, 0);
  EXPECT_GT(hi, 100 * 65536);
  EXPECT_EQ(step[0], 0);  // far from the step: unchanged up to the blur taps' rounding
  EXPECT_NEAR(static_cast<double>(step[3 * (w - 1)]), 100 * 65536, 16);
}

TEST(EnhEdgeFrameRGB, ColourRoundTripAndTheTopValue) {
  // The stride is passed in samples here, while the other entry points take the row length in
  // bytes.
  const int w = 5, h = 3, stride = 3 * w + 4;  // samples a row, 4 of them padding
  for (int sixteen : {0, 1}) {
    const int top = sixteen ? 32768 : 255;
    std::vector<uint16_t> f16(static_cast<std::size_t>(stride) * h, 999);
    std::vector<uint8_t> f8(static_cast<std::size_t>(stride) * h, 99);
    auto sample = [&](int x, int y, int c) { return y * stride + 3 * x + c; };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          // Column 0 holds the top value in each channel; elsewhere the pattern gives k * top / 11
          // with k from 0 to 10. With top 255, x = 1, y = 0, c = 0 gives 3 * 255 / 11 = 69.
          const int v = x == 0 ? top : (top * ((x * 3 + y * 5 + c * 7) % 11)) / 11;
          f16[static_cast<std::size_t>(sample(x, y, c))] = static_cast<uint16_t>(v);
          // Both buffers are filled in either pass; the min keeps 16-bit values from wrapping in
          // the byte buffer, which that pass does not use.
          f8[static_cast<std::size_t>(sample(x, y, c))] = static_cast<uint8_t>(std::min(v, 255));
        }
    const std::vector<uint16_t> in16 = f16;
    const std::vector<uint8_t> in8 = f8;
    const Settings s;
    void* frame = sixteen ? static_cast<void*>(f16.data()) : static_cast<void*>(f8.data());
    EXPECT_EQ(enhEdgeFrameRGB(sixteen, frame, stride, w, h, s.shiftX, s.shiftY, s.baseGain, s.gainEpsilon, s.blurX,
                              s.blurY, s.edgeGain, s.chromaBlurX, s.chromaBlurY, s.guideX, s.guideY, s.matchLimit),
              1);
    for (int i = 0; i < stride * h; ++i) {
      const int got = sixteen ? f16[static_cast<std::size_t>(i)] : f8[static_cast<std::size_t>(i)];
      const int was = sixteen ? in16[static_cast<std::size_t>(i)] : in8[static_cast<std::size_t>(i)];
      if (i % stride >= 3 * w) {
        EXPECT_EQ(got, was) << "padding " << i;  // beyond the row's pixels
        continue;
      }
      // At 16 bits column 0 goes in as 32768, but 32767 is the highest value that may come out.
      EXPECT_LE(got, sixteen ? 32767 : 255);
      EXPECT_NEAR(got, std::min(was, sixteen ? 32767 : 255), sixteen ? 12 : 2) << sixteen << " sample " << i;
    }
  }
}

TEST(EnhEdgeFrame8u, FailedAllocationsLeaveTheFrameAlone) {
  const int w = 21, h = 13;
  std::vector<uint8_t> original(static_cast<std::size_t>(3) * w * h), f;
  for (std::size_t i = 0; i < original.size(); ++i)
    original[i] = texture(static_cast<int>(i % 61), static_cast<int>(i / 61), 0);
  Settings s;
  s.shiftX = 1;
  s.blurX = 1.2;
  s.edgeGain = 2.0;
  s.chromaBlurX = 0.9;
  s.guideX = s.guideY = 1.5;
  // The first callback has to restore f, which starts empty and may hold filtered samples from an
  // earlier run.
  const int failures = allocationFailuresLeaveDataAlone([&] { f = original; }, [&] { run8u(f, 3, w, h, s); },
                                                        [&] { return f == original; });
  EXPECT_GT(failures, 5);
}

}  // namespace

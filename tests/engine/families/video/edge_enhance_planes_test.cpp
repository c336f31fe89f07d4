/*
 * Exercises enhEdgePlane, which filters one channel of an interleaved image in place, and
 * enhEdgeFrameAYUV, which takes four channels with luma in channel 1 and chroma in channels 2 and
 * 3. Image builds each picture from a formula, and run and ayuv fill in the arguments that the
 * tests share. The checks cover exact round trips, clamping, untouched channels, borders, refused
 * arguments and failed allocations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "allocation_countdown.h"
#include "families/video/edge_enhance_front_ends.h"

namespace {

// The wave spans 0.15 to 0.85 of top and the pattern adds 0 to 4, so top 255 gives values from 38
// to 220, which fit a byte without wrapping.
int textured(int x, int y, int top) {
  return static_cast<int>(top * (0.5 + 0.35 * std::sin(0.5 * x + 0.2 * y) * std::cos(0.33 * y)) + (x * 7 + y) % 5);
}

// An image of width x height pixels of `channels` samples of T, channel k filled by f.
template <class T>
struct Image {
  int w, h, channels;
  std::vector<T> px;
  // f is a plain function pointer, so a lambda passed here must capture nothing. Results outside
  // the range of T wrap in the cast, so the formulas have to stay within it.
  Image(int w_, int h_, int ch, int (*f)(int, int, int)) : w(w_), h(h_), channels(ch), px(std::size_t(w_) * h_ * ch) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < channels; ++k) at(x, y, k) = static_cast<T>(f(x, y, k));
  }
  T& at(int x, int y, int k) { return px[(std::size_t(y) * w + x) * channels + k]; }
  int rowBytes() const { return static_cast<int>(sizeof(T)) * w * channels; }
};

// Depth 0 stands for 8-bit samples and depth 1 for 16-bit ones, and sigma serves both axes. The
// pointer selects the channel to filter, so it need not be the start of the buffer.
int run(int depth, void* first, int channels, int rowBytes, int w, int h, double baseGain, double sigma,
        double edgeGain = 0.0) {
  return enhEdgePlane(depth, first, channels, rowBytes, w, h, baseGain, 0.01, sigma, sigma, edgeGain);
}

TEST(EnhEdgePlane, SamplesThatTheFilterKeepsComeBackExactly) {
  // Base gain 1 without edge gain gives the input back whatever the blur.
  Image<uint8_t> img8(16, 16, 1, [](int x, int y, int) { return (y * 16 + x) % 256; });
  const auto before8 = img8.px;
  EXPECT_EQ(run(0, img8.px.data(), 1, img8.rowBytes(), 16, 16, 1.0, 1.2), 1);
  EXPECT_EQ(img8.px, before8);
  Image<uint16_t> img16(16, 16, 1, [](int x, int y, int) { return (y * 16 + x) * 129; });
  // The formula gives 255 * 129 = 32895 here, above the top value 32768, and clamping would change
  // it. The sample before it is 254 * 129 = 32766 and fits.
  img16.at(15, 15, 0) = 32768;
  const auto before16 = img16.px;
  EXPECT_EQ(run(1, img16.px.data(), 1, img16.rowBytes(), 16, 16, 1.0, 1.2), 1);
  EXPECT_EQ(img16.px, before16);
}

TEST(EnhEdgePlane, FilterAlwaysRunsAndSixteenBitResultsAreClamped) {
  // Gains that enhEdgeYUVPlanes would skip still act here (baseGain 0.5: half the detail).
  Image<uint8_t> img(20, 12, 1, [](int x, int y, int) { return textured(x, y, 255); });
  const auto before = img.px;
  run(0, img.px.data(), 1, img.rowBytes(), 20, 12, 0.5, 0.45);
  EXPECT_NE(img.px, before);

  // A strong unsharp mask on a step from 0 to 32768 overshoots both ways.
  Image<uint16_t> step(20, 12, 1, [](int x, int, int) { return x < 10 ? 0 : 32768; });
  run(1, step.px.data(), 1, step.rowBytes(), 20, 12, 5.0, 1.5);
  // The input already holds 0 and 32768, so these extremes show that nothing went past them. The
  // two samples beside the step then show that the overshoot was clamped and did not wrap around.
  EXPECT_EQ(*std::max_element(step.px.begin(), step.px.end()), 32768);
  EXPECT_EQ(*std::min_element(step.px.begin(), step.px.end()), 0);
  EXPECT_EQ(step.at(9, 5, 0), 0);  // undershoot written as 0
  EXPECT_EQ(step.at(10, 5, 0), 32768);
}

TEST(EnhEdgePlane, OnlyTheAddressedChannelChanges) {
  for (int channels : {3, 4})
    for (int k = 0; k < channels; ++k) {
      Image<uint8_t> img(18, 14, channels, [](int x, int y, int c) { return textured(x + 3 * c, y, 250); });
      const Image<uint8_t> before = img;
      // Adding k starts at channel k of the first pixel; the channel count is the distance to the
      // next sample of the same channel.
      EXPECT_EQ(run(0, img.px.data() + k, channels, img.rowBytes(), 18, 14, 3.0, 1.0), 1);
      int changed = 0;
      for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 18; ++x)
          for (int c = 0; c < channels; ++c) {
            const uint8_t b = before.px[(std::size_t(y) * 18 + x) * channels + c];
            if (c != k)
              ASSERT_EQ(img.at(x, y, c), b) << channels << " channels, channel " << c;
            else
              changed += img.at(x, y, c) != b;
          }
      EXPECT_GT(changed, 50);
    }
}

TEST(EnhEdgePlane, BorderSeesOnlyReplicatedEdgePixels) {
  // The same 12 x 10 picture alone and inside a larger buffer with other content around.
  Image<uint8_t> alone(12, 10, 1, [](int x, int y, int) { return textured(x, y, 255); });
  Image<uint8_t> inside(30, 26, 1, [](int x, int y, int) { return (x * 37 + y * 91) % 256; });
  // At (9, 8) the picture has 9 foreign columns on either side and 8 foreign rows above and below.
  // A filter that read them would give border pixels different from those of the picture alone.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) inside.at(x + 9, y + 8, 0) = alone.at(x, y, 0);
  run(0, alone.px.data(), 1, alone.rowBytes(), 12, 10, 3.5, 1.3, 2.0);
  run(0, &inside.at(9, 8, 0), 1, inside.rowBytes(), 12, 10, 3.5, 1.3, 2.0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(inside.at(x + 9, y + 8, 0), alone.at(x, y, 0)) << x << "," << y;
}

TEST(EnhEdgePlane, RefusesUnknownDepthsAndChannelCounts) {
  Image<uint8_t> img(8, 8, 4, [](int x, int y, int c) { return x + y + c; });
  const auto before = img.px;
  // A base gain of -2 would alter the picture if the filter ran, so the comparison at the end
  // shows that a refused call writes nothing.
  for (int depth : {-1, 2}) EXPECT_EQ(run(depth, img.px.data(), 1, img.rowBytes(), 8, 8, -2.0, 1.0), 0);
  for (int channels : {0, 2, 5}) EXPECT_EQ(run(0, img.px.data(), channels, img.rowBytes(), 8, 8, -2.0, 1.0), 0);
  EXPECT_EQ(img.px, before);
}

int ayuv(int depth, void* frame, int rowBytes, int w, int h, int shiftX, double baseGain, double sigma) {
  return enhEdgeFrameAYUV(depth, frame, rowBytes, w, h, shiftX, 0, baseGain, 0.01, sigma, sigma, 1.0, 0.4, 0.4, 0.4,
                          0.4, 0.0);
}

TEST(EnhEdgeFrameAYUV, NeutralSettingsAreExactAndChannelZeroIsNeverTouched) {
  Image<uint8_t> f8(16, 16, 4, [](int x, int y, int c) { return c == 0 ? 201 : (y * 16 + x + 85 * c) % 256; });
  const auto before8 = f8.px;
  EXPECT_EQ(ayuv(0, f8.px.data(), f8.rowBytes(), 16, 16, 0, 1.0, 0.0), 1);
  EXPECT_EQ(f8.px, before8);
  // The modulus keeps channels 1 to 3 within 0 to 32768, so clamping cannot change them. Channel 0
  // lies above that range at 65535, which shows that it is not clamped either.
  Image<uint16_t> f16(16, 16, 4,
                      [](int x, int y, int c) { return c == 0 ? 65535 : ((y * 16 + x) * 129 + 7 * c) % 32769; });
  const auto before16 = f16.px;
  EXPECT_EQ(ayuv(1, f16.px.data(), f16.rowBytes(), 16, 16, 0, 1.0, 0.0), 1);
  EXPECT_EQ(f16.px, before16);
  EXPECT_EQ(ayuv(2, f16.px.data(), f16.rowBytes(), 16, 16, 3, -2.0, 1.0), 0);  // refused
  EXPECT_EQ(f16.px, before16);

  // Luma filtered, chroma shifted two pixels right, channel 0 kept.
  Image<uint8_t> f(20, 9, 4, [](int x, int y, int c) { return c == 0 ? 13 : textured(x + 5 * c, y, 250); });
  Image<uint8_t> src = f;
  ayuv(0, f.px.data(), f.rowBytes(), 20, 9, 2, 3.0, 1.0);
  int lumaChanged = 0;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 20; ++x) {
      EXPECT_EQ(f.at(x, y, 0), 13);
      lumaChanged += f.at(x, y, 1) != src.at(x, y, 1);
      // Columns shifted in from outside repeat column 0: x = 1 reads max(-1, 0) = 0, while x = 5
      // reads 3. The equality is exact because the 0.4 blurs leave chroma unchanged.
      for (int c : {2, 3}) ASSERT_EQ(f.at(x, y, c), src.at(std::max(x - 2, 0), y, c)) << x << "," << y << " c" << c;
    }
  EXPECT_GT(lumaChanged, 40);
}

TEST(EnhEdgeFrameAYUV, FailedAllocationsLeaveTheImageAlone) {
  const Image<uint16_t> original(19, 11, 4, [](int x, int y, int c) { return textured(x + c, y, 32768); });
  Image<uint16_t> f = original;
  const int frameFailures =
      allocationFailuresLeaveDataAlone([&] { f = original; },
                                       [&] {
                                         enhEdgeFrameAYUV(1, f.px.data(), f.rowBytes(), 19, 11, -2, 1, 2.5, 0.01, 1.0,
                                                          1.0, 2.0, 0.8, 0.8, 1.5, 1.5, 0.001);
                                       },
                                       [&] { return f.px == original.px; });
  EXPECT_GT(frameFailures, 5);
  // The single-plane call on channel 1 has to keep the same promise; comparing the whole buffer
  // covers the other three channels too.
  const int planeFailures = allocationFailuresLeaveDataAlone(
      [&] { f = original; }, [&] { run(1, f.px.data() + 1, 4, f.rowBytes(), 19, 11, 3.0, 1.0, 1.0); },
      [&] { return f.px == original.px; });
  EXPECT_GT(planeFailures, 2);
}

}  // namespace

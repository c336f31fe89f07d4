#include "prim/channel_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// One table of the sample conversion: rounding to nearest with ties to even,
// saturation, NaN to the low end, exact widening.
TEST(ChannelConvert, SampleConversionTable) {
  struct F2U8 { float in; uint8_t out; };
  for (F2U8 c : {F2U8{0.5f, 0}, F2U8{1.5f, 2}, F2U8{2.5f, 2}, F2U8{254.5f, 254}, F2U8{255.49f, 255},
                 F2U8{300.0f, 255}, F2U8{-0.6f, 0}, F2U8{-100.0f, 0}, F2U8{NAN, 0}})
    EXPECT_EQ(prim::convertSample<uint8_t>(c.in), c.out) << c.in;
  struct F2U16 { float in; uint16_t out; };
  for (F2U16 c : {F2U16{32767.5f, 32768}, F2U16{32768.5f, 32768}, F2U16{65535.7f, 65535}, F2U16{1e9f, 65535},
                  F2U16{-3.0f, 0}})
    EXPECT_EQ(prim::convertSample<uint16_t>(c.in), c.out) << c.in;
  struct F2S16 { float in; int16_t out; };
  for (F2S16 c : {F2S16{-0.5f, 0}, F2S16{-1.5f, -2}, F2S16{-2.5f, -2}, F2S16{40000.0f, 32767},
                  F2S16{-40000.0f, -32768}})
    EXPECT_EQ(prim::convertSample<int16_t>(c.in), c.out) << c.in;
  EXPECT_EQ(prim::convertSample<uint8_t>(int16_t{-5}), 0);
  EXPECT_EQ(prim::convertSample<uint8_t>(uint16_t{300}), 255);
  EXPECT_EQ(prim::convertSample<int16_t>(uint16_t{40000}), 32767);
  EXPECT_EQ(prim::convertSample<float>(uint16_t{65535}), 65535.0f);
  EXPECT_EQ(prim::convertSample<float>(int16_t{-32768}), -32768.0f);
}

// Channels 1..3 of 4-channel 8-bit pixels into a 3-channel float image, and back into
// channels 1..3 of 4-channel pixels: channel order kept, channel 0 untouched.
TEST(ChannelConvert, FourChannelLayoutsMoveTheChosenChannelsInOrder) {
  const uint8_t src[2 * 4] = {9, 10, 20, 30, 9, 40, 50, 60};
  float mid[2 * 3] = {};
  ASSERT_EQ((prim::convertChannels<uint8_t, float, 4, 3, 3>(src, 8, 1, mid, 24, 0, {2, 1})), prim::kOk);
  EXPECT_EQ(std::vector<float>(mid, mid + 6), (std::vector<float>{10, 20, 30, 40, 50, 60}));
  mid[0] = 10.5f;  // ties to even: 10
  mid[1] = 300.0f;  // saturates
  uint8_t back[2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ((prim::convertChannels<float, uint8_t, 3, 4, 3>(mid, 24, 0, back, 8, 1, {2, 1})), prim::kOk);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 8), (std::vector<uint8_t>{1, 10, 255, 30, 5, 40, 50, 60}));
}

// One channel of a 3-channel image into a plane and back into another channel, with
// row steps larger than the rows.
TEST(ChannelConvert, ExtractionAndInsertionHonourSteps) {
  const int16_t src[2][8] = {{1, 2, 3, 4, 5, 6, -1, -1}, {7, 8, 9, 10, 11, 12, -1, -1}};
  float plane[2][3] = {};
  ASSERT_EQ((prim::convertChannels<int16_t, float, 3, 1>(&src[0][0], 16, 2, &plane[0][0], 12, 0, {2, 2})), prim::kOk);
  EXPECT_EQ(plane[0][0], 3);
  EXPECT_EQ(plane[0][1], 6);
  EXPECT_EQ(plane[1][1], 12);
  EXPECT_EQ(plane[0][2], 0);
  int16_t dst[2][6] = {};
  ASSERT_EQ((prim::mapChannels<1, 3, 1>(&plane[0][0], 12, 0, &dst[0][0], 12, 1, {2, 2},
                                        [](float v) { return static_cast<int16_t>(-v); })),
            prim::kOk);
  EXPECT_EQ(dst[0][1], -3);
  EXPECT_EQ(dst[1][4], -12);
  EXPECT_EQ(dst[1][3], 0);
}

TEST(ChannelConvert, EmptyRegionAndNullPointers) {
  uint8_t a[4] = {1, 2, 3, 4};
  float b[4] = {};
  EXPECT_EQ((prim::convertChannels<uint8_t, float, 1, 1>(a, 4, 0, b, 16, 0, {0, 1})), prim::kSizeErr);
  EXPECT_EQ((prim::convertChannels<uint8_t, float, 1, 1>(a, 4, 0, b, 16, 0, {4, -1})), prim::kSizeErr);
  EXPECT_EQ((prim::convertChannels<uint8_t, float, 1, 1>(nullptr, 4, 0, b, 16, 0, {1, 1})), prim::kNullPtrErr);
  EXPECT_EQ(b[0], 0.0f);
}

}  // namespace

/*
 * Checks the conversions between packed RGB buffers and three separate planes of shorts, and the
 * sign flips of 16-bit samples. Most tests convert a small packed image into the planes of a
 * Triple and compare samples with hand-worked values or with a second route to the same result.
 * Eight-bit samples sit in the planes at 128 times their value, so 255 becomes 32640, and row
 * steps are given in bytes.
 */
#include "foundation/base_conversions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Owns three planes of one size and lends them as the raw pointer array p, the form the
// conversions take. The default fill of -999 marks samples that no conversion has written, and the
// pointers in p are good only while the Triple lives.
struct Triple {
  std::unique_ptr<GIMG<short>> owned[3];
  GIMG<short>* p[3];
  Triple(int w, int h, short fill = -999) {
    for (int c = 0; c < 3; ++c) {
      owned[c] = std::make_unique<GIMG<short>>(w, h);
      p[c] = owned[c].get();
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[c]->row(y)[x] = fill;
    }
  }
  short at(int c, int x, int y) const { return p[c]->row(y)[x]; }
};

TEST(BaseConversions, SignFlipsOf16BitSamples) {
  // Each pair differs by 32768, which amounts to flipping the top bit: -32768 becomes 0 and 0
  // becomes 32768.
  const int16_t signedValues[] = {-32768, -1, 0, 32767};
  const uint16_t unsignedValues[] = {0, 32767, 32768, 65535};
  uint16_t data[2][4];  // second row is left out by the size
  std::memcpy(data[0], signedValues, sizeof signedValues);
  std::memcpy(data[1], signedValues, sizeof signedValues);
  const prim::Size size{4, 1};
  EXPECT_EQ(vlIppi16sTo16u(&data[0][0], 8, &size), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(data[0][i], unsignedValues[i]);
  // The size covers one row, so the second row, 8 bytes further on, must still hold its first
  // value.
  EXPECT_EQ(static_cast<int16_t>(data[1][0]), -32768);
  EXPECT_EQ(vlIppi16uTo16s(&data[0][0], 8, &size), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<int16_t>(data[0][i]), signedValues[i]);
}

TEST(BaseConversions, RgbToYuvEightBitValues) {
  const uint8_t rgb[] = {0, 0, 255, 77, 77, 77, 255, 255, 255, 0, 0, 0};
  Triple t(4, 1);
  EXPECT_EQ(vlRGBToYUV(rgb, 12, 4, 1, t.p), 1);
  // 0.114 * 255 * 128 = 3720.96, cut to 3720 rather than rounded to 3721.
  EXPECT_EQ(t.at(0, 0, 0), 3720);  // pure blue
  EXPECT_EQ(t.at(1, 0, 0), 14228);
  EXPECT_EQ(t.at(2, 0, 0), -3263);
  for (int x = 1; x < 4; ++x) {
    const int v = rgb[3 * x];
    EXPECT_NEAR(t.at(0, x, 0), 128 * v, 1) << x;  // grey: Y = 128 v, no chroma
    EXPECT_EQ(t.at(1, x, 0), 0) << x;
    EXPECT_EQ(t.at(2, x, 0), 0) << x;
  }
}

// A 100 x 60 image in 120 x 80 planes lands at (10, 10); the 8-bit form replicates its
// edges into the margins, the 16-bit form leaves them alone.
TEST(BaseConversions, SmallerImageIsCentredInThePlanes) {
  const int w = 100, h = 60;
  std::vector<uint8_t> rgb8(w * 3 * h);
  std::vector<int16_t> rgb16(w * 3 * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        // The 70 between channels and the 2 per row make a swapped channel or a shifted row show
        // up. Sums reach 99 + 118 + 140 = 357, hence the wrap at 256; times 128 the largest sample
        // is 32640, which still fits int16_t.
        rgb8[(y * w + x) * 3 + c] = static_cast<uint8_t>((x + 2 * y + 70 * c) % 256);
        rgb16[(y * w + x) * 3 + c] = static_cast<int16_t>(rgb8[(y * w + x) * 3 + c] * 128);
      }
  Triple a(120, 80), b(120, 80);
  vlRGBToYUV(rgb8.data(), w * 3, w, h, a.p);
  vlRGBToYUV(rgb16.data(), w * 6, w, h, b.p);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      const bool inside = x >= 10 && x < 110 && y >= 10 && y < 70;
      // The nearest image pixel: (3, 75) maps to (10, 69). Inside the image it is the pixel
      // itself, so the check on a has an effect only in the margins.
      const int sx = std::clamp(x, 10, 109), sy = std::clamp(y, 10, 69);
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(a.at(c, x, y), a.at(c, sx, sy)) << c << " " << x << "," << y;
        if (!inside) {
          ASSERT_EQ(b.at(c, x, y), -999) << c << " " << x << "," << y;
        }
      }
      if (inside) {
        // Same luma up to truncation whether the scale comes first or last.
        ASSERT_NEAR(a.at(0, x, y), b.at(0, x, y), 1);
      }
    }
  // The block's first pixel comes from the buffer's first pixel.
  EXPECT_EQ(a.at(0, 10, 10), static_cast<short>((0.299f * 0 + 0.587f * 70 + 0.114f * 140) * 128));
}

// Every 8-bit colour comes back within 1 through YUV.
TEST(BaseConversions, EightBitRoundTripOfEveryColour) {
  // 4096 * 4096 is 2^24, so the three low bytes of i run through each 24-bit colour exactly once.
  const int w = 4096, h = 4096;
  std::vector<uint8_t> rgb(size_t(w) * h * 3), back(rgb.size());
  for (int i = 0; i < w * h; ++i) {
    rgb[3 * i] = static_cast<uint8_t>(i >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(i >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(i);
  }
  Triple t(w, h, 0);
  vlRGBToYUV(rgb.data(), w * 3, w, h, t.p);
  vlYUVToRGB(t.p, back.data(), w * 3, w, h);
  int worst = 0;
  for (size_t i = 0; i < rgb.size(); ++i) worst = std::max(worst, std::abs(rgb[i] - back[i]));
  EXPECT_LE(worst, 1);
}

TEST(BaseConversions, SixteenBitAndInPlaceFormsAgree) {
  const int16_t rgb[] = {32767, 0, 0, 1000, 20000, 30000, 0, 0, 32767, 5, 5, 5};
  Triple packed(4, 1), inPlace(4, 1);
  vlRGBToYUV(rgb, 24, 4, 1, packed.p);
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 3; ++c) inPlace.p[c]->row(0)[x] = rgb[3 * x + c];
  EXPECT_EQ(vlP3RGB2YUV(inPlace.p), 1);
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(inPlace.at(c, x, 0), packed.at(c, x, 0)) << x << " " << c;
  EXPECT_EQ(packed.at(0, 0, 0), 9797);  // trunc(0.299 * 32767)

  uint16_t out[12];
  vlYUVToRGB(packed.p, out, 24, 4, 1);
  EXPECT_EQ(vlP3YUV2RGB(inPlace.p), 1);
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(inPlace.at(c, x, 0), out[3 * x + c]);
      EXPECT_NEAR(out[3 * x + c], rgb[3 * x + c], 16) << x << " " << c;  // the constants are rounded
    }
  // Out-of-range results clamp to 0 .. 32767.
  Triple extreme(2, 1);
  const short yuvPixels[2][3] = {{30000, 0, 10000}, {-20000, 0, 0}};
  for (int x = 0; x < 2; ++x)
    for (int c = 0; c < 3; ++c) extreme.p[c]->row(0)[x] = yuvPixels[x][c];
  vlYUVToRGB(extreme.p, out, 12, 2, 1);
  EXPECT_EQ(out[0], 32767);  // 30000 + 1.14 * 10000
  // The third plane takes 0.581 of its value from green: 30000 - 5810 = 24190. Blue has no share
  // in it and stays at 30000.
  EXPECT_EQ(out[1], 24190);
  EXPECT_EQ(out[2], 30000);
  for (int c = 3; c < 6; ++c) EXPECT_EQ(out[c], 0);
}

TEST(BaseConversions, HostBuffersToPlanesAndBack) {
  const uint16_t host16[] = {32768, 0, 12345, 65535, 1, 32767};
  Triple t(2, 1);
  // The first argument picks the host format: 1 for 16-bit samples, 0 for 8-bit ones. The step of
  // 12 is 2 pixels of 3 samples of 2 bytes.
  EXPECT_EQ(vlRGBPSToP3(1, host16, 12, 2, 1, t.p), 1);
  EXPECT_EQ(t.at(0, 0, 0), 32767);  // the host's 32768
  EXPECT_EQ(t.at(2, 0, 0), 12345);
  EXPECT_EQ(t.at(0, 1, 0), 32767);
  t.p[1]->row(0)[0] = -5;
  uint16_t out16[6];
  EXPECT_EQ(vlRGBP3ToPS(t.p, 1, out16, 12, 2, 1), 1);
  EXPECT_EQ(out16[1], 0);  // negative written as 0
  EXPECT_EQ(out16[2], 12345);

  const uint8_t host8[] = {255, 0, 1, 128, 64, 2};
  Triple e(2, 1);
  vlRGBPSToP3(0, host8, 6, 2, 1, e.p);
  EXPECT_EQ(e.at(0, 0, 0), 32640);
  EXPECT_EQ(e.at(2, 0, 0), 128);
  e.p[1]->row(0)[1] = -300;
  // 32767 / 128 is 255.99, which has to come back as 255 and not wrap to 0.
  e.p[2]->row(0)[1] = 32767;
  uint8_t out8[6];
  vlRGBP3ToPS(e.p, 0, out8, 6, 2, 1);
  EXPECT_EQ(out8[0], 255);
  EXPECT_EQ(out8[2], 1);
  EXPECT_EQ(out8[3], 128);
  EXPECT_EQ(out8[4], 0);
  EXPECT_EQ(out8[5], 255);
}

// A packed buffer larger than the planes is clipped to them: nothing is written past
// either.
TEST(BaseConversions, LargerBufferIsClippedToThePlanes) {
  std::vector<uint8_t> rgb(10 * 3 * 10, 200);
  Triple t(4, 3, 0);
  vlRGBPSToP3(0, rgb.data(), 30, 10, 10, t.p);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(t.p[c]->guardIntact());
  // The 7 marks bytes the conversion leaves alone, so the checks below can tell the pixels of the
  // 4 x 3 planes from the rest of the 10 x 10 buffer.
  std::vector<uint8_t> out(rgb.size(), 7);
  vlRGBP3ToPS(t.p, 0, out.data(), 30, 10, 10);
  EXPECT_EQ(out[3 * 3 + 2], 200);  // pixel (3, 0)
  EXPECT_EQ(out[3 * 4], 7);        // pixel (4, 0): outside the planes
  EXPECT_EQ(out[30 * 3], 7);       // row 3
}

}  // namespace

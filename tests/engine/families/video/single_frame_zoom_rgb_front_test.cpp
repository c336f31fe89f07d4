#include "families/video/single_frame_zoom_rgb_front.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "plane_records.h"
#include "foundation/plane_border.h"
#include "families/video/frame_colour8.h"
#include "families/video/edge_enhance_front_ends.h"
#include "families/video/frame_layout.h"
#include "families/video/single_frame_zoom.h"

namespace {

const float kSigma[4] = {20, 15, 15, 25};
const float kLevel[4] = {0.5f, 0.5f, 0.5f, 0.5f};

// An RGB8 buffer of w x h whose top-left quarter holds a textured image and whose other
// pixels hold 250 (a sentinel no zoom result here reaches).
std::vector<uint8_t> rgbBuffer(int w, int h) {
  std::vector<uint8_t> buf(static_cast<size_t>(3) * w * h, 250);
  unsigned seed = 5u;
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x)
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1103515245u + 12345u;
        buf[(static_cast<size_t>(y) * w + x) * 3 + c] =
            static_cast<uint8_t>((x + 2 * y > 18 ? 170 : 40) + 30 * c + static_cast<int>((seed >> 16) % 9));
      }
  return buf;
}

// The expected 2x YCbCr image of the buffer's small image: the kernel's phases with their
// uncomputed 3-pixel border repeating the nearest computed pixel.
std::vector<uint8_t> expectedYCbCr(const std::vector<uint8_t>& buf, int w, int h) {
  const int hw = w / 2, hh = h / 2;
  OwnedPlanes3<uint8_t> src(hw, hh);
  src.fill([&](int c, int x, int y) {
    const uint8_t* p = &buf[(static_cast<size_t>(y) * w + x) * 3];
    uint8_t v[3];
    vcolour::rgbToYCbCr601(p[0], p[1], p[2], v, v + 1, v + 2);
    return v[c];
  });
  OwnedPlanes3<uint8_t> p00(hw, hh), p10(hw, hh), p01(hw, hh), p11(hw, hh);
  zoom2XKernel8u(&src.rec, &p00.rec, &p10.rec, &p01.rec, &p11.rec, kSigma, kLevel, 1);
  OwnedPlanes3<uint8_t>* ph[4] = {&p00, &p10, &p01, &p11};
  std::vector<uint8_t> out(static_cast<size_t>(3) * 2 * hw * 2 * hh);
  for (int p = 0; p < 4; ++p) {
    replicateBorder(&ph[p]->rec, 3, 3, 3, 3);
    for (int y = 0; y < hh; ++y)
      for (int x = 0; x < hw; ++x)
        for (int c = 0; c < 3; ++c)
          out[((static_cast<size_t>(2 * y + p / 2)) * 2 * hw + 2 * x + p % 2) * 3 + c] = ph[p]->at(c, x, y);
  }
  return out;
}

TEST(SingleFrameZoomFront, Rgb8EnlargesTheTopLeftQuarterOverTheBuffer) {
  // 40 x 30 and the odd 41 x 31: the 2x image covers 40 x 30 (its uncomputed border
  // repeating the nearest computed pixels); an odd last column and row keep what they held.
  for (const auto& [w, h] : {std::pair{40, 30}, std::pair{41, 31}}) {
    std::vector<uint8_t> buf = rgbBuffer(w, h);
    const std::vector<uint8_t> want = expectedYCbCr(buf, w, h);
    std::vector<uint8_t> rgb = buf;
    ASSERT_EQ(zoom2XFrontRGB8(buf.data(), w, h, kSigma, kLevel, 1, 1.0f, 1.0f, 1.0f, 1), 1);
    ASSERT_EQ(zoom2XFrontRGB8(rgb.data(), w, h, kSigma, kLevel, 1, 1.0f, 1.0f, 1.0f, 0), 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* got = &buf[(static_cast<size_t>(y) * w + x) * 3];
        const uint8_t* gotRgb = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        if (x >= 40 || y >= 30) {
          for (int c = 0; c < 3; ++c) ASSERT_EQ(got[c], 250) << x << "," << y;
          continue;
        }
        const uint8_t* yc = &want[(static_cast<size_t>(y) * 40 + x) * 3];
        uint8_t conv[3];
        vcolour::yCbCr601ToRgb(yc[0], yc[1], yc[2], conv, conv + 1, conv + 2);
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(got[c], yc[c]) << w << " " << x << "," << y << " plane " << c;
          ASSERT_EQ(gotRgb[c], conv[c]) << w << " " << x << "," << y << " channel " << c;
        }
      }
  }
}

TEST(SingleFrameZoomFront, SmallImagesArePixelReplicated) {
  // A 5 x 4 small image is under the phase filter's reach: each pixel becomes a 2 x 2
  // block of itself (YCbCr kept to compare exactly).
  const int w = 10, h = 8;
  std::vector<uint8_t> buf = rgbBuffer(w, h);
  const std::vector<uint8_t> orig = buf;
  ASSERT_EQ(zoom2XFrontRGB8(buf.data(), w, h, kSigma, kLevel, 0, 1.0f, 1.0f, 1.0f, 1), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* s = &orig[(static_cast<size_t>(y / 2) * w + x / 2) * 3];
      uint8_t v[3];
      vcolour::rgbToYCbCr601(s[0], s[1], s[2], v, v + 1, v + 2);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(buf[(static_cast<size_t>(y) * w + x) * 3 + c], v[c]) << x << "," << y;
    }
}

TEST(SingleFrameZoomFront, Rgb16FlatColourSurvivesTheRoundTrip) {
  // A flat small image comes back as the same colour (as the YUV round trip gives it)
  // over the whole 2x area; the odd last row keeps its sentinel; with keepYuv
  // the buffer holds the flat YUV of that colour.
  const int w = 36, h = 29;
  const uint16_t rgb[3] = {20000, 9000, 3000};
  std::vector<uint16_t> buf(static_cast<size_t>(3) * w * h, 7);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x)
      for (int c = 0; c < 3; ++c) buf[(static_cast<size_t>(y) * w + x) * 3 + c] = rgb[c];
  std::vector<uint16_t> yuv = buf;
  ASSERT_EQ(zoom2XFrontRGB16(buf.data(), w, h, kSigma, kLevel, 1, 1.0f, 1.0f, 1.0f, 0), 1);
  ASSERT_EQ(zoom2XFrontRGB16(yuv.data(), w, h, kSigma, kLevel, 1, 1.0f, 1.0f, 1.0f, 1), 1);
  OwnedPlanes3<int16_t> want(1, 1);
  importRGB16Plane(reinterpret_cast<const int16_t*>(rgb), 3, 1, 1, &want.rec);
  uint16_t back[3];
  exportRGB16PlanesB(&want.rec, back, 1, 1, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (static_cast<size_t>(y) * w + x) * 3 + c;
        if (y == h - 1) {
          ASSERT_EQ(buf[i], 7);
          continue;
        }
        ASSERT_EQ(buf[i], back[c]) << x << "," << y << " channel " << c;
        ASSERT_EQ(static_cast<int16_t>(yuv[i]), want.at(c, 0, 0)) << x << "," << y << " plane " << c;
      }
}

TEST(SingleFrameZoomFront, EnhancementSharpensTheEnlargedImageAndEndsInRgb) {
  // enhance 2.0: the 2x YCbCr image goes through the edge enhancement (gain 2.0, blur
  // sigma edgeB, adaptive gain edgeC, chroma blur 1.0, guide sigma 1.5, flat threshold 0.5)
  // and then to RGB, whatever keepYCbCr says; the odd last column is left alone.
  const int w = 41, h = 30;
  std::vector<uint8_t> buf = rgbBuffer(w, h);
  std::vector<uint8_t> want = expectedYCbCr(buf, w, h);
  enhEdgeFrame8u(want.data(), 3, 3 * 40, 40, 30, 0, 0, 2.0, 0.0001, 1.2, 1.2, 0.8, 1.0, 1.0, 1.5, 1.5, 0.5);
  std::vector<uint8_t> kept = buf;
  ASSERT_EQ(zoom2XFrontRGB8(buf.data(), w, h, kSigma, kLevel, 1, 2.0f, 1.2f, 0.8f, 0), 1);
  ASSERT_EQ(zoom2XFrontRGB8(kept.data(), w, h, kSigma, kLevel, 1, 2.0f, 1.2f, 0.8f, 1), 1);
  EXPECT_EQ(buf, kept);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* got = &buf[(static_cast<size_t>(y) * w + x) * 3];
      uint8_t rgb[3] = {250, 250, 250};
      if (x < 40) {
        const uint8_t* yc = &want[(static_cast<size_t>(y) * 40 + x) * 3];
        vcolour::yCbCr601ToRgb(yc[0], yc[1], yc[2], rgb, rgb + 1, rgb + 2);
      }
      for (int c = 0; c < 3; ++c) ASSERT_EQ(got[c], rgb[c]) << x << "," << y;
    }
}

TEST(SingleFrameZoomFront, EnhancedRgb16StaysInsideTheSampleRange) {
  // Strong sharpening of a dark edge pushes RGB below 0: such samples become 0, never
  // large unsigned values.
  const int w = 40, h = 40;
  std::vector<uint16_t> buf(static_cast<size_t>(3) * w * h, 0);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x)
      for (int c = 0; c < 3; ++c)
        buf[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint16_t>(x < 10 ? 200 + 300 * c : 30000 - 5000 * c);
  const std::vector<uint16_t> orig = buf;
  ASSERT_EQ(zoom2XFrontRGB16(buf.data(), w, h, kSigma, kLevel, 1, 4.0f, 1.5f, 2.0f, 1), 1);
  int zeros = 0;
  for (uint16_t v : buf) {
    ASSERT_LE(v, 32767);
    zeros += v == 0;
  }
  EXPECT_GT(zeros, 0);
  EXPECT_NE(buf, orig);
}

}  // namespace

#include "road/effect/preview_auto_level.h"

#include <gtest/gtest.h>

#include <vector>

#include "vlisorbel30.h"

namespace {

// Interleaved 8-bit RGB image with padded rows.
struct Rgb {
  int w, h, step;
  std::vector<uint8_t> px;
  Rgb(int w_, int h_, uint8_t r, uint8_t g, uint8_t b) : w(w_), h(h_), step(3 * w_ + 5), px(step * h_, 0xEE) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) set(x, y, r, g, b);
  }
  void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = at(x, y);
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
  uint8_t* at(int x, int y) { return px.data() + y * step + 3 * x; }
};

TEST(PreviewAutoLevel, GainIsQuantisedInEighths) {
  // brightest channel mean exactly 40: ratio 2.4999, k = 19
  Rgb img(4, 2, 40, 20, 10);
  img.set(0, 0, 40, 100, 5);
  img.set(1, 0, 40, 0, 200);
  ASSERT_EQ(vlPreviewAutoLevel(img.px.data(), img.step, 4, 2, 100.f), 1);
  EXPECT_EQ(img.at(2, 1)[0], 95);   // 40 x 19 / 8
  EXPECT_EQ(img.at(2, 1)[1], 48);   // 47.5 -> 48 (ties to even)
  EXPECT_EQ(img.at(2, 1)[2], 24);   // 23.75
  EXPECT_EQ(img.at(0, 0)[1], 238);  // 237.5 -> 238
  EXPECT_EQ(img.at(0, 0)[2], 12);   // 11.875
  EXPECT_EQ(img.at(1, 0)[2], 255);  // saturated
  EXPECT_EQ(img.px[3 * 4], 0xEE);   // row padding untouched
}

TEST(PreviewAutoLevel, DarkBrightAndInvalidImages) {
  Rgb black(3, 3, 0, 0, 0);
  EXPECT_EQ(vlPreviewAutoLevel(black.px.data(), black.step, 3, 3, 100.f), 1);  // k capped at 250
  for (int y = 0; y < 3; ++y) EXPECT_EQ(black.at(2, y)[1], 0);
  Rgb bright(3, 3, 120, 30, 30);
  const std::vector<uint8_t> before = bright.px;
  EXPECT_EQ(vlPreviewAutoLevel(bright.px.data(), bright.step, 3, 3, 100.f), 1);
  EXPECT_EQ(bright.px, before);
  EXPECT_EQ(vlPreviewAutoLevel(nullptr, 9, 3, 3, 100.f), 0);
  EXPECT_EQ(vlPreviewAutoLevel(bright.px.data(), bright.step, 0, 3, 100.f), 0);
  Rgb dim(2, 2, 1, 1, 1);
  EXPECT_EQ(vlPreviewAutoLevel(dim.px.data(), dim.step, 2, 2, 1000.f), 1);
  EXPECT_EQ(dim.at(1, 1)[0], 31);  // 250 / 8 = 31.25
}

TEST(YCbCrAutoLevel, ViewsOutsideTheRangeAndViewZero) {
  Rgb img(3, 2, 50, 60, 70);
  const std::vector<uint8_t> before = img.px;
  for (int view : {5, -1}) EXPECT_EQ(vlRGB2YCbCrAutoLevel(img.px.data(), img.step, 3, 2, view, 100), 0);
  EXPECT_EQ(vlRGB2YCbCrAutoLevel(img.px.data(), img.step, 3, 2, 0, 1), 1);
  EXPECT_EQ(img.px, before);
  EXPECT_EQ(vlRGB2YCbCrAutoLevel(nullptr, img.step, 3, 2, 1, 1), 0);
  EXPECT_EQ(vlRGB2YCbCrAutoLevel(img.px.data(), img.step, 3, 2, 0, 140), 1);
  EXPECT_EQ(img.at(0, 0)[2], 131);  // ratio 140 / 70.0001 just below 2: k = 15
  Rgb again(3, 2, 50, 60, 70);
  EXPECT_EQ(vlRGB2YCbCrAutoLevel(again.px.data(), again.step, 3, 2, 0, 141), 1);
  EXPECT_EQ(again.at(0, 0)[2], 140);  // k = 16: x 2
}

TEST(YCbCrAutoLevel, ComponentViews) {
  // view 1: luma as gray; Y of (50, 60, 70) = 0.257 x 50 + 0.504 x 60 + 0.098 x 70 + 16 = 65.97
  Rgb luma(2, 2, 50, 60, 70);
  ASSERT_EQ(vlRGB2YCbCrAutoLevel(luma.px.data(), luma.step, 2, 2, 1, 0), 1);
  EXPECT_EQ(luma.at(1, 1)[0], 66);
  EXPECT_EQ(luma.at(1, 1)[2], 66);

  // neutral gray, view 2, target 2: chroma means 0, k = 16, Cb = Cr = 128 stay; flat gray
  Rgb gray(3, 2, 90, 90, 90);
  ASSERT_EQ(vlRGB2YCbCrAutoLevel(gray.px.data(), gray.step, 3, 2, 2, 2), 1);
  EXPECT_EQ(gray.at(2, 1)[0], 130);  // 1.164 x (128 - 16)
  EXPECT_EQ(gray.at(2, 1)[1], 130);
  EXPECT_EQ(gray.at(2, 1)[2], 130);

  // view 3 with target 15: k = 120 and 128 becomes 120
  Rgb cb(3, 2, 90, 90, 90);
  ASSERT_EQ(vlRGB2YCbCrAutoLevel(cb.px.data(), cb.step, 3, 2, 3, 15), 1);
  EXPECT_EQ(cb.at(0, 0)[0], 120);
  EXPECT_EQ(cb.at(0, 0)[2], 120);
  // view 4 without stretch: Cr of pure red (255, 0, 0) is 240
  Rgb cr(1, 1, 255, 0, 0);
  ASSERT_EQ(vlRGB2YCbCrAutoLevel(cr.px.data(), cr.step, 1, 1, 4, 0), 1);
  EXPECT_EQ(cr.at(0, 0)[1], 240);
}

TEST(ChromaStretch, OnePlaneAndTwoPlanes) {
  // deviations +16 and -16 around 128: d = 4, ratio 20 / 5 = 4, k = 32, offset 128 - 32 = 96
  uint8_t p[4] = {144, 112, 128, 128};
  EXPECT_EQ(stretchChroma(p, 4, 4, 1, 20), 1);
  EXPECT_EQ(p[0], 192);  // (144 - 96) x 4
  EXPECT_EQ(p[1], 64);
  EXPECT_EQ(p[2], 128);
  uint8_t q[4] = {136, 120, 128, 128};  // d = 2, ratio 20 / 3: k = 53, offset 128 - 19
  EXPECT_EQ(stretchChroma(q, 4, 4, 1, 20), 1);
  EXPECT_EQ(q[0], 179);  // 27 x 53 / 8 = 178.9
  EXPECT_EQ(q[2], 126);  // 19 x 53 / 8 = 125.9: 128 moves unless k divides 1024
  EXPECT_EQ(stretchChroma(p, 4, 4, 1, 0), 0);
  uint8_t small[2] = {100, 156};  // d = 14: ratio 15 / 15 = 1 -> no stretch
  EXPECT_EQ(stretchChroma(small, 2, 2, 1, 15), 1);
  EXPECT_EQ(small[0], 100);

  // two planes: only deviations above 128 count
  uint8_t a[2] = {128, 0}, b[2] = {136, 128};  // d = max(0, 4) = 4, ratio 4, k = 32, offset 96
  EXPECT_EQ(stretchChroma2(a, b, 2, 2, 1, 20), 1);
  EXPECT_EQ(a[0], 128);
  EXPECT_EQ(a[1], 0);
  EXPECT_EQ(b[0], 160);
}

TEST(GDbDrAutoLevel, SplitAndTheInverseOfView2) {
  Rgb img(2, 1, 150, 100, 60);  // Db = (60 - 100) / 2 + 128 = 108, Dr = 153
  ASSERT_EQ(vlRGB2GDbDrAutoLevel(img.px.data(), img.step, 2, 1, 2, 0), 1);
  EXPECT_EQ(img.at(0, 0)[0], 178);  // 128 + 2 x 25
  EXPECT_EQ(img.at(0, 0)[1], 128);
  EXPECT_EQ(img.at(0, 0)[2], 88);   // 128 - 2 x 20
  Rgb views(2, 1, 150, 100, 61);
  ASSERT_EQ(vlRGB2GDbDrAutoLevel(views.px.data(), views.step, 2, 1, 3, 0), 1);
  EXPECT_EQ(views.at(1, 0)[0], 109);  // (61 - 100) / 2 = -19 (toward zero)
  Rgb gray(2, 2, 77, 77, 77);
  ASSERT_EQ(vlRGB2GDbDrAutoLevel(gray.px.data(), gray.step, 2, 2, 2, 2), 1);
  EXPECT_EQ(gray.at(1, 1)[0], 128);
  EXPECT_EQ(gray.at(1, 1)[2], 128);
  EXPECT_EQ(vlRGB2GDbDrAutoLevel(gray.px.data(), gray.step, 2, 2, 7, 2), 0);
}

TEST(RgbAutoLevel, ModesCopyOneChannel) {
  Rgb img(2, 1, 10, 20, 30);
  ASSERT_EQ(vlRGBAutoLevel(img.px.data(), img.step, 2, 1, 3, 0), 1);
  EXPECT_EQ(img.at(1, 0)[0], 30);
  EXPECT_EQ(img.at(1, 0)[1], 30);
  ASSERT_EQ(vlRGBAutoLevel(img.px.data(), img.step, 2, 1, 0, 61), 1);  // ratio 2.03: k = 16
  EXPECT_EQ(img.at(0, 0)[2], 60);
  EXPECT_EQ(vlRGBAutoLevel(img.px.data(), img.step, 2, 1, 4, 60), 0);
}

}  // namespace

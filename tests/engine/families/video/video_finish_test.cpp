#include "families/video/video_finish.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "interlaced_frames.h"
#include "families/video/plane_resample.h"

namespace {

using interlaced::Frame;

TEST(CropResize, ExactCropCopiesEveryByte) {
  const interlaced::Photo photo = interlaced::loadPhoto("astronaut.png");
  ASSERT_FALSE(photo.empty());
  Frame src = interlaced::fieldTimePicture(photo, 120, 90, {0, 0, 200, 100}, 0, 0, 0);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) src.at(x, y)[3] = static_cast<uint8_t>(x * 7 + y);
  Frame dst(100, 60, 0xEE);
  ASSERT_EQ(cropResizeARGB(src.data(), src.stride, 120, 90, 10, 20, 5, 15, dst.data(), dst.stride, 100, 60), 1);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x)
      for (int c = 0; c < 4; ++c) ASSERT_EQ(dst.at(x, y)[c], src.at(x + 5, y + 10)[c]);
  EXPECT_EQ(dst.px[4 * 100], 0xEE);  // the row padding stays
}

TEST(CropResize, EmptyCropWritesNothing) {
  Frame src(50, 40, 1), dst(10, 10, 9);
  EXPECT_EQ(cropResizeARGB(src.data(), src.stride, 50, 40, 0, 0, 20, 30, dst.data(), dst.stride, 10, 10), 0);
  EXPECT_EQ(cropResizeARGB(src.data(), src.stride, 50, 40, 40, 0, 0, 0, dst.data(), dst.stride, 10, 10), 0);
  EXPECT_EQ(dst.px, Frame(10, 10, 9).px);
}

TEST(CropResize, ShrinkingBelowThreeTenthsAveragesAreas) {
  // 1000 columns to 200 (0.2): area averaging; to 400 (0.4): Lanczos, on all four bytes.
  const interlaced::Photo photo = interlaced::loadPhoto("coffee.png");
  ASSERT_FALSE(photo.empty());
  Frame src(1010, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 1010; ++x) std::copy(photo.at(x / 2, y), photo.at(x / 2, y) + 3, src.at(x, y));
  struct Case {
    int outW;
    ResampleKind kind;
  };
  for (const Case& c : {Case{200, ResampleKind::Supersample}, Case{400, ResampleKind::Lanczos3}}) {
    Frame dst(c.outW, 20), want(c.outW, 20);
    ASSERT_EQ(cropResizeARGB(src.data(), src.stride, 1010, 40, 10, 10, 4, 6, dst.data(), dst.stride, c.outW, 20), 1);
    resamplePlane<uint8_t>(src.at(4, 10), src.stride, {1000, 20}, want.data(), want.stride, {c.outW, 20}, 4,
                           c.outW / 1000.0, 1.0, c.kind);
    EXPECT_EQ(dst.px, want.px) << c.outW;
  }
}

TEST(AutoLevels, FlatLumaStretchesByTheDefaultPercentiles) {
  // Luma 128 everywhere: lo 49, hi 206; strength 1 gives subtrahend 49 and factor 207.
  Frame f(64, 48, 0);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      f.at(x, y)[0] = 128;
      f.at(x, y)[1] = f.at(x, y)[2] = 128;
      f.at(x, y)[3] = 77;
    }
  const VideoLevels L = videoLevels(f.data(), f.stride, 64, 48, 1.0f, 0.0f);
  EXPECT_EQ(L.sub[0], 49);
  EXPECT_EQ(L.factor[0], 207);
  EXPECT_EQ(L.factor[1], 128);
  ASSERT_EQ(autoLevelsYCbCr(f.data(), f.stride, 64, 48, 1.0f, 0.0f), 1);
  // (128 - 49) x 207 / 128 = 127.76 -> 128; chroma and byte 3 unchanged.
  EXPECT_EQ(f.at(10, 10)[0], 128);
  EXPECT_EQ(f.at(10, 10)[1], 128);
  EXPECT_EQ(f.at(10, 10)[3], 77);
}

TEST(AutoLevels, PercentilesOfARamp) {
  // Channel c of pixel i is i mod 256 over the window (an 8-pixel border is not counted):
  // 0.5 % of the samples lie below 1.28, so lo = 1 and hi = 254.
  const int W = 256 + 16, H = 100 + 16;
  Frame f(W, H, 0);
  for (int y = 8; y < H - 8; ++y)
    for (int x = 8; x < W - 8; ++x)
      for (int c = 0; c < 3; ++c) f.at(x, y)[c] = static_cast<uint8_t>(x - 8);
  // Border samples at 0 would pull the lower percentile down if they were counted.
  const VideoLevels L = videoLevels(f.data(), f.stride, W, H, 2.0f, 2.0f);
  EXPECT_EQ(L.sub[0], 2);                                   // (int)(2 x 1)
  EXPECT_EQ(L.factor[0], static_cast<int>(32640.0 / 251));  // 255 - 2 x (1 + 255 - 254)
  // Chroma: m = 1, s = 2, g = 32640 / 251 = 130, t' = 125 x 130 / 128 = 126 < 127 -> s - 1.
  EXPECT_EQ(L.sub[1], 1);
  EXPECT_EQ(L.factor[2], 130);
  EXPECT_EQ(L.sub[2], 1);
  // Strengths above 2 are held at 2 rather than dividing by a vanishing margin.
  const VideoLevels big = videoLevels(f.data(), f.stride, W, H, 1e6f, 1e6f);
  EXPECT_EQ(big.factor[0], L.factor[0]);
}

}  // namespace

namespace {

// Luma detail of a frame (colour in bytes 0..2): mean |4 Y - the 4 neighbours|.
double detail(const Frame& f) {
  auto y = [&](int x, int r) {
    const uint8_t* p = f.at(x, r);
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  };
  double s = 0;
  for (int r = 1; r < f.height - 1; ++r)
    for (int x = 1; x < f.width - 1; ++x) s += std::fabs(4 * y(x, r) - y(x - 1, r) - y(x + 1, r) - y(x, r - 1) - y(x, r + 1));
  return s / ((f.width - 2.0) * (f.height - 2.0));
}

TEST(ZoomSharpen, RefusesSettingsOutOfRange) {
  struct Case {
    int w, h;
    float sharpen, zoomX, zoomY, luma, chroma;
  };
  const Case cases[] = {{64, 48, 10.5f, 1, 1, 0, 0}, {64, 48, 1, 1, 0.005f, 0, 0}, {64, 48, 1, 10.5f, 1, 0, 0},
                        {64, 48, -0.1f, 1, 1, 0, 0}, {64, 48, 1, 1, 1, 2.1f, 0},    {64, 48, 1, 1, 1, 0, -1},
                        {7, 48, 1, 1, 1, 0, 0},      {64, 7, 1, 1, 1, 0, 0},        {64, 48, NAN, 1, 1, 0, 0}};
  for (const Case& c : cases) {
    Frame f(64, 48, 100);
    EXPECT_EQ(videoZoomSharpen(f.data(), f.stride, c.w, c.h, c.sharpen, c.zoomX, c.zoomY, c.luma, c.chroma), 0)
        << c.w << "x" << c.h << " " << c.sharpen << " " << c.zoomX << " " << c.zoomY;
    EXPECT_EQ(f.px, Frame(64, 48, 100).px);
  }
}

TEST(ZoomSharpen, SharpensAndStretchesAPhoto) {
  // A dull copy of a photo (colours squeezed into 60 .. 190): the levels correction
  // widens its range, the sharpening raises its detail; byte 3 stays.
  const interlaced::Photo photo = interlaced::loadPhoto("chelsea.png");
  ASSERT_FALSE(photo.empty());
  Frame f = interlaced::fieldTimePicture(photo, 200, 150, {0, 0, 100, 60}, 0, 0, 0x7B);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x)
      for (int c = 0; c < 3; ++c) f.at(x, y)[c] = static_cast<uint8_t>(60 + f.at(x, y)[c] * 130 / 255);
  auto range = [](const Frame& g) {
    int lo = 255, hi = 0;
    for (int y = 8; y < g.height - 8; ++y)
      for (int x = 8; x < g.width - 8; ++x) {
        lo = std::min<int>(lo, g.at(x, y)[1]);
        hi = std::max<int>(hi, g.at(x, y)[1]);
      }
    return hi - lo;
  };
  Frame levelled = f, sharpened = f;
  ASSERT_EQ(videoZoomSharpen(levelled.data(), levelled.stride, 200, 150, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f), 1);
  EXPECT_GT(range(levelled), range(f) + 20);
  ASSERT_EQ(videoZoomSharpen(sharpened.data(), sharpened.stride, 200, 150, 2.0f, 1.0f, 1.0f, 0.0f, 0.0f), 1);
  EXPECT_GT(detail(sharpened), 1.3 * detail(f));
  for (const Frame* g : {&levelled, &sharpened})
    for (int y = 0; y < 150; y += 7)
      for (int x = 0; x < 200; x += 5) ASSERT_EQ(g->at(x, y)[3], 0x7B);
}

}  // namespace

#include "video/video_finish.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "interlaced_frames.h"
#include "video/plane_resample.h"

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

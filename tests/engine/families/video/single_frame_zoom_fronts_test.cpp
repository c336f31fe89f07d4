/*
 * Tests two front ends that work on caller-owned interleaved buffers. The plane zoom is compared
 * byte by byte with a small model of its rounding and edge rules, sentinel bytes showing what it
 * must leave alone. The frame window call writes its result over the centre frame, so expected
 * values are computed from that frame before each successful call.
 */
#include "families/video/single_frame_zoom_fronts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "plane_records.h"
#include "families/video/frame_layout.h"

namespace {

TEST(SingleFrameZoomFront, PlaneFrontZoomsOneChannelOfAnInterleavedBuffer) {
  // Channel 1 of 3-byte pixels, 5 x 3 samples, rows 16 bytes apart; the destination's
  // rows are 32 bytes apart. The other channels of the destination are never written.
  const int w = 5, h = 3;
  const int s[3][5] = {{10, 13, 20, 7, 0}, {11, 10, 40, 9, 255}, {30, 31, 0, 4, 100}};
  // The filler 99 occurs nowhere in the samples, so it marks the bytes that lie between them and
  // at the row ends.
  std::vector<uint8_t> src(16 * h, 99);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) src[j * 16 + i * 3] = static_cast<uint8_t>(s[j][i]);
  // Past the last column or row the nearest edge sample is repeated, so the last column's
  // right-hand mean is the sample itself.
  auto at = [&](int i, int j) { return s[std::min(j, h - 1)][std::min(i, w - 1)]; };
  // Halves round to even: 10 and 13 give 11.5 and so 12, while 10 and 11 give 10.5 and so 10.
  auto mean = [](int a, int b) { return (a + b + (((a + b) >> 1) & 1)) >> 1; };
  for (const auto& [sx, sy] : {std::pair{2, 2}, std::pair{1, 2}}) {
    std::vector<uint8_t> dst(32 * 2 * h, 1);
    ASSERT_EQ(zoom2XFrontPlane8u(src.data(), 3, 16, w, h, dst.data(), 32, sx, sy), 1);
    for (int y = 0; y < 2 * h; ++y)
      for (int x = 0; x < 32; ++x) {
        const int v = dst[y * 32 + x];
        // Even at double width the samples span 30 of the 32 bytes in a row, so the row's tail is
        // checked as well.
        if (x % 3 != 0 || x / 3 >= w * sx) {
          ASSERT_EQ(v, 1) << x << "," << y;
          continue;
        }
        const int i = x / 3 / sx, j = y / 2;
        const int right = sx == 2 && (x / 3) % 2 == 1, below = y % 2 == 1;
        const int top = right ? mean(at(i, j), at(i + 1, j)) : at(i, j);
        const int bottom = right ? mean(at(i, j + 1), at(i + 1, j + 1)) : at(i, j + 1);
        // The diagonal sample is a mean of two already rounded row means, which can differ from
        // averaging four samples at once. At x = 3, y = 1: mean(13, 20) = 16, mean(10, 40) = 25,
        // and their mean is 20, whereas 83 / 4 would round to 21.
        const int want = !below ? top : (right ? mean(bottom, top) : mean(at(i, j), at(i, j + 1)));
        ASSERT_EQ(v, want) << "scale " << sx << " at " << x / 3 << "," << y;
      }
  }
  // Scale (2, 1) and (1, 1) are refused before anything is written.
  for (const auto& [sx, sy] : {std::pair{2, 1}, std::pair{1, 1}, std::pair{3, 2}}) {
    // A width factor of 3 is refused too, even with the accepted height factor 2.
    std::vector<uint8_t> dst(32 * 2 * h, 1);
    EXPECT_EQ(zoom2XFrontPlane8u(src.data(), 3, 16, w, h, dst.data(), 32, sx, sy), 0);
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t v) { return v == 1; }));
  }
}

TEST(FrameWindowFront, CentreFrameTakesTheResultAndLargeWindowsAreRefused) {
  const int w = 6, h = 4;
  std::vector<uint16_t> frames[9];
  uint16_t* ptrs[9];
  for (int i = 0; i < 9; ++i) {
    frames[i].resize(static_cast<size_t>(3) * w * h);
    // The largest value is 8000 + 37 * 71 = 10627, so reading the samples as int16_t below does
    // not change them.
    for (size_t k = 0; k < frames[i].size(); ++k) frames[i][k] = static_cast<uint16_t>(1000 * i + 37 * k);
    ptrs[i] = frames[i].data();
  }
  const std::vector<uint16_t> before[3] = {frames[0], frames[1], frames[2]};
  EXPECT_EQ(frameWindowFrontRGB16(ptrs, 4, w, h, 0, 0, 0, 0), 0);
  EXPECT_EQ(frameWindowFrontRGB16(ptrs, -1, w, h, 0, 0, 0, 0), 0);
  for (int i = 0; i < 9; ++i)
    for (size_t k = 0; k < frames[i].size(); ++k) ASSERT_EQ(frames[i][k], static_cast<uint16_t>(1000 * i + 37 * k));
  // n = 1: frame 1 is the centre; kept as YUV it holds the frame's own YUV planes.
  OwnedPlanes3<int16_t> yuv(w, h);
  // This must come before the call, which overwrites frame 1 with its result.
  importRGB16Plane(reinterpret_cast<const int16_t*>(ptrs[1]), 3 * w, w, h, &yuv.rec);
  ASSERT_EQ(frameWindowFrontRGB16(ptrs, 1, w, h, 0, 0, 0, 1), 1);
  // The outer frames stay as they were; the n = 0 case below also relies on frame 0 still holding
  // its original samples.
  EXPECT_EQ(frames[0], before[0]);
  EXPECT_EQ(frames[2], before[2]);
  // The planes come back interleaved in the unsigned buffer, so the cast to int16_t restores the
  // sign of negative samples.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(static_cast<int16_t>(frames[1][(y * w + x) * 3 + c]), yuv.at(c, x, y));
  // n = 0, converted back: the single frame goes through the YUV round trip.
  OwnedPlanes3<int16_t> yuv0(w, h);
  importRGB16Plane(reinterpret_cast<const int16_t*>(ptrs[0]), 3 * w, w, h, &yuv0.rec);
  std::vector<uint16_t> want0(frames[0].size());
  exportRGB16PlanesB(&yuv0.rec, want0.data(), w, h, 1);
  ASSERT_EQ(frameWindowFrontRGB16(ptrs, 0, w, h, 0, 0, 0, 0), 1);
  EXPECT_EQ(frames[0], want0);
  // The exact match above covers the conversion path; this bound limits how far the round trip may
  // drift from the original RGB.
  for (size_t k = 0; k < frames[0].size(); ++k) ASSERT_NEAR(frames[0][k], before[0][k], 16) << k;
}

}  // namespace

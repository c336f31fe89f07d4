#include "families/video/sr_packed_front_ends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "plane_records.h"
#include "families/video/frame_colour8.h"
#include "families/video/phase_planes.h"
#include "families/video/sr_zoom2x_kernel.h"

namespace {

const float kNoise[4] = {8, 8, 8, 8}, kSelf[4] = {1, 1, 1, 1}, kChroma[4] = {0.5f, 0.5f, 0.5f, 0.5f};
const float kBias[4] = {0.5f, 0.5f, 0.5f, 0.5f}, kSigmas[4] = {1, 1, 1, 1};
const int kCounts[2] = {3, 3};
const int kRefused[2] = {0, 0};  // the kernels refuse these counts and copy the centre frame

// Frame i of a sequence: packed pixels of `bpp` bytes (colour in the last three) that
// differ from frame to frame, so that the centre's pixels can be told apart.
std::vector<uint8_t> frame(int i, int w, int h, int bpp, int step) {
  std::vector<uint8_t> f(static_cast<size_t>(step) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        f[static_cast<size_t>(y) * step + x * bpp + bpp - 3 + c] =
            static_cast<uint8_t>(20 + 25 * i + 3 * x + 5 * y + 40 * c);
  return f;
}

// The colour of a packed pixel after the trip through BT.601 YCbCr (or only into it).
void roundTrip(const uint8_t* p, uint8_t* out, bool convert) {
  uint8_t y, cb, cr;
  vcolour::rgbToYCbCr601(p[0], p[1], p[2], &y, &cb, &cr);
  if (convert) {
    vcolour::yCbCr601ToRgb(y, cb, cr, out, out + 1, out + 2);
  } else {
    out[0] = y;
    out[1] = cb;
    out[2] = cr;
  }
}

TEST(SrPackedFrontEnds, RefusedCallsWriteNothing) {
  std::vector<uint8_t> f[9];
  const uint8_t* ptrs[9];
  int steps[9];
  for (int i = 0; i < 9; ++i) {
    f[i] = frame(i, 8, 8, 4, 32);
    ptrs[i] = f[i].data();
    steps[i] = 32;
  }
  std::vector<uint8_t> dst(64 * 16, 7);
  const std::vector<uint8_t> before = dst;
  EXPECT_EQ(srDenoise2XFront(ptrs, 2, 8, 8, dst.data(), kNoise, kSelf, kChroma, kCounts, kBias, kSigmas, kSigmas, 0,
                             1.0f),
            0);
  EXPECT_EQ(sr2X7FrameFront(ptrs, 2, 8, 8, dst.data(), kNoise, kSelf, 3, 0), 0);
  EXPECT_EQ(srDenoise2XFrontARGB(ptrs, steps, 8, 8, 5, 0, 0, 8, 8, dst.data(), 64, kNoise, kSelf, kChroma, kCounts,
                                 kBias, 0, 1.0f),
            0);
  for (int count : {8, 2, 11})
    EXPECT_EQ(srDenoiseFrontARGB(0, ptrs, steps, 8, 8, count, 0, 0, 8, 8, dst.data(), 32, kCounts, 0, 5, 1, 1, 0.5f,
                                 0.5f),
              0);
  EXPECT_EQ(srDenoiseFrontARGB(1, ptrs, steps, 8, 8, 7, 0, 0, 8, 8, dst.data(), 32, kCounts, 0, 5, 1, 1, 0.5f, 0.5f),
            1);
  EXPECT_EQ(srDenoiseFrontARGB(3, ptrs, steps, 8, 8, 7, 0, 0, 8, 8, dst.data(), 32, kCounts, 0, 5, 1, 1, 0.5f, 0.5f),
            0);
  // A block outside the frame, and a null frame in the list.
  EXPECT_EQ(srDenoise2XFrontARGB(ptrs, steps, 8, 8, 7, 8, 0, 8, 8, dst.data(), 64, kNoise, kSelf, kChroma, kCounts,
                                 kBias, 0, 1.0f),
            0);
  const uint8_t* withNull[7] = {ptrs[0], ptrs[1], nullptr, ptrs[3], ptrs[4], ptrs[5], ptrs[6]};
  EXPECT_EQ(srDenoise2XFrontARGB(withNull, steps, 8, 8, 7, 0, 0, 8, 8, dst.data(), 64, kNoise, kSelf, kChroma,
                                 kCounts, kBias, 0, 1.0f),
            0);
  EXPECT_EQ(dst, before);
  uint8_t* rgb[11];
  for (int i = 0; i < 9; ++i) rgb[i] = f[i].data();
  EXPECT_EQ(srDenoiseFront(rgb, 5, 8, 8, kCounts, kSigmas, 0, 5, 1, 1, 0.5f, 0.5f), 0);
  EXPECT_EQ(srDenoiseFront(rgb, -1, 8, 8, kCounts, kSigmas, 0, 5, 1, 1, 0.5f, 0.5f), 0);
  OwnedPlane<uint8_t> plane(8, 8), out(16, 16);
  const PlaneImage<uint8_t>* planes[7] = {&plane.rec, &plane.rec, &plane.rec, &plane.rec,
                                          &plane.rec, &plane.rec, &plane.rec};
  EXPECT_EQ(srZoom2XFront8u(planes, 5, 0, 0, 8, 8, &out.rec, kNoise, kSelf, kCounts, kBias, 1.0f), 0);
}

TEST(SrPackedFrontEnds, WholeFrame2XWritesTheCentreFramePhases) {
  // With counts the kernels refuse, their four phases are copies of the centre frame (3):
  // the 2x RGB8 frame is that frame pixel-replicated, through YCbCr and back, or left in
  // YCbCr with showConfidence.
  const int w = 12, h = 10;
  std::vector<uint8_t> f[7];
  const uint8_t* ptrs[7];
  for (int i = 0; i < 7; ++i) {
    f[i] = frame(i, w, h, 3, 3 * w);
    ptrs[i] = f[i].data();
  }
  for (int run = 0; run < 4; ++run) {
    const int show = run % 2;
    std::vector<uint8_t> dst(static_cast<size_t>(12) * w * h, 7);
    if (run < 2)
      ASSERT_EQ(srDenoise2XFront(ptrs, 3, w, h, dst.data(), kNoise, kSelf, kChroma, kRefused, kBias, kSigmas,
                                 kSigmas, show, 1.0f),
                1);
    else
      ASSERT_EQ(sr2X7FrameFront(ptrs, 3, w, h, dst.data(), kNoise, kSelf, 0, show), 1);
    for (int y = 0; y < 2 * h; ++y)
      for (int x = 0; x < 2 * w; ++x) {
        uint8_t want[3];
        roundTrip(&f[3][(static_cast<size_t>(y / 2) * w + x / 2) * 3], want, show == 0);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(dst[(static_cast<size_t>(y) * 2 * w + x) * 3 + c], want[c]) << x << "," << y;
      }
  }
}

TEST(SrPackedFrontEnds, WholeFrame2XBorderRepeatsTheCentreFrame) {
  // Working kernels leave the outer 3 pixels of their phases alone: the outer 6 pixels of
  // the 2x frame repeat the centre frame's pixels.
  const int w = 64, h = 48;
  std::vector<uint8_t> f[7];
  const uint8_t* ptrs[7];
  for (int i = 0; i < 7; ++i) {
    f[i] = frame(i, w, h, 3, 3 * w);
    ptrs[i] = f[i].data();
  }
  for (int kind = 0; kind < 2; ++kind) {
    std::vector<uint8_t> dst(static_cast<size_t>(12) * w * h, 7);
    if (kind == 0)
      ASSERT_EQ(srDenoise2XFront(ptrs, 3, w, h, dst.data(), kNoise, kSelf, kChroma, kCounts, kBias, kSigmas, kSigmas,
                                 0, 1.0f),
                1);
    else
      ASSERT_EQ(sr2X7FrameFront(ptrs, 3, w, h, dst.data(), kNoise, kSelf, 3, 0), 1);
    for (int y = 0; y < 2 * h; ++y)
      for (int x = 0; x < 2 * w; ++x) {
        if (x >= 6 && y >= 6 && x < 2 * w - 6 && y < 2 * h - 6) continue;
        uint8_t want[3];
        roundTrip(&f[3][(static_cast<size_t>(y / 2) * w + x / 2) * 3], want, true);
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(dst[(static_cast<size_t>(y) * 2 * w + x) * 3 + c], want[c]) << kind << " at " << x << "," << y;
      }
  }
}

TEST(SrPackedFrontEnds, DenoiseFrontReplacesOnlyTheCentreFrame) {
  // A noise level below the kernel's threshold leaves the centre frame as it was: the
  // front end writes it back through YCbCr. radius 0: the only frame is input and output.
  const int w = 20, h = 18;
  for (int radius : {0, 2}) {
    std::vector<uint8_t> f[5];
    uint8_t* ptrs[5];
    for (int i = 0; i <= 2 * radius; ++i) {
      f[i] = frame(i, w, h, 3, 3 * w);
      ptrs[i] = f[i].data();
    }
    ASSERT_EQ(srDenoiseFront(ptrs, radius, w, h, kCounts, kSigmas, 0, 0.5f, 1.0f, 1.0f, 0.5f, 0.5f), 1);
    for (int i = 0; i <= 2 * radius; ++i) {
      const std::vector<uint8_t> orig = frame(i, w, h, 3, 3 * w);
      for (size_t k = 0; k < orig.size(); k += 3) {
        uint8_t want[3] = {orig[k], orig[k + 1], orig[k + 2]};
        if (i == radius) roundTrip(&orig[k], want, true);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(f[i][k + c], want[c]) << "frame " << i << " at " << k / 3;
      }
    }
  }
}

TEST(SrPackedFrontEnds, ArgbBlocksWriteOnlyTheirClippedBlock) {
  // 30 x 20 ARGB8 frames (rows 128 bytes apart). Refused counts: the block comes back as
  // the centre frame pixel-replicated; byte 0 and everything outside the block stay.
  const int w = 30, h = 20;
  std::vector<uint8_t> f[9];
  const uint8_t* ptrs[9];
  int steps[9];
  for (int i = 0; i < 9; ++i) {
    f[i] = frame(i, w, h, 4, 128);
    ptrs[i] = f[i].data();
    steps[i] = 128;
  }
  // Two adjacent blocks, the second clipped at the right edge (x + 16 > 30).
  std::vector<uint8_t> dst(static_cast<size_t>(256) * 2 * h, 7);
  for (int bx : {0, 16})
    ASSERT_EQ(srDenoise2XFrontARGB(ptrs, steps, w, h, 7, bx, 4, 16, 8, dst.data(), 256, kNoise, kSelf, kChroma,
                                   kRefused, kBias, 0, 1.0f),
              1);
  for (int y = 0; y < 2 * h; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t* d = &dst[static_cast<size_t>(y) * 256 + 4 * x];
      const bool inside = x < 2 * w && y >= 8 && y < 24;
      EXPECT_EQ(d[0], 7);
      uint8_t want[3] = {7, 7, 7};
      if (inside) roundTrip(&f[3][static_cast<size_t>(y / 2) * 128 + 4 * (x / 2) + 1], want, true);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(d[1 + c], want[c]) << x << "," << y;
    }
  // The 1x block front end with frameCount 3 (centre 1) and a noise level that leaves the
  // centre as it is.
  std::vector<uint8_t> one(static_cast<size_t>(128) * h, 7);
  ASSERT_EQ(srDenoiseFrontARGB(0, ptrs, steps, w, h, 3, 25, 15, 8, 8, one.data(), 128, kCounts, 0, 0.5f, 1.0f, 1.0f,
                               0.5f, 0.5f),
            1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* d = &one[static_cast<size_t>(y) * 128 + 4 * x];
      uint8_t want[3] = {7, 7, 7};
      if (x >= 25 && y >= 15) roundTrip(&f[1][static_cast<size_t>(y) * 128 + 4 * x + 1], want, true);
      EXPECT_EQ(d[0], 7);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(d[1 + c], want[c]) << x << "," << y;
    }
}

// The zoomed block of a 20 x 45 block at (50, 30) covers 40 x 90 pixels of a destination
// filled with 7: they were written (most of them changed), nothing else.
template <class T>
void expectOnlyTheBlockWritten(OwnedPlane<T>& dst) {
  int changed = 0;
  for (int y = 0; y < dst.rec.size.height; ++y)
    for (int x = 0; x < dst.rec.size.width; ++x) {
      if (x < 100 || x >= 140 || y < 60 || y >= 150) {
        ASSERT_EQ(dst.at(x, y), 7) << x << "," << y;
      }
      changed += dst.at(x, y) != 7;
    }
  EXPECT_GT(changed, 3000);
}

TEST(SrPackedFrontEnds, PlaneZoomRunsTheKernelOnTheBlockWindow) {
  // A block of 20 x 45 at (50, 30) of 90 x 80 planes, clipped to nothing: the kernel sees
  // the seven 96 x 122 windows at (12, -8) (height 45 + 76 rounded up to even), edge
  // replicated, and the block's phases land at (100, 60) of the 2x plane.
  const int w = 90, h = 80;
  std::vector<std::unique_ptr<OwnedPlane<uint8_t>>> f;
  const PlaneImage<uint8_t>* planes[7];
  for (int i = 0; i < 7; ++i) {
    f.push_back(std::make_unique<OwnedPlane<uint8_t>>(
        w, h, [i](int x, int y) { return (x * 7 + y * 3 + i * 2 + ((x / 9 + y / 7) % 2) * 60) % 256; }));
    planes[i] = &f.back()->rec;
  }
  OwnedPlane<uint8_t> dst(2 * w, 2 * h, [](int, int) { return 7; });
  ASSERT_EQ(srZoom2XFront8u(planes, 7, 50, 30, 20, 45, &dst.rec, kNoise, kSelf, kCounts, kBias, 1.2f), 1);

  std::vector<std::unique_ptr<OwnedPlane<uint8_t>>> win;
  PlaneImage<uint8_t> recs[7];
  for (int i = 0; i < 7; ++i) {
    win.push_back(std::make_unique<OwnedPlane<uint8_t>>(96, 122, [&](int x, int y) {
      return f[i]->at(std::clamp(x + 12, 0, w - 1), std::clamp(y - 8, 0, h - 1));
    }));
    recs[i] = win.back()->rec;
  }
  OwnedPlane<uint8_t> p00(96, 122), p10(96, 122), p01(96, 122), p11(96, 122);
  srZoom2XKernel8u(recs, 3, &p00.rec, &p10.rec, &p01.rec, &p11.rec, 1.2f, kNoise, kSelf, kCounts, kBias, 0);
  OwnedPlane<uint8_t> want(2 * w, 2 * h, [](int, int) { return 7; });
  storeSR2XPhases8u(&p00.rec, &p10.rec, &p01.rec, &p11.rec, 38, 38, &want.rec, 50, 30, 20, 45);
  EXPECT_EQ(dst.values(), want.values());
  expectOnlyTheBlockWritten(dst);
}

TEST(SrPackedFrontEnds, PlaneZoom16sRunsTheKernelOnTheBlockWindow) {
  // 16-bit planes of 90 x 160 and a block of 20 x 45 at (50, 30): the kernel sees the
  // seven 96 x 122 windows at (12, -8), edge replicated above and on the right, all of it
  // above the bottom edge; each phase with its own temporal bias.
  const int w = 90, h = 160;
  const float bias[4] = {0.3f, 0.7f, 0.2f, 0.9f};
  std::vector<std::unique_ptr<OwnedPlane<int16_t>>> f;
  const PlaneImage<int16_t>* planes[7];
  for (int i = 0; i < 7; ++i) {
    f.push_back(std::make_unique<OwnedPlane<int16_t>>(w, h, [i](int x, int y) {
      return 64 * ((x * 7 + y * 3 + i * 2 + ((x / 9 + y / 7) % 2) * 60) % 256) - 8192;
    }));
    planes[i] = &f.back()->rec;
  }
  const float noise[4] = {512, 512, 512, 512};
  OwnedPlane<int16_t> dst(2 * w, 2 * h, [](int, int) { return 7; });
  ASSERT_EQ(srZoom2XFront16s(planes, 7, 50, 30, 20, 45, &dst.rec, noise, kSelf, kCounts, bias, 1.2f), 1);

  std::vector<std::unique_ptr<OwnedPlane<int16_t>>> win;
  PlaneImage<int16_t> recs[7];
  for (int i = 0; i < 7; ++i) {
    win.push_back(std::make_unique<OwnedPlane<int16_t>>(96, 122, [&](int x, int y) {
      return f[i]->at(std::clamp(x + 12, 0, w - 1), std::clamp(y - 8, 0, h - 1));
    }));
    recs[i] = win.back()->rec;
  }
  OwnedPlane<int16_t> p00(96, 122), p10(96, 122), p01(96, 122), p11(96, 122);
  srZoom2XKernel16s(recs, 3, &p00.rec, &p10.rec, &p01.rec, &p11.rec, 1.2f, noise, kSelf, kCounts, bias, 0);
  OwnedPlane<int16_t> want(2 * w, 2 * h, [](int, int) { return 7; });
  storeSR2XPhases16s(&p00.rec, &p10.rec, &p01.rec, &p11.rec, 38, 38, &want.rec, 50, 30, 20, 45);
  EXPECT_EQ(dst.values(), want.values());
  expectOnlyTheBlockWritten(dst);
}

}  // namespace

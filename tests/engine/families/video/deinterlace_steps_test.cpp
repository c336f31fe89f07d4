#include "families/video/deinterlace_steps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "interlaced_frames.h"
#include "families/video/field_block_drivers.h"
#include "families/video/frame_colour8.h"

namespace {

using interlaced::Frame;

std::vector<uint8_t*> pointers(std::vector<Frame>& frames) {
  std::vector<uint8_t*> p;
  for (Frame& f : frames) p.push_back(f.data());
  return p;
}

TEST(FieldModeDetect, TellsTheFieldOrderOfAMovingPhoto) {
  const interlaced::Photo photo = interlaced::loadPhoto("motorcycle_left.png");
  ASSERT_FALSE(photo.empty());
  const int W = 720, H = 576;
  const interlaced::Motion pan{3, 1, 100, 80};
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    int want;
  };
  std::vector<Case> cases;
  cases.push_back({"even first", interlaced::interlacedFrames(photo, W, H, pan, 4, true), 3});
  cases.push_back({"odd first", interlaced::interlacedFrames(photo, W, H, pan, 4, false), 2});
  std::vector<Frame> progressive;
  for (int f = 0; f < 4; ++f) progressive.push_back(interlaced::fieldTimePicture(photo, W, H, pan, 2 * f));
  cases.push_back({"progressive pan", progressive, 1});
  cases.push_back({"still", std::vector<Frame>(4, progressive[0]), 1});
  for (Case& c : cases) {
    auto p = pointers(c.frames);
    EXPECT_EQ(detectFieldMode(p.data(), 4, c.frames[0].stride, W, H, 0.015f), c.want) << c.name;
  }
  auto p = pointers(cases[0].frames);
  EXPECT_EQ(detectFieldMode(p.data(), 3, cases[0].frames[0].stride, W, H, 0.015f), -1);
  // Small frames count as progressive and are not read.
  uint8_t* none[4] = {nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(detectFieldMode(none, 4, 4 * 499, 499, 1080, 0.015f), 1);
  EXPECT_EQ(detectFieldMode(none, 0, 4 * 1920, 1920, 399, 0.015f), 1);
}

TEST(FieldModeDetect, NormsCompareFieldsWithTheOtherFieldInterpolated) {
  // A: rows alternate 10 (even) and 20 (odd); B: every row 30. Over the window of
  // (width - 16) x (height / 2 - 8) samples each norm is |difference| x sqrt(count).
  const int W = 40, H = 36;
  std::vector<uint8_t> A(W * H), B(W * H, 30);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) A[y * W + x] = y % 2 ? 20 : 10;
  double out[6];
  ASSERT_EQ(fieldMatchNorms(A.data(), B.data(), W, W, H, out), 1);
  const double n = std::sqrt(double((W - 16) * (H / 2 - 8)));
  const double want[6] = {10 * n, 10 * n, 20 * n, 10 * n, 20 * n, 10 * n};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(out[k], want[k], 1e-9) << k;
}

TEST(DeinterlaceGrid, BlocksOfAbout128) {
  struct Case {
    int w, h, extra, bx, by, bw, bh;
  };
  const Case cases[] = {{1920, 400, 1, 15, 3, 130, 136}, {1920, 1080, 1, 15, 8, 130, 136},
                        {720, 576, 2, 5, 4, 146, 148},   {200, 100, 2, 2, 2, 102, 52},
                        {-200, -100, 2, 2, 2, 102, 52},  {3, 2, 1, 2, 2, 2, 4}};
  for (const Case& c : cases) {
    const DeinterlaceGrid g = deinterlaceBlockGrid(c.w, c.h, c.extra);
    EXPECT_EQ(g.bx, c.bx) << c.w << "x" << c.h;
    EXPECT_EQ(g.by, c.by) << c.w << "x" << c.h;
    EXPECT_EQ(g.bw, c.bw) << c.w << "x" << c.h;
    EXPECT_EQ(g.bh, c.bh) << c.w << "x" << c.h;
  }
}

// A stand-in block deinterlacer that marks every pixel of its block with the pass it
// saw: byte 0 = index of the window's middle frame, byte 1 = currentIsEven, byte 2 =
// topFieldFirst, and counts covered pixels in byte 3. Blocks run side by side: the
// strength they saw is stored atomically.
struct Marker {
  uint8_t* const* all;
  int stride, width, height;
  std::atomic<float> strength{0};
  void operator()(uint8_t* const* window, uint8_t* out, int x0, int y0, int bw, int bh, int even, int tff,
                  float s) {
    strength.store(s, std::memory_order_relaxed);
    const int mid = static_cast<int>(window - all) + 2;
    for (int y = y0; y < std::min(height, y0 + bh); ++y)
      for (int x = x0; x < std::min(width, x0 + bw); ++x) {
        uint8_t* p = out + static_cast<std::ptrdiff_t>(y) * stride + 4 * x;
        p[0] = static_cast<uint8_t>(mid);
        p[1] = static_cast<uint8_t>(even);
        p[2] = static_cast<uint8_t>(tff);
        p[3] = static_cast<uint8_t>(p[3] + 1);
      }
  }
};

struct Progress {
  std::vector<int> seen;
  int stopAfter = 100;
  static int call(void* ctx, int perMille) {
    auto* self = static_cast<Progress*>(ctx);
    self->seen.push_back(perMille);
    return static_cast<int>(self->seen.size()) < self->stopAfter ? 1 : 0;
  }
};

TEST(DeinterlaceFrames, SevenPassesAtFieldRate) {
  const int W = 300, H = 200;
  for (int mode = 2; mode <= 3; ++mode) {
    std::vector<Frame> frames(8, Frame(W, H, 0));
    for (int k = 0; k < 8; ++k) frames[k].at(0, 0)[3] = static_cast<uint8_t>(200 + k);
    auto p = pointers(frames);
    Marker m{p.data(), frames[0].stride, W, H};
    Progress progress;
    const float noise[3] = {9.5f, 0, 0};
    ASSERT_EQ(deintsteps::deinterlaceFrames(m, p.data(), frames[0].stride, W, H, noise, mode, Progress::call,
                                            &progress, 50, 500),
              1);
    EXPECT_EQ(progress.seen, (std::vector<int>{114, 178, 242, 306, 370, 434, 498}));
    EXPECT_EQ(m.strength.load(), 8.0f);
    for (int k = 0; k < 7; ++k) {
      const bool earlier = k % 2 == 0;
      const int even = (earlier && mode == 3) || (!earlier && mode == 2);
      for (int y : {0, 77, H - 1})
        for (int x : {0, 150, W - 1}) {
          const uint8_t* px = frames[k].at(x, y);
          ASSERT_EQ(px[0], k / 2 + 2) << "mode " << mode << " pass " << k;
          ASSERT_EQ(px[1], even) << "mode " << mode << " pass " << k;
          ASSERT_EQ(px[2], mode == 3 ? 1 : 0);
          // Every pixel is covered by exactly one block; the rest of byte 3 is the middle frame's.
          ASSERT_EQ(px[3], (x == 0 && y == 0 ? 200 + k / 2 + 2 : 0) + 1);
        }
    }
    EXPECT_EQ(frames[7].at(0, 0)[3], 207);
    EXPECT_EQ(frames[7].at(5, 5)[0], 0);
  }
}

TEST(DeinterlaceFrames, CancelAndOtherModesLeaveTheFramesAlone) {
  const int W = 64, H = 48;
  const float noise[3] = {1, 0, 0};
  struct Case {
    int mode, stopAfter, result;
  };
  const Case cases[] = {{3, 1, 1}, {1, 100, 1}, {0, 100, 1}, {4, 100, 1}, {5, 100, 5}, {-1, 100, -1}};
  for (const Case& c : cases) {
    std::vector<Frame> frames(8, Frame(W, H, 9));
    auto p = pointers(frames);
    Marker m{p.data(), frames[0].stride, W, H};
    Progress progress;
    progress.stopAfter = c.stopAfter;
    EXPECT_EQ(deintsteps::deinterlaceFrames(m, p.data(), frames[0].stride, W, H, noise, c.mode, Progress::call,
                                            &progress, 0, 1000),
              c.result)
        << c.mode;
    for (const Frame& f : frames) ASSERT_EQ(f.px, Frame(W, H, 9).px) << c.mode;
    EXPECT_EQ(m.strength.load(), c.stopAfter == 1 ? 5.0f : 0.0f);
  }
}

TEST(Deinterlace5Frames, FieldChoiceAndCount) {
  const int W = 100, H = 60;
  std::vector<Frame> frames(5, Frame(W, H, 0));
  auto p = pointers(frames);
  struct Case {
    int oddFirst, earlierField, even, tff;
  };
  const Case cases[] = {{0, 1, 1, 1}, {0, 0, 0, 1}, {1, 1, 0, 0}, {1, 0, 1, 0}};
  for (const Case& c : cases) {
    Frame dst(W, H, 0);
    Marker m{p.data(), dst.stride, W, H};
    ASSERT_EQ(deintsteps::deinterlace5Frames(m, p.data(), 5, W, H, dst.data(), c.oddFirst, c.earlierField, 6.5f), 1);
    EXPECT_EQ(dst.at(W - 1, H - 1)[1], c.even);
    EXPECT_EQ(dst.at(0, 0)[2], c.tff);
    EXPECT_EQ(m.strength.load(), 6.5f);
  }
  Frame dst(W, H, 7);
  Marker m{p.data(), dst.stride, W, H};
  EXPECT_EQ(deintsteps::deinterlace5Frames(m, p.data(), 4, W, H, dst.data(), 0, 1, 6.5f), 0);
  EXPECT_EQ(dst.px, Frame(W, H, 7).px);
}

}  // namespace

namespace {

TEST(Deinterlace5Frames, LineAveragingThroughTheFieldDeinterlacer) {
  // Strength below 0.50001 makes the deinterlacer average lines: rebuilt rows hold the
  // rounded mean of the luma above and below with the chroma likewise averaged, kept
  // rows the photo's colour through YCbCr and back; byte 3 and the rows the blocks do
  // not rebuild keep dst's content. The destination has its own stride.
  const interlaced::Photo photo = interlaced::loadPhoto("rocket.jpg");
  ASSERT_FALSE(photo.empty());
  const int W = 150, H = 101;
  auto frames = interlaced::interlacedFrames(photo, W, H, {2, 2, 100, 200}, 5, false, 0, 0x33);
  auto p = pointers(frames);
  Frame dst(W + 5, H, 0x99);
  dst.width = W;
  ASSERT_EQ(deinterlace5Frames_Y(p.data(), 5, frames[0].stride, W, H, dst.data(), dst.stride, 1, 1, 0.4f), 1);
  // oddFirst, earlier field: the odd rows of frame 2 are kept.
  const Frame& mid = frames[2];
  int rebuiltRows = 0;
  for (int y = 1; y + 2 < H; y += 2) {
    for (int x = 0; x < W; ++x) {
      ASSERT_EQ(dst.at(x, y)[3], 0x99);
      const uint8_t* a = mid.at(x, y);
      const uint8_t* b = mid.at(x, y + 2);
      uint8_t ya[3], yb[3], rgb[3];
      vcolour::rgbToYCbCr601(a[0], a[1], a[2], ya, ya + 1, ya + 2);
      vcolour::rgbToYCbCr601(b[0], b[1], b[2], yb, yb + 1, yb + 2);
      ya[0] = vcolour::luma601(a[0], a[1], a[2]);
      yb[0] = vcolour::luma601(b[0], b[1], b[2]);
      int m[3];
      for (int c = 0; c < 3; ++c) {
        const int s = ya[c] + yb[c];
        m[c] = (s + ((s >> 1) & 1)) >> 1;
      }
      vcolour::yCbCr601ToRgb(m[0], m[1], m[2], rgb, rgb + 1, rgb + 2);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(dst.at(x, y + 1)[c], rgb[c]) << x << "," << y + 1;
    }
    ++rebuiltRows;
  }
  EXPECT_EQ(rebuiltRows, 49);
  EXPECT_EQ(dst.at(3, 0)[0], 0x99);  // row 0 is not rebuilt with the odd field kept
}

}  // namespace

namespace {

TEST(Deinterlace5Frames, RunsTheBlockDriverWithThePipelineSettings) {
  // Full strength: the step must equal the block driver called over the same grid with
  // two candidates, line weight 0.05 and balance 0.62 (frames with the colour one byte
  // later for the driver, which reads bytes 1..3).
  const interlaced::Photo photo = interlaced::loadPhoto("coffee.png");
  ASSERT_FALSE(photo.empty());
  const int W = 150, H = 101;
  const interlaced::Motion pan{2, 2, 200, 150};
  auto frames = interlaced::interlacedFrames(photo, W, H, pan, 5, true, 0, 0);
  auto shifted = interlaced::interlacedFrames(photo, W, H, pan, 5, true, 1, 0);
  auto p = pointers(frames);
  Frame dst(W, H, 0), want(W, H, 0);
  ASSERT_EQ(deinterlace5Frames_Y(p.data(), 5, frames[0].stride, W, H, dst.data(), dst.stride, 0, 0, 6.0f), 1);
  uint8_t* sp[5];
  int strides[5];
  for (int k = 0; k < 5; ++k) {
    sp[k] = shifted[k].data();
    strides[k] = shifted[k].stride;
  }
  const DeinterlaceGrid g = deinterlaceBlockGrid(W, H, 1);
  for (int i = 0; i < g.count(); ++i)
    deinterlaceField8uDriver(sp, strides, 5, want.data(), want.stride, W, H, (i % g.bx) * g.bw, (i / g.bx) * g.bh,
                             g.bw, g.bh, 0, 1, 2, 0, 6.0f, 0.05f, 0.62f);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(dst.at(x, y)[c], want.at(x, y)[1 + c]) << x << "," << y;
}

}  // namespace

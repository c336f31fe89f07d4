/*
 * Drives videoEnhanceFrames and its unchecked twin over eight-frame sequences and checks the
 * return codes, the progress values and the output pixels. sequence builds the input, ptrs lends
 * the raw pointers, and record logs the reported values in a Calls and decides whether the run
 * goes on. The output is held against frame 3 of the eight, in its noisy and its clean form. The
 * calls can write into the input frames, so a test that needs them afterwards keeps a copy or
 * builds a new sequence.
 */
#include "families/video/video_enhance_pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "interlaced_frames.h"

namespace {

using interlaced::Frame;

struct Calls {
  std::vector<int> values;
  int stopAt = -1;  // the reported value that cancels; -2 cancels every call
};
// Returning 0 asks the pipeline to stop. The value is stored first, so a cancelling value is in
// the list too.
int record(void* ctx, int v) {
  Calls* c = static_cast<Calls*>(ctx);
  c->values.push_back(v);
  return c->stopAt == -2 || v == c->stopAt ? 0 : 1;
}

// Eight frames of a photo moving by (2, 1) pixels a frame with noise of deviation 6,
// byte 3 set to 40 + frame number; or, interlaced, the photo panning per field.
struct Sequence {
  std::vector<Frame> clean, frames;
  // The pointers lead into the frames' own buffers, so they hold only while this Sequence lives
  // and frames is not resized.
  std::vector<uint8_t*> ptrs() {
    std::vector<uint8_t*> p;
    for (Frame& f : frames) p.push_back(f.data());
    return p;
  }
};

Sequence sequence(int W, int H, bool interlace = false) {
  Sequence s;
  const interlaced::Photo photo = interlaced::loadPhoto("astronaut.png");
  if (photo.empty()) return s;
  const interlaced::Motion pan{1, 0, 120, 100};
  if (interlace) {
    s.frames = interlaced::interlacedFrames(photo, W, H, {3, 2, 120, 100}, 8, true);
    s.clean = s.frames;
    return s;
  }
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0.0, 6.0);
  for (int f = 0; f < 8; ++f) {
    // Byte 3 tags the frame and gets no noise below, so a 43 in the output shows that it came from
    // frame 3 (40 + 3).
    Frame c = interlaced::fieldTimePicture(photo, W, H, pan, 2 * f, 0, static_cast<uint8_t>(40 + f));
    Frame n = c;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int k = 0; k < 3; ++k)
          n.at(x, y)[k] = static_cast<uint8_t>(std::clamp(std::lround(c.at(x, y)[k] + noise(rng)), 0L, 255L));
    s.clean.push_back(std::move(c));
    s.frames.push_back(std::move(n));
  }
  return s;
}

TEST(VideoEnhancePipeline, RejectsArgumentsInOrder) {
  const int W = 100, H = 60;
  std::vector<Frame> frames(8, Frame(W, H));
  std::vector<uint8_t*> p;
  for (Frame& f : frames) p.push_back(f.data());
  Frame dst(W, H, 0x33);
  const std::vector<uint8_t> before = dst.px;
  struct Case {
    const char* name;
    int count, width, stride, outW, dstStride, left, right, top, mode;
    bool nullFrame, nullDst;
    int want;
  };
  const int S = 4 * W;
  // One argument is wrong per row, with others set to the edge of what is accepted. Of 100
  // columns, crops of 48 and 49 leave 3 and give -8, while 48 and 48 leave 4 and get as far as the
  // mode check, -9. An output width of 4 needs 16 bytes a row, so a stride of 15 gives -7.
  const Case cases[] = {
      {"count 7", 7, W, S, W, S, 0, 0, 0, 1, false, false, -1},
      {"frames[5] null", 8, W, S, W, S, 0, 0, 0, 1, true, false, -2},
      {"width 3", 8, 3, S, W, S, 0, 0, 0, 1, false, false, -3},
      {"stride short", 8, W, S - 1, W, S, 0, 0, 0, 1, false, false, -4},
      {"dst null", 8, W, S, W, S, 0, 0, 0, 1, false, true, -5},
      {"outWidth 3", 8, W, S, 3, S, 0, 0, 0, 1, false, false, -6},
      {"dstStride 15", 8, W, S, 4, 15, 0, 0, 0, 1, false, false, -7},
      {"right 49", 8, W, S, W, S, 48, 49, 0, 1, false, false, -8},
      {"negative top", 8, W, S, W, S, 0, 0, -1, 1, false, false, -8},
      {"mode 4", 8, W, S, W, S, 48, 48, 0, 4, false, false, -9},
      {"mode -1", 8, W, S, W, S, 0, 0, 0, -1, false, false, -9},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t*> fp = p;
    if (c.nullFrame) fp[5] = nullptr;
    Calls calls;
    EXPECT_EQ(videoEnhanceFrames(fp.data(), c.count, c.stride, c.width, H, c.nullDst ? nullptr : dst.data(),
                                 c.dstStride, c.outW, H, c.top, 0, c.left, c.right, c.mode, 1.0f, 0.5f, 0.5f, 0.5f, 0,
                                 record, &calls),
              c.want)
        << c.name;
    EXPECT_TRUE(calls.values.empty()) << c.name;
  }
  EXPECT_EQ(dst.px, before);
  // The twin takes no grain argument, and it answers a count of 7 with 0 where the checked call
  // gives -1.
  EXPECT_EQ(videoEnhanceFramesNoCheck(p.data(), 7, 4 * W, W, H, dst.data(), 4 * W, W, H, 0, 0, 0, 0, 1, 1.0f, 0.5f,
                                      0.5f, 0.5f, nullptr, nullptr),
            0);
}

// Root mean square difference of the colour bytes, with (x, y) of a set against (x + x0, y + y0)
// of b. b must cover a at that offset, and border must leave at least one pixel, or the mean
// divides by zero.
double rms(const Frame& a, const Frame& b, int x0, int y0, int border) {
  double sum = 0;
  long n = 0;
  for (int y = border; y < a.height - border; ++y)
    for (int x = border; x < a.width - border; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = a.at(x, y)[c] - b.at(x + x0, y + y0)[c];
        sum += d * d;
        ++n;
      }
  return std::sqrt(sum / n);
}

TEST(VideoEnhancePipeline, ProgressiveFramesAtTheCropSize) {
  const int W = 192, H = 128, top = 8, left = 12;
  Sequence s = sequence(W, H);
  ASSERT_FALSE(s.frames.empty());
  const std::vector<Frame> input = s.frames;
  auto p = s.ptrs();
  // 176 x 114 is exactly what the margins leave (192 - 12 - 4 and 128 - 8 - 6), so output (x, y)
  // lines up with input (x + 12, y + 8).
  const int outW = W - left - 4, outH = H - top - 6;
  Frame dst(outW, outH, 0);
  Calls calls;
  // A sharpening setting out of range leaves the denoised crop itself.
  ASSERT_EQ(videoEnhanceFrames(p.data(), 8, s.frames[0].stride, W, H, dst.data(), dst.stride, outW, outH, top, 6,
                               left, 4, 1, 1.0f, -1.0f, 0.0f, 0.0f, 0, record, &calls),
            1);
  // 50, the four denoise blocks from 50 towards 900 (steps of 212), then 905, 950, 1000.
  EXPECT_EQ(calls.values, (std::vector<int>{50, 262, 474, 686, 898, 905, 950, 1000}));
  for (int k = 0; k < 8; ++k) EXPECT_EQ(s.frames[k].px, input[k].px) << "mode 1 keeps frame " << k;
  // before is the distance to the noisy input, after the distance to the clean frame. An output
  // that merely copied the input would have before = 0 and fail the second check.
  const double before = rms(dst, s.frames[3], left, top, 0) , after = rms(dst, s.clean[3], left, top, 0);
  EXPECT_LT(after, 4.5) << before << " -> " << after;
  EXPECT_GT(before, after + 1.0);
  for (int y = 0; y < outH; ++y)
    for (int x = 0; x < outW; ++x) ASSERT_EQ(dst.at(x, y)[3], 43);  // byte 3 of frames[3]
}

TEST(VideoEnhancePipeline, EnlargingPathCancellationAndGrain) {
  const int W = 128, H = 96;
  Sequence s = sequence(W, H);
  ASSERT_FALSE(s.frames.empty());
  auto run = [&](int outW, int outH, int grain, Calls* calls) {
    Sequence copy = s;
    auto p = copy.ptrs();
    Frame dst(outW, outH, 0x5C);
    const int r = videoEnhanceFrames(p.data(), 8, copy.frames[0].stride, W, H, dst.data(), dst.stride, outW, outH,
                                     0, 0, 0, 0, 1, 1.0f, 0.0f, 0.0f, 0.0f, grain, record, calls);
    return std::make_pair(r, dst);
  };
  // fx = 2, fy = 1: the 2x denoise (2 x 2 blocks) and a resampling back to the height.
  Calls calls;
  auto enlarged = run(2 * W, H, 0, &calls);
  ASSERT_EQ(enlarged.first, 1);
  EXPECT_EQ(calls.values, (std::vector<int>{50, 262, 474, 686, 898, 905, 950, 1000}));
  double sum = 0;
  long n = 0;
  for (int y = 8; y < H - 8; ++y)
    for (int x = 16; x < 2 * W - 16; ++x)
      for (int c = 0; c < 3; ++c) {
        // Two output columns share one source column, hence x / 2; the 16 columns skipped at the
        // sides are 8 source pixels.
        const double d = enlarged.second.at(x, y)[c] - s.clean[3].at(x / 2, y)[c];
        sum += d * d;
        ++n;
      }
  EXPECT_LT(std::sqrt(sum / n), 12.0);

  // A callback that cancels at 905 leaves dst untouched.
  Calls stop;
  stop.stopAt = 905;
  auto cancelled = run(W, H, 0, &stop);
  EXPECT_EQ(cancelled.first, 2);
  EXPECT_EQ(cancelled.second.px, Frame(W, H, 0x5C).px);

  // Grain: capped at 25, the same pattern on every call.
  Calls a, b, c;
  auto plain = run(W, H, 0, &a), g25 = run(W, H, 25, &b), g40 = run(W, H, 40, &c);
  EXPECT_EQ(g40.second.px, g25.second.px);
  double dev = 0;
  long m = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int k = 0; k < 3; ++k) {
        const int v = plain.second.at(x, y)[k];
        // 80 to 175 leaves 80 levels on both sides, 3.2 deviations of 25; nearer to 0 or 255 the
        // clamped grain would lower the measured deviation.
        if (v < 80 || v > 175) continue;  // away from saturation
        const double d = g25.second.at(x, y)[k] - v;
        dev += d * d;
        ++m;
      }
  EXPECT_NEAR(std::sqrt(dev / m), 25.0, 1.5);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(g25.second.at(x, y)[3], plain.second.at(x, y)[3]);
}

TEST(VideoEnhancePipeline, InterlacedFramesAreDeinterlacedInPlace) {
  const int W = 160, H = 120;
  Sequence s = sequence(W, H, true);
  ASSERT_FALSE(s.frames.empty());
  auto p = s.ptrs();
  Frame dst(W, H, 0);
  Calls calls;
  ASSERT_EQ(videoEnhanceFrames(p.data(), 8, s.frames[0].stride, W, H, dst.data(), dst.stride, W, H, 0, 0, 0, 0, 3,
                               1.0f, 0.5f, 0.5f, 0.5f, 0, record, &calls),
            1);
  // 50, seven deinterlacing passes of 64, four denoise blocks of 100, 905, 950, 1000.
  EXPECT_EQ(calls.values, (std::vector<int>{50, 114, 178, 242, 306, 370, 434, 498, 600, 700, 800, 900, 905, 950,
                                            1000}));
  // Seven passes serve eight frames: 0 to 6 are rewritten through the caller's pointers and the
  // last keeps its bytes.
  for (int k = 0; k < 7; ++k) EXPECT_NE(s.frames[k].px, s.clean[k].px) << k;
  EXPECT_EQ(s.frames[7].px, s.clean[7].px);

  // The unchecked twin: a callback that always cancels gives 0.
  Sequence t = sequence(W, H, true);
  auto q = t.ptrs();
  Calls never;
  // -2 cancels at the first report. The frames in t are fresh because the checked call above has
  // already rewritten those of s.
  never.stopAt = -2;
  EXPECT_EQ(videoEnhanceFramesNoCheck(q.data(), 8, t.frames[0].stride, W, H, dst.data(), dst.stride, W, H, 0, 0, 0,
                                      0, 3, 1.0f, 0.5f, 0.5f, 0.5f, record, &never),
            0);
}

}  // namespace

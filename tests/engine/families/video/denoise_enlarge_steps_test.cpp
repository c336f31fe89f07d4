/*
 * Tests the noise estimate, the settings and block grids derived from it, the denoising and 2x
 * enlarging steps in their block and tiled forms, and the tiled deinterlacer. Estimates and
 * settings are compared with exact numbers from synthetic stripes and tables. The picture steps
 * run on moving photo sequences whose true middle frame is known, and their rms error must fall
 * clearly below that of a simple baseline. The block and tiled forms share one signature, so
 * tables of function pointers put both through the same checks, including progress reports,
 * cancellation and refused frame counts.
 */
#include "families/video/denoise_enlarge_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "interlaced_frames.h"

namespace {

using interlaced::Frame;

std::vector<uint8_t*> pointers(std::vector<Frame>& frames) {
  // The pointers are borrowed from the frames, so the vector must outlive them and must not be
  // resized while they are in use.
  std::vector<uint8_t*> p;
  for (Frame& f : frames) p.push_back(f.data());
  return p;
}

// Grey frame whose value steps between lo and hi every two columns in the rows
// [y0, y1) and columns [x0, x1), `flat` elsewhere.
Frame stripes(int w, int h, int lo, int hi, int x0, int x1, int y0, int y1, int flat = 100) {
  Frame f(w, h, 0x77);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
      // Columns 0 and 1 get lo, 2 and 3 get hi, and so on, so inside the area two pixels two
      // columns apart always differ by the full step.
      const int v = in ? ((x / 2) % 2 ? hi : lo) : flat;
      for (int c = 0; c < 3; ++c) f.at(x, y)[c] = static_cast<uint8_t>(v);
    }
  return f;
}

// Luma steps of the grey values used below (BT.601 studio range): 100 -> 102,
// 120 -> 119, 160 -> 153; chroma of grey is always 128.
TEST(VideoNoiseEstimate, MedianOfTwoColumnDifferencesInTheWindow) {
  struct Case {
    const char* name;
    Frame middle;
    float want[3];
  };
  const int W = 64, H = 64;
  Frame halves = stripes(W, H, 100, 120, 0, W, 0, 32);
  {  // rows 32.. step between 100 and 160: equal counts of 17 and 51 in the window
    Frame lower = stripes(W, H, 100, 160, 0, W, 32, H);
    for (int y = 32; y < H; ++y)
      std::copy(lower.at(0, y), lower.at(0, y) + 4 * W, halves.at(0, y));
  }
  std::vector<Case> cases;
  // 254 is the answer when no difference is found; the chroma of grey frames gives it in each case
  // below.
  cases.push_back({"flat", stripes(W, H, 100, 100, 0, W, 0, H), {254, 254, 254}});
  cases.push_back({"stripes", stripes(W, H, 100, 120, 0, W, 0, H), {17, 254, 254}});
  // The value 17 covers exactly half of the differences, which is not enough: the count has to
  // exceed half, so the result moves on to 51.
  cases.push_back({"half of each: the first value past half", halves, {51, 254, 254}});
  cases.push_back({"only in the left border", stripes(W, H, 100, 120, 0, 8, 0, H), {254, 254, 254}});
  cases.push_back({"only in the top border", stripes(W, H, 100, 120, 0, W, 0, 8), {254, 254, 254}});
  // Only the column pairs starting at 0 to 3 differ, 4 of 18 in a row, yet 17 is expected. Zero
  // differences therefore take no part in the median.
  cases.push_back({"small frame: every column", stripes(20, 20, 100, 120, 0, 6, 0, 20), {17, 254, 254}});
  for (Case& c : cases) {
    const int w = c.middle.width, h = c.middle.height;
    Frame other = stripes(w, h, 0, 255, 0, w, 0, h);  // never read
    std::vector<uint8_t*> frames = {other.data(), c.middle.data(), other.data()};
    // Starting from -1 shows that all three channels are written.
    float out[3] = {-1, -1, -1};
    ASSERT_EQ(noiseEstYCbCr(frames.data(), 3, c.middle.stride, w, h, out), 1) << c.name;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], c.want[k]) << c.name << " channel " << k;
  }
}

TEST(DenoiseSettings, FromStrengthAndNoise) {
  struct Case {
    float strength, noise[3];
    float level;
    int k;
    float ownWeight, noise4[4];
  };
  // The noise triples act as 6 for {3, 3, 3} and 13 for {10, 2, 4}, which fits the first value
  // plus the mean of the other two. The level is strength times that, but 0.5 x 6 = 3 is raised to
  // 4. noise4[0] stays unraised at 3, and the other three entries scale only with strengths above
  // 1: 13 at 0.4, 19.5 at 1.5. The own weight is 0.5 / (candidates + 1), so 3 candidates give
  // 0.125.
  const Case cases[] = {
      {1.0f, {3, 3, 3}, 6.0f, 3, 0.125f, {6, 6, 6, 6}},
      {0.5f, {3, 3, 3}, 4.0f, 3, 0.125f, {3, 6, 6, 6}},
      {0.4f, {10, 2, 4}, 5.2f, 2, 0.5f / 3, {5.2f, 13, 13, 13}},
      {1.5f, {10, 2, 4}, 19.5f, 4, 0.1f, {19.5f, 19.5f, 19.5f, 19.5f}},
  };
  for (const Case& c : cases) {
    const DenoiseSettings s = denoiseSettings(c.strength, c.noise);
    EXPECT_FLOAT_EQ(s.level, c.level) << c.strength;
    EXPECT_EQ(s.candidates, c.k) << c.strength;
    EXPECT_FLOAT_EQ(s.ownWeight, c.ownWeight) << c.strength;
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(s.noise4[i], c.noise4[i]) << c.strength << " " << i;
  }
}

TEST(DenoiseSettings, BlockGrids) {
  struct Case {
    int w, h;
    bool enlarge;
    int bx, by, bw, bh;
  };
  // The blocks must cover the frame and may overshoot it: 20 x 98 = 1960 for 1920 columns, 11 x
  // 100 = 1100 for 1080 rows. Block sizes are even here, and even a 3 x 3 frame is split in two
  // each way.
  const Case cases[] = {{100, 100, false, 2, 2, 52, 52},    {1920, 1080, false, 20, 11, 98, 100},
                        {1920, 1080, true, 10, 8, 194, 138}, {300, 100, true, 2, 2, 152, 52},
                        {3, 3, false, 2, 2, 2, 2}};
  for (const Case& c : cases) {
    const DenoiseGrid g = denoiseBlockGrid(c.w, c.h, c.enlarge);
    EXPECT_EQ(g.bx, c.bx) << c.w << "x" << c.h;
    EXPECT_EQ(g.by, c.by) << c.w << "x" << c.h;
    EXPECT_EQ(g.bw, c.bw) << c.w << "x" << c.h;
    EXPECT_EQ(g.bh, c.bh) << c.w << "x" << c.h;
  }
}

// A real photo moving by (2, 1) pixels a frame, with and without noise.
struct Sequence {
  std::vector<Frame> clean, noisy;
};

Sequence movingPhoto(int w, int h, int count, double sigma) {
  Sequence s;
  const interlaced::Photo photo = interlaced::loadPhoto("astronaut.png");
  // An unreadable photo gives an empty sequence, so callers have to assert on it before they index
  // a frame.
  if (photo.empty()) return s;
  // The fixed seed keeps the noise, and with it the measured errors, the same from run to run.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, sigma);
  for (int f = 0; f < count; ++f) {
    // The integer f / 2 gives the times 0, 2, 3, 5, 6, 8, 9, so the steps between frames alternate
    // between 2 and 1.
    s.clean.push_back(interlaced::fieldTimePicture(photo, w, h, {1, 0, 120, 80}, 2 * f - f / 2));
    // A copy, so that the clean frame stays available as the truth. Noise goes into the three
    // colour bytes only, clamped because a plain cast would wrap around.
    Frame n = s.clean.back();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          n.at(x, y)[c] = static_cast<uint8_t>(std::clamp(std::lround(n.at(x, y)[c] + noise(rng)), 0L, 255L));
    s.noisy.push_back(std::move(n));
  }
  return s;
}

// Root-mean-square colour difference over the frame less a border.
double rms(const Frame& a, const Frame& b, int border) {
  // b must be at least as large as a, and the border less than half of either side, or no sample
  // is left to divide by.
  double sum = 0;
  long n = 0;
  for (int y = border; y < a.height - border; ++y)
    for (int x = border; x < a.width - border; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = a.at(x, y)[c] - b.at(x, y)[c];
        sum += d * d;
        ++n;
      }
  return std::sqrt(sum / n);
}

using Step = int (*)(uint8_t* const*, int, int, int, int, uint8_t*, int, const float*, VideoProgressFn, void*, int,
                     int, float, float);

TEST(DenoiseSteps, SameSizeDenoisesTheMiddleFrameOfAMovingPhoto) {
  const int W = 200, H = 136;
  Sequence s = movingPhoto(W, H, 7, 8.0);
  ASSERT_FALSE(s.clean.empty());
  auto p = pointers(s.noisy);
  // These values are overwritten by the estimate in the next statement, and the step below then
  // runs on the measured noise.
  float noise[3] = {3, 3, 3};
  ASSERT_EQ(noiseEstYCbCr(p.data(), 7, s.noisy[0].stride, W, H, noise), 1);
  float cleanNoise[3];
  auto pc = pointers(s.clean);
  noiseEstYCbCr(pc.data(), 7, s.clean[0].stride, W, H, cleanNoise);
  EXPECT_GT(noise[0], cleanNoise[0] + 2);  // the added noise is measured
  // With seven frames the middle one is index 3; its error before filtering is the baseline.
  const double before = rms(s.noisy[3], s.clean[3], 8);
  const struct {
    const char* name;
    Step step;
  } steps[] = {{"blocks", denoiseAndEnhance_v5}, {"tiles", denoiseAndEnhanceTiled}};
  for (const auto& st : steps) {
    // The fill value marks byte 3 of each pixel, which the steps must leave as it was.
    Frame dst(W, H, 0xC3);
    ASSERT_EQ(st.step(p.data(), 7, s.noisy[0].stride, W, H, dst.data(), dst.stride, noise, nullptr, nullptr, 500,
                      900, 1.0f, 1.1f),
              1)
        << st.name;
    const double after = rms(dst, s.clean[3], 8);
    // At least 30 percent of the error has to go.
    EXPECT_LT(after, 0.7 * before) << st.name << ": " << before << " -> " << after;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) ASSERT_EQ(dst.at(x, y)[3], 0xC3) << st.name;
  }
}

// Seven frames of w x h sampled every other pixel from a photo that moves by one photo
// pixel a frame in both directions, and the middle frame's 2x truth.
struct Enlarge {
  std::vector<Frame> frames;
  Frame truth;
};

Enlarge halfPixelSequence(int w, int h) {
  Enlarge e;
  const interlaced::Photo photo = interlaced::loadPhoto("astronaut.png");
  if (photo.empty()) return e;
  const int ox = 100, oy = 60;
  for (int k = 0; k < 7; ++k) {
    Frame f(w, h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Frame 3 samples the photo at the even positions of the truth. Frame 4 samples one photo
        // pixel further right and down, which is half a pixel at this size. The detail between the
        // samples of frame 3 is thus found only in its neighbours.
        const uint8_t* src = photo.at(ox + 2 * x + k - 3, oy + 2 * y + k - 3);
        std::copy(src, src + 3, f.at(x, y));
      }
    e.frames.push_back(std::move(f));
  }
  e.truth = Frame(2 * w, 2 * h, 0);
  for (int y = 0; y < 2 * h; ++y)
    for (int x = 0; x < 2 * w; ++x) {
      const uint8_t* src = photo.at(ox + x, oy + y);
      std::copy(src, src + 3, e.truth.at(x, y));
    }
  return e;
}

TEST(DenoiseSteps, EnlargingBeatsPixelRepetitionOnAHalfPixelSequence) {
  const int W = 160, H = 120;
  Enlarge e = halfPixelSequence(W, H);
  ASSERT_FALSE(e.frames.empty());
  auto p = pointers(e.frames);
  Frame repeated(2 * W, 2 * H, 0);
  for (int y = 0; y < 2 * H; ++y)
    for (int x = 0; x < 2 * W; ++x) {
      // Each source pixel fills a 2 x 2 square: output (5, 3) comes from (2, 1).
      const uint8_t* p = e.frames[3].at(x / 2, y / 2);
      std::copy(p, p + 3, repeated.at(x, y));
    }
  const double baseline = rms(repeated, e.truth, 16);
  const float noise[3] = {3, 3, 3};
  const struct {
    const char* name;
    Step step;
  } steps[] = {{"blocks", denoiseAnd2X_v5}, {"tiles", denoiseAnd2XTiled}};
  for (const auto& st : steps) {
    Frame dst(2 * W, 2 * H, 0xC3);
    ASSERT_EQ(st.step(p.data(), 7, e.frames[0].stride, W, H, dst.data(), dst.stride, noise, nullptr, nullptr, 500,
                      900, 0.5f, 1.2f),
              1)
        << st.name;
    const double err = rms(dst, e.truth, 16);
    // Repetition uses the middle frame alone, so staying 20 percent below its error takes more
    // than copying pixels.
    EXPECT_LT(err, 0.8 * baseline) << st.name << ": " << baseline << " -> " << err;
    for (int y = 0; y < 2 * H; ++y)
      for (int x = 0; x < 2 * W; ++x) ASSERT_EQ(dst.at(x, y)[3], 0xC3) << st.name;
  }
}

struct Calls {
  std::vector<int> values;
  // What the callback returns to the step: nonzero goes on, 0 cancels.
  int answer = 1;
};
int record(void* ctx, int perMille) {
  Calls* c = static_cast<Calls*>(ctx);
  c->values.push_back(perMille);
  return c->answer;
}

TEST(DenoiseSteps, ProgressStepsAndCancellation) {
  // Same size: 2 x 2 blocks, or 4 x 2 tiles of 52 x 52 inside; enlarging: 2 x 2 blocks,
  // or 2 x 3 tiles of 148 x 48 inside (a tile as wide as the frame keeps 26-pixel margins).
  const int W = 200, H = 100;
  std::vector<Frame> frames(7, stripes(W, H, 90, 110, 0, W, 0, H));
  auto p = pointers(frames);
  const float noise[3] = {3, 3, 3};
  const struct {
    const char* name;
    Step step;
    int scale, tiles;
  } steps[] = {{"same size", denoiseAndEnhance_v5, 1, 4},
               {"enlarging", denoiseAnd2X_v5, 2, 4},
               {"same size tiled", denoiseAndEnhanceTiled, 1, 8},
               {"enlarging tiled", denoiseAnd2XTiled, 2, 6}};
  for (const auto& st : steps) {
    Frame dst(st.scale * W, st.scale * H, 0);
    Calls go;
    ASSERT_EQ(st.step(p.data(), 7, frames[0].stride, W, H, dst.data(), dst.stride, noise, record, &go, 500, 900, 1.0f,
                      1.1f),
              1)
        << st.name;
    std::vector<int> want;
    // The division comes first and drops the remainder. Eight tiles advance by 50 and end at 900,
    // but six advance by 400 / 6 = 66, giving 566, 632 and so on up to 896.
    for (int i = 1; i <= st.tiles; ++i) want.push_back(500 + i * (400 / st.tiles));
    EXPECT_EQ(go.values, want) << st.name;

    Calls stop;
    stop.answer = 0;
    EXPECT_EQ(st.step(p.data(), 7, frames[0].stride, W, H, dst.data(), dst.stride, noise, record, &stop, 500, 900,
                      1.0f, 1.1f),
              0)
        << st.name;
    // The step stops at the first refusal, so the callback is not asked again and the result is 0.
    EXPECT_EQ(stop.values.size(), 1u) << st.name;
  }
}

TEST(DenoiseSteps, FrameCountsTheFrontEndsRefuseWriteNothing) {
  const int W = 100, H = 80;
  // Eleven frames although the table passes 10: an even count is raised to the next odd one, so
  // the eleventh pointer has to exist.
  std::vector<Frame> frames(11, stripes(W, H, 90, 110, 0, W, 0, H));
  auto p = pointers(frames);
  const float noise[3] = {3, 3, 3};
  const struct {
    const char* name;
    Step step;
    int count, scale, result;
  } cases[] = {{"same size, 11 frames", denoiseAndEnhance_v5, 10, 1, 1},
               {"enlarging, 5 frames", denoiseAnd2X_v5, 5, 2, 1},
               {"enlarging tiled, 5 frames", denoiseAnd2XTiled, 5, 2, 1},
               {"same size tiled, 11 frames", denoiseAndEnhanceTiled, 10, 1, 0}};
  // The return value does not reveal a refusal by itself: three of these steps return 1 and only
  // the tiled same-size one returns 0. The untouched destination is what shows that nothing was
  // done.
  for (const auto& c : cases) {
    Frame dst(c.scale * W, c.scale * H, 0x42);
    const std::vector<uint8_t> before = dst.px;
    EXPECT_EQ(c.step(p.data(), c.count, frames[0].stride, W, H, dst.data(), dst.stride, noise, nullptr, nullptr, 0,
                     1000, 1.0f, 1.1f),
              c.result)
        << c.name;
    EXPECT_EQ(dst.px, before) << c.name;
  }
  // Six frames make seven (count | 1): the 2x front end then works.
  Frame dst(2 * W, 2 * H, 0x42);
  const std::vector<uint8_t> before = dst.px;
  EXPECT_EQ(denoiseAnd2X_v5(p.data(), 6, frames[0].stride, W, H, dst.data(), dst.stride, noise, nullptr, nullptr, 0,
                            1000, 1.0f, 1.2f),
            1);
  // Any change is enough here; the quality of the enlargement is measured in the sequence test
  // above.
  EXPECT_NE(dst.px, before);
}

TEST(DeinterlaceTiled, RebuildsTheMissingFieldOfAMovingPhoto) {
  const interlaced::Photo photo = interlaced::loadPhoto("astronaut.png");
  ASSERT_FALSE(photo.empty());
  const int W = 256, H = 240;
  const interlaced::Motion pan{3, 2, 120, 100};
  auto frames = interlaced::interlacedFrames(photo, W, H, pan, 5, true);
  auto p = pointers(frames);
  // Even rows first; around the earlier field of frame 2 (field time 4).
  const Frame truth = interlaced::fieldTimePicture(photo, W, H, pan, 4);
  // err[0] is the error of plain line interpolation and serves as the baseline for err[1], the
  // motion-compensated result.
  double err[2];
  const float strengths[2] = {0.4f, 6.0f};  // line interpolation only; motion-compensated
  for (int i = 0; i < 2; ++i) {
    Frame dst(W, H, 0xE1);
    ASSERT_EQ(deinterlace5FramesTiled(p.data(), 5, frames[0].stride, W, H, dst.data(), dst.stride, 0, 1, strengths[i]),
              1);
    // With the even field kept, the odd rows from 9 on are the rebuilt ones, so only they enter
    // the comparison. Starting at row 8 instead picks the kept rows.
    err[i] = interlaced::rmsRows(dst, 0, truth, 0, 8, 9, H - 8, 2);
    EXPECT_LT(interlaced::rmsRows(dst, 0, truth, 0, 8, 8, H - 8, 2), 2.0);  // the kept field
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) ASSERT_EQ(dst.at(x, y)[3], 0xE1);
  }
  EXPECT_LT(err[1], 0.8 * err[0]) << err[0] << " -> " << err[1];

  Frame dst(W, H, 0xE1);
  const std::vector<uint8_t> before = dst.px;
  // Four frames are too few: the call returns 0 and leaves the destination alone, byte for byte.
  EXPECT_EQ(deinterlace5FramesTiled(p.data(), 4, frames[0].stride, W, H, dst.data(), dst.stride, 0, 1, 6.0f), 0);
  EXPECT_EQ(dst.px, before);
}

}  // namespace

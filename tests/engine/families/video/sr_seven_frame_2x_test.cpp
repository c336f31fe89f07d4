#include "families/video/sr_seven_frame_2x.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "frames_and_outputs.h"
#include "plane_records.h"
#include "shifted_sequence.h"

namespace {

constexpr int kX0 = 22, kY0 = 18;

// Seven frames and four outputs (filled with 7) of one size.
struct KernelRun : FramesAndOutputs {
  float noise[4] = {8, 8, 8, 8}, self[4] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
  int count = 4, show = 0;

  template <class Fn>  // fn(k, c, x, y)
  KernelRun(int w, int h, Fn fn) : FramesAndOutputs(w, h, 7, fn) {}
  int operator()(int centre = 3) {
    return sr_2X_7YFrameYCbCr(frames.data(), centre, &out[0]->rec, &out[1]->rec, &out[2]->rec, &out[3]->rec, noise,
                              self, count, show);
  }
};

TEST(SrSevenFrame2X, RecoversTheHalfPixelSamplesOfAShiftedPhoto) {
  // A photo moving half a pixel per frame along (sx, sy): the phases whose pairs the
  // motion lines up come close to the truth, far closer than the single-frame estimate.
  struct Case {
    int sx, sy;
    bool informed[4];
  };
  const Case cases[] = {{1, 1, {false, false, false, true}}, {1, 0, {false, true, false, false}},
                        {0, 1, {false, false, true, false}}};
  for (const Case& c : cases) {
    const ShiftedSequence seq = makeShiftedSequence("chelsea.png", 100, 90, 7, 1.0, 100, 60, true, c.sx, c.sy);
    ASSERT_FALSE(seq.empty()) << "chelsea.png is not in the photo cache (scripts/install-deps.sh)";
    KernelRun run(100, 90, [&](int k, int ch, int x, int y) { return std::lround(seq.at(k, x, y, ch)); });
    const PlaneImage3<uint8_t> centre = run.frames[3];
    ASSERT_EQ(run(), 1);
    for (int p = 0; p < 4; ++p) {
      const std::vector<uint8_t> single = halfPel(centre, 0, p & 1, p >> 1);
      double errSingle = 0, errFused = 0;
      for (int y = kY0; y < 90 - kY0; ++y)
        for (int x = kX0; x < 100 - kX0; ++x) {
          const double truth = std::lround(seq.truthAt(p, x, y));
          errSingle += std::pow(single[y * 100 + x] - truth, 2);
          errFused += std::pow(run.out[p]->at(0, x, y) - truth, 2);
        }
      if (c.informed[p]) {
        EXPECT_LT(errFused, 0.3 * errSingle) << "motion " << c.sx << "," << c.sy << " phase " << p;
      }
      EXPECT_EQ(run.out[p]->at(0, kX0 - 1, 40), single[40 * 100 + kX0 - 1]) << p;
      EXPECT_EQ(run.out[p]->at(1, 2, 40), 7) << p;
    }
  }
}

TEST(SrSevenFrame2X, RefusedArgumentsGiveCopiesOfTheCentre) {
  struct Case {
    int w, h, count, centre;
  };
  const Case cases[] = {{45, 50, 4, 3}, {60, 37, 4, 3}, {60, 50, 0, 3}, {60, 50, 9, 3}, {60, 50, 4, 2}};
  for (const Case& c : cases) {
    KernelRun run(c.w, c.h, [](int k, int ch, int x, int y) { return (k * 31 + ch * 50 + x * 7 + y * 13) % 97; });
    run.count = c.count;
    EXPECT_EQ(run(c.centre), 0) << c.w << "x" << c.h << " count " << c.count << " centre " << c.centre;
    for (int p = 0; p < 4; ++p)
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(run.out[p]->values(ch), run.frame[c.centre]->values(ch)) << p;
  }
  // The smallest frames and the most slots are accepted, an output of another size is
  // made the frames' size; a neighbour of another size is refused.
  KernelRun ok(46, 38, [](int k, int ch, int x, int y) { return (k * 31 + ch * 50 + x * 7 + y * 13) % 97; });
  ok.count = 8;
  OwnedPlanes3<uint8_t> small(10, 10), other(46, 39);
  std::swap(ok.out[3]->rec, small.rec);
  EXPECT_EQ(ok(), 1);
  EXPECT_EQ(ok.out[3]->rec.size.width, 46);
  ok.frames[0] = other.rec;
  EXPECT_EQ(ok(), 0);
  EXPECT_EQ(ok.out[0]->values(1), ok.frame[3]->values(1));
}

TEST(SrSevenFrame2X, UnfusedPhasesKeepTheEstimateAndConfidenceIsHalfTheWeight) {
  auto texture = [](int k, int c, int x, int y) { return 40 + (k * 5 + c * 9 + x * 17 + y * 29) % 120; };
  KernelRun off(60, 50, texture);
  for (float& h : off.noise) h = 0.5f;
  ASSERT_EQ(off(), 1);
  for (int p = 0; p < 4; ++p)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(off.out[p]->values(c), halfPel(off.frames[3], c, p & 1, p >> 1)) << p;

  // Flat frames, one slot, self weight 0 (taken as 1e-6): every candidate costs 0 and
  // weighs 255, so phase (1,1)'s total weight gives a confidence of 127.5 -> 128, shown
  // in Cr of all outputs; phase (0,1) at 0.51 (not above it) keeps its estimate.
  KernelRun flat(60, 50, [](int, int c, int, int) { return c == 2 ? 60 : 90; });
  flat.count = 1;
  for (float& s : flat.self) s = 0.0f;
  flat.noise[2] = 0.51f;
  flat.show = 1;
  ASSERT_EQ(flat(), 1);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(flat.out[p]->at(2, kX0, kY0), 128) << p;
    EXPECT_EQ(flat.out[p]->at(2, 60 - kX0 - 1, 50 - kY0 - 1), 128) << p;
    EXPECT_EQ(flat.out[p]->at(2, kX0 - 1, 25), 60) << p;
    EXPECT_EQ(flat.out[p]->at(0, 30, 25), 90) << p;
  }
  // Phase (1,1) off: its confidence is never computed and Cr shows 0.
  flat.noise[3] = 0.5f;
  ASSERT_EQ(flat(), 1);
  EXPECT_EQ(flat.out[0]->at(2, 30, 25), 0);
}

TEST(SrSevenFrame2X, WholePixelPhaseFusesItsBestPairsByTheirCosts) {
  // Flat frames, phase (0,0) alone: every pair of frames 3 -+ 1 costs |120 - 100| +
  // |100 - 100| = 20 in luma (the pairs 3 -+ 2 cost 120 and never enter) and predicts
  // the rounded means (110, 235, 63). Three slots of weight trunc(255 exp(-(20 /
  // 16.5)^2)) = trunc(58.68) = 58 against the self weight 255 x 0.5 = 127.5 give
  // (127.5 x 100 + 174 x 110) / 301.5 = 105.77 -> 106 in luma, 135.62 -> 136 in Cb and
  // 36.36 -> 36 in Cr (a self weight of 256 x 0.5 would give 135 in Cb, a rounded
  // weight of 59 37 in Cr).
  const int level[7][3] = {{100, 0, 0}, {160, 0, 0}, {120, 235, 63}, {100, 0, 0},
                           {100, 235, 63}, {160, 0, 0}, {100, 0, 0}};
  KernelRun run(64, 48, [&](int k, int c, int, int) { return level[k][c]; });
  run.noise[0] = 16.5f;
  run.noise[1] = run.noise[2] = run.noise[3] = 0.5f;
  for (float& s : run.self) s = 0.5f;
  run.count = 3;
  ASSERT_EQ(run(), 1);
  const int fused[3] = {106, 136, 36};
  for (int c = 0; c < 3; ++c)
    for (int y = 3; y < 45; ++y)
      for (int x = 3; x < 61; ++x) {
        const bool inR = x >= kX0 && x < 64 - kX0 && y >= kY0 && y < 48 - kY0;
        ASSERT_EQ(run.out[0]->at(c, x, y), inR ? fused[c] : level[3][c]) << c << " at " << x << "," << y;
      }
}

}  // namespace

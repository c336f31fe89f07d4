#include "families/video/sr_denoise2x_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "frames_and_outputs.h"
#include "plane_records.h"
#include "shifted_sequence.h"

namespace {

constexpr int kMargin = 22;

// 2 centre + 1 frames and four outputs (filled with 7) of one size.
struct KernelRun : FramesAndOutputs {
  float noise[4] = {8, 8, 8, 8}, self[4] = {1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1 / 255.0f};
  float chroma[4] = {0.5f, 0.5f, 0.5f, 0.5f}, bias[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  float spatialSigma[4] = {1, 1, 1, 1}, temporalSigma[4] = {1, 1, 1, 1};
  int counts[2] = {4, 4};
  int show = 0;
  float sharpen = 1.0f;
  bool v5 = false;

  using FramesAndOutputs::FramesAndOutputs;  // (w, h, n, fn(k, c, x, y))
  int operator()(int centre) {
    PlaneImage3<uint8_t>* o[4] = {&out[0]->rec, &out[1]->rec, &out[2]->rec, &out[3]->rec};
    if (v5)
      return srDenoise2XKernelV5(frames.data(), centre, o[0], o[1], o[2], o[3], noise, self, chroma, counts, bias,
                                 show, sharpen);
    return srDenoise2XKernel(frames.data(), centre, o[0], o[1], o[2], o[3], noise, self, chroma, counts, bias,
                             spatialSigma, temporalSigma, show, sharpen);
  }
};

class SrDenoise2XKernel : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(GaussianAndBoxCosts, SrDenoise2XKernel, ::testing::Values(false, true));

TEST_P(SrDenoise2XKernel, EnlargesAndDenoisesANoisyShiftedPhoto) {
  // Seven noisy frames (sigma 6) of a photo moving diagonally by half a pixel per frame:
  // every phase comes closer to the clean truth than the phase estimate of the noisy
  // centre, and phase (1,1), whose missing samples the neighbours hold, much closer.
  const ShiftedSequence seq = makeShiftedSequence("chelsea.png", 100, 90, 7, 1.0, 100, 60, true);
  ASSERT_FALSE(seq.empty()) << "chelsea.png is not in the photo cache (scripts/install-deps.sh)";
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0.0f, 6.0f);
  KernelRun run(100, 90, 7, [&](int k, int c, int x, int y) {
    return std::clamp(std::lround(seq.at(k, x, y, c) + noise(rng)), 0L, 255L);
  });
  run.v5 = GetParam();
  for (float& s : run.self) s = 1.0f;
  const PlaneImage3<uint8_t> centre = run.frames[3];
  std::vector<std::vector<uint8_t>> single;
  for (int p = 0; p < 4; ++p) single.push_back(halfPel(centre, 0, p & 1, p >> 1));
  ASSERT_EQ(run(3), 1);
  for (int p = 0; p < 4; ++p) {
    double errSingle = 0, errFused = 0;
    for (int y = kMargin; y < 90 - kMargin; ++y)
      for (int x = kMargin; x < 100 - kMargin; ++x) {
        const double truth = seq.truthAt(p, x, y);
        errSingle += std::pow(single[p][y * 100 + x] - truth, 2);
        errFused += std::pow(run.out[p]->at(0, x, y) - truth, 2);
      }
    EXPECT_LT(errFused, (p == 3 ? 0.75 : 0.95) * errSingle) << "phase " << p;
    EXPECT_EQ(run.out[p]->at(0, kMargin - 1, 40), single[p][40 * 100 + kMargin - 1]) << p;
    EXPECT_EQ(run.out[p]->at(1, 1, 40), 7) << p;
  }
}

TEST_P(SrDenoise2XKernel, RefusedArgumentsGiveCopiesOfTheCentre) {
  struct Case {
    int w, nS, nT, centre;
  };
  const Case cases[] = {{45, 4, 4, 3}, {60, 0, 3, 3}, {60, 3, 0, 3}, {60, 6, 7, 3}, {60, 4, 4, 5}};
  for (const Case& c : cases) {
    KernelRun run(c.w, 50, 11, [](int k, int ch, int x, int y) { return (k * 31 + ch * 50 + x * 7 + y * 13) % 97; });
    run.v5 = GetParam();
    run.counts[0] = c.nS;
    run.counts[1] = c.nT;
    run.sharpen = 3;
    const auto centre = run.frame[c.centre]->values(0);
    EXPECT_EQ(run(c.centre), 0) << c.w << " " << c.nS << "+" << c.nT << " centre " << c.centre;
    for (int p = 0; p < 4; ++p)
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(run.out[p]->values(ch), run.frame[c.centre]->values(ch)) << p;
    EXPECT_EQ(run.frame[c.centre]->values(0), centre);
  }
  // A neighbour of another size is refused; an output of another size is made the
  // frames' size.
  KernelRun run(60, 50, 3, [](int k, int ch, int x, int y) { return (k * 31 + ch * 50 + x * 7 + y * 13) % 97; });
  run.v5 = GetParam();
  OwnedPlanes3<uint8_t> other(60, 51), small(10, 10);
  run.frames[2] = other.rec;
  EXPECT_EQ(run(1), 0);
  EXPECT_EQ(run.out[3]->values(2), run.frame[1]->values(2));
  run.frames[2] = run.frame[2]->rec;
  std::swap(run.out[1]->rec, small.rec);
  EXPECT_EQ(run(1), 1);
  EXPECT_EQ(run.out[1]->rec.size.height, 50);
}

TEST_P(SrDenoise2XKernel, PhasesOffGiveTheEstimatesAndLeaveTheFramesAlone) {
  KernelRun run(60, 56, 5, [](int k, int c, int x, int y) { return 40 + (k * 5 + c * 9 + x * 17 + y * 29) % 120; });
  run.v5 = GetParam();
  for (float& h : run.noise) h = 0.509f;
  run.sharpen = 2;
  const auto centre = run.frame[2]->values(0);
  ASSERT_EQ(run(2), 1);
  EXPECT_EQ(run.frame[2]->values(0), centre);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(run.out[0]->values(c), run.frame[2]->values(c));
    for (int p = 1; p < 4; ++p) EXPECT_EQ(run.out[p]->values(c), halfPel(run.frames[2], c, p & 1, p >> 1)) << p;
  }
  // Phase (0,0) on at 0.51: the 7 x 7 estimate outside the rectangle, luma sharpened.
  KernelRun on(60, 56, 5, [](int k, int c, int x, int y) { return 40 + (k * 5 + c * 9 + x * 17 + y * 29) % 120; });
  on.v5 = GetParam();
  on.noise[0] = 0.51f;
  on.noise[1] = on.noise[2] = on.noise[3] = 0.5f;
  on.sharpen = 2;
  const auto chroma = on.frame[2]->values(1);
  ASSERT_EQ(on(2), 1);
  EXPECT_NE(on.frame[2]->values(0), centre);
  EXPECT_EQ(on.frame[2]->values(1), chroma);
  EXPECT_EQ(on.out[0]->at(0, 10, 10), halfPel(on.frames[2], 0, 0, 0)[10 * 60 + 10]);
}

TEST_P(SrDenoise2XKernel, WholePixelPhaseFusesHandWorkedCandidates) {
  // Flat frames (110, 0, 0), (100, 128, 128), (100, 128, 128); phase (0,0) alone with
  // chroma byte 32 and bias 0.25. The spatial slot holds the centre (cost 0, weight
  // 255). Each temporal pair costs mean(mean(10, 0), 10) = 8 in luma plus the chroma
  // mean(mean(128, 0), mean(128, 0)) = 64 scaled by 32 / 64: 40, times the temporal gain
  // 96 / 64: 60; weight trunc(255 exp(-(60 / 32)^2)) = 7; value (105, 64, 64). With the
  // self weight 127.5: (382.5 x 128 + 21 x 64) / 403.5 = 124.67 -> 125 in chroma and
  // (382.5 x 100 + 21 x 105) / 403.5 = 100.26 -> 100 in luma.
  const int level[3][3] = {{110, 0, 0}, {100, 128, 128}, {100, 128, 128}};
  KernelRun run(64, 56, 3, [&](int k, int c, int, int) { return level[k][c]; });
  run.v5 = GetParam();
  run.noise[0] = 32.0f;
  run.noise[1] = run.noise[2] = run.noise[3] = 0.5f;
  for (float& s : run.self) s = 0.5f;
  for (float& b : run.bias) b = 0.25f;
  run.counts[0] = 1;
  run.counts[1] = 3;
  ASSERT_EQ(run(1), 1);
  const int fused[3] = {100, 125, 125};
  for (int c = 0; c < 3; ++c)
    for (int y = 3; y < 53; ++y)
      for (int x = 3; x < 61; ++x) {
        const bool inside = x >= kMargin && x < 64 - kMargin && y >= kMargin && y < 56 - kMargin;
        ASSERT_EQ(run.out[0]->at(c, x, y), inside ? fused[c] : level[1][c]) << c << " at " << x << "," << y;
      }
}

TEST_P(SrDenoise2XKernel, ConfidenceShowsGradientAndMeanWeight) {
  // Flat frames, spatial candidates only (3 slots cost 0, weight 255; the temporal slot
  // stays empty): mean weight 191 in Cr of every blended phase and, phase (1,1) being
  // off, of O11 too; the gradient map (0) in Cb of every output.
  KernelRun run(60, 56, 3, [](int, int c, int, int) { return c ? 120 : 90; });
  run.v5 = GetParam();
  for (float& b : run.bias) b = 0.0f;
  run.counts[0] = 3;
  run.counts[1] = 1;
  run.noise[3] = 0.5f;
  run.show = 1;
  ASSERT_EQ(run(1), 1);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(run.out[p]->at(1, kMargin, kMargin), 0) << p;
    EXPECT_EQ(run.out[p]->at(2, 60 - kMargin - 1, 56 - kMargin - 1), 191) << p;
    EXPECT_EQ(run.out[p]->at(0, 30, 30), 90) << p;
    EXPECT_EQ(run.out[p]->at(2, kMargin - 1, 30), 120) << p;
  }
}

}  // namespace

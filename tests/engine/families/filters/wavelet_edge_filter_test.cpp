/*
 * Compares a directional edge filter on 16-bit planes with a plain per-pixel rewrite of it. The
 * reference splits the plane into low-pass and detail, measures the detail in 4 or 8 directions,
 * rebuilds it with a soft threshold and adds the low-pass back. It has to run first, as the filter
 * works in place. Further tests cover the untouched ring of 8 pixels, inputs with nothing to do,
 * thread counts and failed allocation.
 */
#include "families/filters/wavelet_edge_filter.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "directional_reference.h"
#include "plane_records.h"
#include "prim/core.h"

namespace {

using dirref::texture;
using dirref::kOnes;
using dirref::kZeros;
using dirref::kSplit;
using dirref::kNoSplit;

// weights needs at least dirs entries; sigma[0] below 0.2 turns the split off.
struct Args {
  const float* sigma;
  const float* weights;
  int dirs;
  float threshold, gain, mix, floor;
};

// The filter written out per pixel, whole-plane steps in the documented order.
std::vector<int> reference(const PlaneImage<int16_t>& in, const Args& a) {
  const bool split = a.sigma[0] >= 0.2f;
  std::vector<int> low;
  dirref::Image detail;
  dirref::split(in, split, a.sigma[0], a.sigma[1], &low, &detail);
  // Starting from the input gives the ring its expected values.
  std::vector<int> out = dirref::samples(in);
  const DirectionalBank& bank = *directionalKernels(a.dirs);
  // The ramp r is 0 at m = threshold and 1 at four times that: with 100, m = 250 gives 0.5. The
  // tiny term avoids a division by 0 at threshold 0.
  const float k = 1.0f / (3.0f * a.threshold + 1e-10f);
  const int w = detail.w;
  for (int y = 8; y < detail.h - 8; ++y)
    for (int x = 8; x < w - 8; ++x) {
      // C starts above 0 so that all-zero weights give B / C = 0 instead of 0 / 0.
      float A = 0, B = 0, C = 1e-20f, P = 0;
      for (int d = 0; d < a.dirs; ++d) {
        float e, o;
        dirref::responses(bank, d, detail, x, y, &e, &o);
        const float m = std::fabs(e) + std::fabs(o);
        float r = (m - a.threshold) * k;
        r = r < a.floor ? a.floor : r;
        // The cap comes after the floor, so a floor of 1.5 still yields 1.
        r = r > 1.0f ? 1.0f : r;
        float v = m * a.weights[d];
        P += r * e;
        C += v * v;
        v = v * r;
        A += v * e;
        B += v;
      }
      // With a single direction A x B / C is (v r e)(v r) / (v v) = r r e, so a common scale of
      // the weights cancels out.
      B = B / C;
      A = A * B;
      A = A * (a.gain * a.mix);
      // P holds the unweighted share; at mix 0 it is the entire rebuild.
      if (a.mix < 0.99f) A = A + P * ((1.0f - a.mix) * a.gain);
      int q = dirref::round16(A);
      if (split) q = dirref::sat16(q + low[y * w + x]);
      out[y * w + x] = q;
    }
  return out;
}

int run(OwnedPlane<int16_t>& p, const Args& a, int median = 0) {
  return vdwledge_16s_C1IR(p.rec, a.sigma, median, a.weights, a.dirs, a.threshold, a.gain, a.mix, a.floor);
}

TEST(WaveletEdgeFilter, NothingToDoLeavesThePlaneAlone) {
  struct Case {
    // Sizes of 16 are all ring (8 + 8), and 6 or 0 directions are refused.
    int w, h, dirs;
  } cases[] = {{16, 40, 8}, {40, 16, 4}, {40, 40, 6}, {40, 40, 0}};
  for (const Case& c : cases) {
    OwnedPlane<int16_t> p(c.w, c.h, texture);
    const auto before = p.values();
    EXPECT_EQ(run(p, {kSplit, kOnes, c.dirs, 100.0f, 1.0f, 0.5f, 0.0f}), 0) << c.w << "x" << c.h << " " << c.dirs;
    EXPECT_EQ(p.values(), before);
  }
}

TEST(WaveletEdgeFilter, MatchesThePlainFormulation) {
  const float weights[8] = {1.0f, 0.5f, 2.0f, 1.0f, 0.0f, 1.5f, 1.0f, 0.25f};
  // The cases cover threshold 0, a negative floor, a floor above 1, all-zero weights and mix 0.99,
  // where P drops out.
  const Args cases[] = {
      {kSplit, weights, 8, 500.0f, 1.0f, 0.5f, 0.0f},   {kSplit, weights, 4, 2000.0f, 1.5f, 1.0f, 0.2f},
      {kNoSplit, weights, 8, 100.0f, 0.8f, 0.0f, -0.5f}, {kNoSplit, kOnes, 4, 0.0f, 1.0f, 0.99f, 0.0f},
      {kSplit, kZeros, 8, 300.0f, 2.0f, 0.3f, 0.1f},    {kSplit, weights, 8, 50.0f, 1.0f, 0.7f, 1.5f},
  };
  for (const Args& a : cases) {
    OwnedPlane<int16_t> p(61, 47, texture);
    const std::vector<int> want = reference(p.rec, a);
    EXPECT_EQ(run(p, a), 1);
    const auto got = p.values();
    EXPECT_TRUE(dirref::matchesToFloatRounding(std::vector<int>(got.begin(), got.end()), want))
        << a.dirs << " directions, threshold " << a.threshold << ", mix " << a.mix;
  }
}

TEST(WaveletEdgeFilter, WeightsOnlyActOnTheEnergyWeightedRebuild) {
  // Mix 0: the weights play no part. Floor 1: every ramp is 1, whatever the threshold.
  OwnedPlane<int16_t> a(50, 44, texture), b(50, 44, texture), c(50, 44, texture), d(50, 44, texture);
  run(a, {kSplit, kOnes, 8, 0.0f, 1.0f, 0.0f, 0.0f});
  run(b, {kSplit, kZeros, 8, 0.0f, 1.0f, 0.0f, 0.0f});
  EXPECT_EQ(a.values(), b.values());
  run(c, {kSplit, kOnes, 8, 10.0f, 1.0f, 0.4f, 1.0f});
  run(d, {kSplit, kOnes, 8, 9000.0f, 1.0f, 0.4f, 3.0f});
  EXPECT_EQ(c.values(), d.values());
}

TEST(WaveletEdgeFilter, ConstantPlaneAndRing) {
  for (int dirs : {4, 8}) {
    OwnedPlane<int16_t> p(40, 33, [](int, int) { return -7777; });
    const auto before = p.values();
    EXPECT_EQ(run(p, {kSplit, kOnes, dirs, 10.0f, 2.0f, 0.5f, 0.0f}), 1);
    EXPECT_EQ(p.values(), before) << dirs;
  }
  // Ring and interior hold different values; without a median the ring stays as it was.
  OwnedPlane<int16_t> q(30, 26, [](int x, int y) { return x < 8 || y < 8 || x >= 22 || y >= 18 ? 20000 : texture(x, y); });
  const auto before = q.values();
  run(q, {kNoSplit, kOnes, 8, 0.0f, 1.0f, 0.5f, 0.0f});
  for (int y = 0; y < 26; ++y)
    for (int x = 0; x < 30; ++x)
      if (x < 8 || y < 8 || x >= 22 || y >= 18) {
        EXPECT_EQ(q.at(x, y), before[y * 30 + x]);
      }
}

TEST(WaveletEdgeFilter, ResultDoesNotDependOnThreadsOrRuns) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> noise(-1500, 1500);
  // Drawn once and copied for each run, since the generator would give other noise the next time.
  OwnedPlane<int16_t> src(211, 149, [&](int x, int y) { return texture(x, y) + noise(rng); });
  const int defaultThreads = omp_get_max_threads();
  std::vector<std::vector<int16_t>> results;
  for (int threads : {1, 32, 7, 32}) {
    omp_set_num_threads(threads);
    OwnedPlane<int16_t> p(211, 149, [&](int x, int y) { return src.at(x, y); });
    run(p, {kSplit, kOnes, 8, 800.0f, 1.3f, 0.6f, 0.1f});
    results.push_back(p.values());
  }
  omp_set_num_threads(defaultThreads);
  for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << i;
  // Equal results would also come from a filter that does nothing.
  EXPECT_NE(results[0], src.values());
}

TEST(WaveletEdgeFilter, AllocationFailureThrowsAndLeavesThePlane) {
  OwnedPlane<int16_t> p(40, 40, texture);
  const auto before = p.values();
  prim::setAllocationFailure(true);
  EXPECT_THROW(run(p, {kSplit, kOnes, 8, 10.0f, 1.0f, 0.5f, 0.0f}), MemoryException);
  prim::setAllocationFailure(false);
  EXPECT_EQ(p.values(), before);
}

}  // namespace

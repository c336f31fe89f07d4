/*
 * Compares the three-plane form of the directional edge filter with a per-pixel reference. The
 * planes have their own thresholds but share one ramp per direction and one normalisation per
 * pixel, so an edge in one plane also affects the others. The filter works in place and leaves a
 * ring of 8 pixels alone, so references and copies are taken beforehand. Other tests cover size
 * limits, sigmas that leave no detail, thread counts, and an image that must survive a failed
 * allocation.
 */
#include "families/filters/wavelet_edge_planes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "allocation_countdown.h"
#include "directional_reference.h"
#include "road/filters/gauss9_filter.h"
#include "plane_records.h"
#include "prim/core.h"

namespace {

// Each plane gets its own amplitude (6000, 4500, 3000) and phase, plus steps of 2000 between 5 x 7
// blocks, so swapped planes would show.
int texture3(int c, int x, int y) {
  return static_cast<int>((6000 - 1500 * c) * std::sin(0.19 * x + c) * std::cos(0.12 * y) + 2000 * ((x / 5 + y / 7 + c) % 2));
}
bool inRing(int x, int y, int w, int h) { return x < 8 || y < 8 || x >= w - 8 || y >= h - 8; }

const float kSplit[2] = {1.0f, 1.4f};
// Both sigmas are below 0.2, so no low-pass is split off.
const float kNoSplit[2] = {0.1f, 0.15f};
const float kOnes[8] = {1, 1, 1, 1, 1, 1, 1, 1};

struct Args {
  const float* sigma;
  const float* weights;
  int dirs;
  float t[3], m[3];
  float gain, mix, floor;
};

int run(OwnedPlanes3<int16_t>& p, const Args& a, int median = 0) {
  return vdwledge2_16s_P3IR(p.rec, a.sigma, median, a.t, a.m, a.weights, a.dirs, a.gain, a.mix, a.floor);
}

std::vector<std::vector<int>> reference(const PlaneImage3<int16_t>& in, const Args& a) {
  const int w = in.size.width, h = in.size.height;
  dirref::Image detail[3];
  std::vector<int> lows[3], out[3];
  // split3 reports whether a split took place; lows is read only then.
  const bool split = dirref::split3(in, a.sigma[0], a.sigma[1], lows, detail);
  for (int c = 0; c < 3; ++c) out[c] = dirref::samples(in.plane(c));
  const DirectionalBank& bank = *directionalKernels(a.dirs);
  for (int y = 8; y < h - 8; ++y)
    for (int x = 8; x < w - 8; ++x) {
      float A[3] = {0, 0, 0}, P[3] = {0, 0, 0}, B = 0, C = 1e-20f;
      for (int d = 0; d < a.dirs; ++d) {
        float e[3], o[3], m[3], r = 0.0f;
        for (int c = 0; c < 3; ++c) {
          dirref::responses(bank, d, detail[c], x, y, &e[c], &o[c]);
          m[c] = std::fabs(e[c]) + std::fabs(o[c]);
          // The planes add up to one ramp: with a threshold of 200 and a multiplier of 3, a
          // response of 800 gives 600 / (3 x 600) = 1/3, so three such planes reach 1. The 1e-15
          // keeps a multiplier of 0 from dividing by 0.
          r += (m[c] - a.t[c]) * ((1.0f / 3.0f) / std::max(1e-15f, a.t[c] * a.m[c]));
        }
        // The cap comes last, so gain wins over a larger floor.
        r = std::min(std::max(r, a.floor), a.gain);
        for (int c = 0; c < 3; ++c) P[c] += r * e[c];
        // Summed over the planes, so a direction weighs the same in all three.
        float v = m[0] + m[1] + m[2];
        v *= a.weights[d];
        C += v * v;
        v *= r;
        for (int c = 0; c < 3; ++c) A[c] += v * e[c];
        B += v;
      }
      B = B / C;
      for (int c = 0; c < 3; ++c) {
        A[c] = A[c] * B * (a.gain * a.mix);
        // Gain acts here as a factor, on top of its use as the cap above: a ramp capped at 2 is
        // doubled again.
        if (a.mix < 0.99f) A[c] += P[c] * (a.gain * (1.0f - a.mix));
        int q = dirref::round16(A[c]);
        if (split) q = dirref::sat16(q + lows[c][y * w + x]);
        out[c][y * w + x] = q;
      }
    }
  return {out[0], out[1], out[2]};
}

std::vector<int> ints(const std::vector<int16_t>& v) { return {v.begin(), v.end()}; }

TEST(WaveletEdgePlanes, MatchesThePlainFormulationWithTheRingKept) {
  const float weights[8] = {1.0f, 0.5f, 2.0f, 1.0f, 0.0f, 1.5f, 1.0f, 0.25f};
  const Args cases[] = {
      {kSplit, weights, 8, {300, 200, 400}, {3, 3, 3}, 1.2f, 0.5f, 0.0f},
      {kNoSplit, weights, 4, {500, 500, 100}, {1, 2, 3}, 1.0f, 1.0f, 0.1f},
      {kSplit, kOnes, 4, {100, 100, 100}, {0, 3, 3}, 2.0f, 0.0f, 0.2f},
      {kNoSplit, kOnes, 8, {1e4f, 1e4f, 1e4f}, {3, 3, 3}, 1.0f, 0.3f, 0.5f},  // weight = floor
  };
  for (const Args& a : cases) {
    OwnedPlanes3<int16_t> p(49, 43);
    p.fill(texture3);
    const auto want = reference(p.rec, a);
    EXPECT_EQ(run(p, a), 1);
    // Planes must match exactly here, with no rounding allowance.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(ints(p.values(c)), want[c]) << "plane " << c << " dirs " << a.dirs;
  }
}

TEST(WaveletEdgePlanes, RingKeepsTheInputWithAndWithoutTheSplit) {
  // The ring used to come out 0 (or the low-pass); it now keeps its input values.
  for (const float* sigma : {kSplit, kNoSplit}) {
    OwnedPlanes3<int16_t> p(30, 28);
    p.fill([](int c, int x, int y) { return inRing(x, y, 30, 28) ? 9000 + 100 * c : texture3(c, x, y); });
    OwnedPlanes3<int16_t> before(30, 28);
    before.fill([&](int c, int x, int y) { return p.at(c, x, y); });
    EXPECT_EQ(run(p, {sigma, kOnes, 8, {300, 300, 300}, {3, 3, 3}, 1.5f, 0.5f, 0.0f}), 1);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 30; ++x)
          if (inRing(x, y, 30, 28)) {
            ASSERT_EQ(p.at(c, x, y), before.at(c, x, y)) << c << " " << x << "," << y;
          }
  }
}

TEST(WaveletEdgePlanes, SizesSmallSigmasAndConstantImages) {
  // 17 x 17 leaves the single interior pixel (8, 8), while 16 columns leave none and return 0.
  OwnedPlanes3<int16_t> tiny(17, 17), narrow(16, 40);
  tiny.fill(texture3);
  narrow.fill(texture3);
  const auto narrowBefore = narrow.values(0);
  const Args a{kNoSplit, kOnes, 8, {100, 100, 100}, {3, 3, 3}, 1.0f, 0.5f, 0.0f};
  EXPECT_EQ(run(tiny, a), 1);
  EXPECT_EQ(run(narrow, a), 0);
  EXPECT_EQ(narrow.values(0), narrowBefore);
  // tiny does have an interior, so the 0 comes from the five directions.
  EXPECT_EQ(run(tiny, {kNoSplit, kOnes, 5, {100, 100, 100}, {3, 3, 3}, 1.0f, 0.5f, 0.0f}), 0);

  // Sigmas at most 0.4 with one of them at least 0.2: the split leaves no detail.
  const float kInert[2] = {0.35f, 0.1f};
  OwnedPlanes3<int16_t> p(36, 36);
  p.fill(texture3);
  const auto b2 = p.values(2);
  EXPECT_EQ(run(p, {kInert, kOnes, 8, {10, 10, 10}, {3, 3, 3}, 3.0f, 0.5f, 0.0f}), 1);
  EXPECT_EQ(p.values(2), b2);

  OwnedPlanes3<int16_t> flat(36, 36);
  flat.fill([](int c, int, int) { return -3000 + 2000 * c; });
  EXPECT_EQ(run(flat, {kSplit, kOnes, 4, {10, 10, 10}, {3, 3, 3}, 2.0f, 0.5f, 0.0f}), 1);
  for (int c = 0; c < 3; ++c)
    for (int16_t v : flat.values(c)) EXPECT_EQ(v, -3000 + 2000 * c);
}

TEST(WaveletEdgePlanes, ThreadCountsRunsAndAllocationFailure) {
  const Args a{kSplit, kOnes, 8, {400, 300, 200}, {3, 3, 3}, 1.3f, 0.6f, 0.0f};
  const int defaultThreads = omp_get_max_threads();
  std::vector<std::vector<int16_t>> results;
  for (int threads : {1, 32, 6, 32}) {
    omp_set_num_threads(threads);
    OwnedPlanes3<int16_t> p(173, 131);
    p.fill(texture3);
    run(p, a, 1);
    results.push_back(p.values(0));
    // Each run adds planes 0 and 2, so even entries hold plane 0 and odd ones plane 2; below,
    // entry 5 is compared with entry 1.
    results.push_back(p.values(2));
  }
  omp_set_num_threads(defaultThreads);
  for (size_t i = 2; i < results.size(); ++i) EXPECT_EQ(results[i], results[i % 2]) << i;

  // Wherever an allocation fails, the image is as it was: the median and the rebuild
  // start only once every allocation has been made.
  OwnedPlanes3<int16_t> p(40, 40), want(40, 40);
  // The result of an undisturbed run, to compare with p at the end.
  want.fill(texture3);
  run(want, a, 2);
  // The first lambda restores the input, the second runs the filter with the median on, and the
  // third tells whether the image still equals a fresh texture.
  int failures = allocationFailuresLeaveDataAlone([&] { p.fill(texture3); }, [&] { run(p, a, 2); },
                                                  [&] {
                                                    OwnedPlanes3<int16_t> fresh(40, 40);
                                                    fresh.fill(texture3);
                                                    for (int c = 0; c < 3; ++c)
                                                      if (p.values(c) != fresh.values(c)) return false;
                                                    return true;
                                                  });
  EXPECT_GT(failures, 3);
  // The last try has to go through without a failure, so p holds the full result.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(p.values(c), want.values(c));
}

}  // namespace

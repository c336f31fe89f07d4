/*
 * Compares two in-place coring filters on 16-bit samples, one for a single plane and one for three
 * planes together, with plain reference loops written out here. Both optionally split the image
 * into a low-pass and detail, take an even and an odd response per direction, turn their energy
 * into a weight by a clamped ramp, and add up the weighted even responses. The references must
 * read the input before the filter runs, since it overwrites its planes. Further tests cover calls
 * that do nothing, zero thresholds, the 8 pixel ring at the edge, thread counts and a failed
 * allocation.
 */
#include "families/filters/directional_coring.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "directional_reference.h"
#include "road/filters/gauss9_filter.h"
#include "plane_records.h"
#include "prim/core.h"

namespace {

// A smooth wave plus a 6 by 4 pixel checker, so there is detail in several directions. Values stay
// within -8000 .. 8500, far from the 16-bit limits.
int texture(int x, int y) {
  return static_cast<int>(7000 * std::sin(0.23 * x) * std::cos(0.11 * y) + 2500 * ((x / 6 + y / 4) % 2) - 1000);
}
// Shifts and scales the texture per plane, so a mix-up of planes changes the result.
int texture3(int c, int x, int y) { return texture(x + 5 * c, y + 3 * c) / (c + 1); }
// True for the 8 pixels along each edge, where the filters compute no directional responses.
bool inRing(int x, int y, int w, int h) { return x < 8 || y < 8 || x >= w - 8 || y >= h - 8; }

// A first sigma of 0.2 or more turns the low-pass split on for the single plane; kNoSplit stays
// below that with both values.
const float kSplit[2] = {1.2f, 0.9f};
const float kNoSplit[2] = {0.1f, 0.1f};

// ---- one plane ----

struct Serial {
  const float* sigma;
  int dirs;
  float threshold, rampWidth, ceiling, floor;
};

int run(OwnedPlane<int16_t>& p, const Serial& a) {
  return vdwledgeSerial_16s_C1IR(p.rec, a.sigma, 0, a.dirs, a.threshold, a.rampWidth, a.ceiling, a.floor);
}

std::vector<int> reference(const PlaneImage<int16_t>& in, const Serial& a) {
  const bool split = a.sigma[0] >= 0.2f;
  std::vector<int> low;
  dirref::Image detail;
  dirref::split(in, split, a.sigma[0], a.sigma[1], &low, &detail);
  // Starting from a copy of the input leaves the ring as it was, with or without the split.
  std::vector<int> out = dirref::samples(in);
  // The bank is dereferenced unchecked, so this helper is used with 4 or 8 directions only; the
  // refused counts 6 and 2 are tested without it.
  const DirectionalBank& bank = *directionalKernels(a.dirs);
  // The weight rises from 0 at the threshold to 1 at threshold * (1 + rampWidth). With threshold
  // 400 and width 3, an energy of 1000 gives 600 / 1200 = 0.5. The lower limit of 1e-15 keeps the
  // division finite when either factor is 0.
  const float k = 1.0f / std::max(1e-15f, a.rampWidth * a.threshold);
  const int w = detail.w;
  for (int y = 8; y < detail.h - 8; ++y)
    for (int x = 8; x < w - 8; ++x) {
      float A = 0;
      for (int d = 0; d < a.dirs; ++d) {
        float e, o;
        dirref::responses(bank, d, detail, x, y, &e, &o);
        float r = std::fabs(e) + std::fabs(o);
        r = (r - a.threshold) * k;
        // The ceiling is applied last, so it wins if the floor is higher.
        r = std::min(std::max(r, a.floor), a.ceiling);
        // The odd response counts towards the energy only; the even one carries the output.
        A += r * e;
      }
      // The sum is rounded before the low-pass is added with saturation. The three-plane version
      // adds first and rounds once, so the two can differ in the last digit.
      int q = dirref::round16(A);
      if (split) q = dirref::sat16(q + low[y * w + x]);
      out[y * w + x] = q;
    }
  return out;
}

TEST(DirectionalCoringSerial, MatchesThePlainFormulation) {
  const Serial cases[] = {
      {kSplit, 8, 400.0f, 3.0f, 1.0f, 0.0f},  {kSplit, 4, 1500.0f, 1.0f, 1.8f, 0.2f},
      {kNoSplit, 8, 200.0f, 0.3f, 1.0f, 0.0f}, {kSplit, 8, 100.0f, 3.0f, 1.0f, 1.0f},  // every ramp 1
      {kSplit, 4, 100.0f, 3.0f, 0.0f, 0.0f},  // no detail: the low-pass
  };
  for (const Serial& a : cases) {
    OwnedPlane<int16_t> p(57, 45, texture);
    // Must come before run, which overwrites p.
    const std::vector<int> want = reference(p.rec, a);
    EXPECT_EQ(run(p, a), 1);
    const auto got = p.values();
    EXPECT_TRUE(dirref::matchesToFloatRounding(std::vector<int>(got.begin(), got.end()), want))
        << a.dirs << " " << a.threshold << " " << a.floor;
  }
}

TEST(DirectionalCoringSerial, NothingToDoCases) {
  const Serial cases[] = {{kSplit, 8, 0.0f, 0.3f, 1.0f, 0.0f},   // threshold 0, ramp width below 0.5
                          {kSplit, 8, 1e-21f, 0.49f, 1.0f, 0.0f},
                          {kSplit, 6, 100.0f, 3.0f, 1.0f, 0.0f}};
  for (const Serial& a : cases) {
    OwnedPlane<int16_t> p(40, 40, texture);
    const auto before = p.values();
    EXPECT_EQ(run(p, a), 0);
    EXPECT_EQ(p.values(), before);
  }
  // A width of 16 less a ring of 8 on both sides leaves no column to filter.
  OwnedPlane<int16_t> narrow(16, 40, texture);
  EXPECT_EQ(run(narrow, {kSplit, 8, 100.0f, 3.0f, 1.0f, 0.0f}), 0);
}

TEST(DirectionalCoringSerial, ZeroThresholdWithAWideRampIsAStepNotNaN) {
  // threshold 0 and ramp width 1 used to divide by zero: energy 0 gave NaN weights, and
  // NaN became -32768 in flat areas. The ramp is now a step from floor to ceiling.
  auto img = [](int x, int y) { return x < 30 ? 1234 : texture(x, y); };
  OwnedPlane<int16_t> step(60, 40, img), allOnes(60, 40, img);
  EXPECT_EQ(run(step, {kNoSplit, 8, 0.0f, 1.0f, 1.0f, 0.0f}), 1);
  run(allOnes, {kNoSplit, 8, 0.0f, 1.0f, 1.0f, 1.0f});
  // With threshold 0 any real energy reaches the ceiling of 1. Where the energy is 0 the even
  // response is 0 too, so a weight of 0 or 1 gives the same output and the two runs must agree.
  EXPECT_EQ(step.values(), allOnes.values());
  // Columns 8 .. 19 stay more than a ring's width away from the texture that starts at x = 30.
  for (int y = 8; y < 32; ++y)
    for (int x = 8; x < 20; ++x) EXPECT_NE(step.at(x, y), -32768) << x << "," << y;
  // A ramp width of 0 with a threshold: a hard step at the threshold.
  OwnedPlane<int16_t> hard(60, 40, img);
  EXPECT_EQ(run(hard, {kSplit, 8, 300.0f, 0.0f, 1.0f, 0.0f}), 1);
  for (int16_t v : hard.values()) EXPECT_NE(v, -32768);
}

TEST(DirectionalCoringSerial, ConstantPlaneAndRingUnchanged) {
  OwnedPlane<int16_t> flat(33, 30, [](int, int) { return 4321; });
  // A ceiling of 2 could double the detail, but a flat plane has none and the low-pass returns the
  // constant.
  run(flat, {kSplit, 8, 10.0f, 3.0f, 2.0f, 0.0f});
  for (int16_t v : flat.values()) EXPECT_EQ(v, 4321);
  // The ring value of -20000 lies outside the texture's range, so any filtered pixel written there
  // would stand out.
  OwnedPlane<int16_t> p(33, 30, [](int x, int y) { return inRing(x, y, 33, 30) ? -20000 : texture(x, y); });
  const auto before = p.values();
  run(p, {kNoSplit, 4, 10.0f, 3.0f, 2.0f, 0.0f});
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 33; ++x)
      if (inRing(x, y, 33, 30)) {
        EXPECT_EQ(p.at(x, y), before[y * 33 + x]);
      }
}

// ---- three planes ----

struct Planes {
  const float* sigma;
  int dirs;
  // Threshold and ramp width per plane.
  float t[3], m[3];
  float ceiling, floor;
};

int run3(OwnedPlanes3<int16_t>& p, const Planes& a, int median = 0) {
  return vdwledge_16s_P3IR(p.rec, a.sigma, median, a.t, a.m, a.dirs, a.ceiling, a.floor);
}

std::vector<std::vector<int>> reference3(const PlaneImage3<int16_t>& in, const Planes& a) {
  const int w = in.size.width, h = in.size.height;
  dirref::Image detail[3];
  std::vector<int> lows[3], out[3];
  const bool split = dirref::split3(in, a.sigma[0], a.sigma[1], lows, detail);
  // The ring: the low-pass with the split, the input without.
  for (int c = 0; c < 3; ++c) out[c] = split ? lows[c] : dirref::samples(in.plane(c));
  const DirectionalBank& bank = *directionalKernels(a.dirs);
  for (int y = 8; y < h - 8; ++y)
    for (int x = 8; x < w - 8; ++x) {
      float A[3];
      // The sum starts from the low-pass, so it is rounded together with the detail. Without the
      // split it starts from 0.
      for (int c = 0; c < 3; ++c) A[c] = split ? static_cast<float>(lows[c][y * w + x]) : 0.0f;
      for (int d = 0; d < a.dirs; ++d) {
        float e[3], o[3], r = 0.0f;
        for (int c = 0; c < 3; ++c) {
          dirref::responses(bank, d, detail[c], x, y, &e[c], &o[c]);
          // Each plane adds a third of its own ramp, and the clamp comes after the sum, so a plane
          // below its threshold pulls the shared weight down. With a ramp width of 0, as plane 0
          // has in one case, the factor becomes so large that this plane practically decides
          // between floor and ceiling alone.
          const float f = (1.0f / 3.0f) / std::max(1e-15f, a.t[c] * a.m[c]);
          r += (std::fabs(e[c]) + std::fabs(o[c]) - a.t[c]) * f;
        }
        r = std::min(std::max(r, a.floor), a.ceiling);
        // All three planes use the same weight, which keeps their detail in step.
        for (int c = 0; c < 3; ++c) A[c] += r * e[c];
      }
      for (int c = 0; c < 3; ++c) out[c][y * w + x] = dirref::round16(A[c]);
    }
  return {out[0], out[1], out[2]};
}

std::vector<int> ints(const std::vector<int16_t>& v) { return {v.begin(), v.end()}; }

TEST(DirectionalCoringPlanes, MatchesThePlainFormulationRingIncluded) {
  const float kHalfSplit[2] = {0.1f, 0.7f};  // either sigma at 0.2 or more splits
  // Without the split the ring keeps its input (it used to come out 0).
  const Planes cases[] = {
      {kSplit, 8, {400, 300, 500}, {3, 3, 3}, 1.0f, 0.0f},
      {kNoSplit, 4, {200, 800, 100}, {3, 1, 2}, 1.5f, 0.1f},
      {kHalfSplit, 8, {1000, 1000, 1000}, {0, 3, 3}, 1.0f, 0.0f},
  };
  for (const Planes& a : cases) {
    OwnedPlanes3<int16_t> p(53, 41);
    p.fill(texture3);
    const auto want = reference3(p.rec, a);
    EXPECT_EQ(run3(p, a), 1);
    for (int c = 0; c < 3; ++c)
      EXPECT_TRUE(dirref::matchesToFloatRounding(ints(p.values(c)), want[c])) << "plane " << c << " dirs " << a.dirs;
  }
}

TEST(DirectionalCoringPlanes, SmallSigmasAndConstantImagesComeBackUnchanged) {
  const float kTiny[2] = {0.1f, 0.3f};  // the split runs but the Gaussian does nothing
  OwnedPlanes3<int16_t> p(40, 36);
  p.fill(texture3);
  const auto b0 = p.values(0), b1 = p.values(1), b2 = p.values(2);
  EXPECT_EQ(run3(p, {kTiny, 8, {100, 100, 100}, {3, 3, 3}, 2.0f, 0.0f}), 1);
  EXPECT_EQ(p.values(0), b0);
  EXPECT_EQ(p.values(1), b1);
  EXPECT_EQ(p.values(2), b2);

  OwnedPlanes3<int16_t> flat(40, 36);
  // Gives -1000, 0 and 1000, so negative and zero levels are covered as well.
  flat.fill([](int c, int, int) { return 1000 * (c - 1); });
  EXPECT_EQ(run3(flat, {kSplit, 4, {10, 10, 10}, {3, 3, 3}, 2.0f, 0.0f}), 1);
  for (int c = 0; c < 3; ++c)
    for (int16_t v : flat.values(c)) EXPECT_EQ(v, 1000 * (c - 1));
}

TEST(DirectionalCoringPlanes, DetailInOnePlaneRaisesTheWeightOfTheOthers) {
  // Plane 1 carries faint detail (below its threshold on its own); a strong texture in
  // plane 0 lets it through.
  auto faint = [](int x, int y) { return texture(x, y) / 40; };
  OwnedPlanes3<int16_t> alone(45, 45), together(45, 45);
  alone.fill([&](int c, int x, int y) { return c == 1 ? faint(x, y) : 0; });
  together.fill([&](int c, int x, int y) { return c == 1 ? faint(x, y) : c == 0 ? texture(x, y) : 0; });
  // With threshold 300 and width 3 the factor is 1 / 2700. Two silent planes contribute -300 each,
  // so faint detail alone would need an energy above 900 to get any weight. An energy of 3000 in
  // plane 0 adds 2700 and outweighs both missing thresholds.
  const Planes a{kNoSplit, 8, {300, 300, 300}, {3, 3, 3}, 1.0f, 0.0f};
  run3(alone, a);
  run3(together, a);
  long energyAlone = 0, energyTogether = 0;
  for (int y = 8; y < 37; ++y)
    for (int x = 8; x < 37; ++x) {
      energyAlone += std::abs(alone.at(1, x, y));
      energyTogether += std::abs(together.at(1, x, y));
    }
  EXPECT_EQ(energyAlone, 0);
  EXPECT_GT(energyTogether, 1000);
}

TEST(DirectionalCoringPlanes, NothingToDoThreadsAndAllocationFailure) {
  OwnedPlanes3<int16_t> narrow(40, 16);
  narrow.fill(texture3);
  const auto before = narrow.values(2);
  const Planes a{kSplit, 8, {300, 300, 300}, {3, 3, 3}, 1.0f, 0.0f};
  // A height of 16 leaves no row between the rings, and the next call asks for 2 directions, which
  // is refused.
  EXPECT_EQ(run3(narrow, a), 0);
  EXPECT_EQ(run3(narrow, {kSplit, 2, {300, 300, 300}, {3, 3, 3}, 1.0f, 0.0f}), 0);
  EXPECT_EQ(narrow.values(2), before);

  const int defaultThreads = omp_get_max_threads();
  std::vector<std::vector<int16_t>> results;
  for (int threads : {1, 32, 3}) {
    omp_set_num_threads(threads);
    OwnedPlanes3<int16_t> p(190, 150);
    p.fill(texture3);
    // The median argument of 2 puts that stage under the thread comparison too.
    run3(p, a, 2);
    results.push_back(p.values(1));
  }
  // Restored before the comparisons, because the setting outlives this test.
  omp_set_num_threads(defaultThreads);
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);

  OwnedPlanes3<int16_t> p(40, 40);
  p.fill(texture3);
  const auto b1 = p.values(1);
  // This switch is global. EXPECT_THROW carries on after a failure, so the reset below is still
  // reached and later tests can allocate.
  prim::setAllocationFailure(true);
  EXPECT_THROW(run3(p, a, 2), MemoryException);
  prim::setAllocationFailure(false);
  // An unchanged plane means the failure came before any output was written to it.
  EXPECT_EQ(p.values(1), b1);
}

}  // namespace

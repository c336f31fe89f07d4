/*
 * Checks a denoiser that splits an image into a Gaussian low-pass and detail, splits the detail by
 * direction and scale into bands, and adds the bands back with weights taken from their energy.
 * Four entry points cover float and 16-bit data with one or three planes, and small wrappers feed
 * them all from one Settings object. Forcing the weights to 0 or 1 isolates the low-pass and the
 * full detail, which then serve as yardsticks for the weight formula. The remaining tests cover
 * rejected input, rounding, saturation, thread counts and failed allocations.
 */
#include "families/filters/four_scale_denoise.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "allocation_countdown.h"
#include "directional_reference.h"
#include "families/filters/plane_gauss_filter.h"
#include "plane_records.h"
#include "prim/core.h"

namespace {

float texture(int c, int x, int y) {
  return 1000.0f + 600.0f * std::sin(0.37f * x + c) * std::cos(0.29f * y) + 250.0f * ((x / 4 + y / 3 + c) % 2);
}

// Per-scale arrays for up to four scales (three planes: index 3 s + c).
struct Settings {
  // Thresholds and ramp widths are set per scale and plane (4 x 3 = 12), while the upper weight
  // limit is set per scale and shared by the planes.
  float t[12], m[12], maxW[4];
  // One lower weight limit serves all scales.
  float minW;
  int dirs, scales;
};

// Gives every band the same numbers. Equal maxW and minW pin all weights to that value, whatever t
// and m are.
Settings uniform(float t, float m, float maxW, float minW, int dirs = 8, int scales = 4) {
  Settings s{};
  for (int i = 0; i < 12; ++i) {
    s.t[i] = t;
    s.m[i] = m;
  }
  for (float& v : s.maxW) v = maxW;
  s.minW = minW;
  s.dirs = dirs;
  s.scales = scales;
  return s;
}

int rgb(OwnedPlanes3<float>& p, const Settings& s) {
  return vdwldn4scale_32fRGB_P3IR(p.rec, s.t, s.m, s.maxW, s.dirs, s.scales, s.minW);
}
// Only the 16-bit members take a median selector; 0 runs no median.
int p16(OwnedPlanes3<int16_t>& p, const Settings& s, int median = 0) {
  return vdwldn4scale_16s_P3IR(p.rec, median, s.t, s.m, s.maxW, s.dirs, s.scales, s.minW);
}
int c16(OwnedPlane<int16_t>& p, const Settings& s, int median = 0) {
  return vdwldn4scale_16s_C1IR(p.rec, median, s.t, s.m, s.maxW, s.dirs, s.scales, s.minW);
}
int c32(OwnedPlane<float>& p, const Settings& s) {
  return vdwldn4scale_32f_C1IR(p.rec, s.t, s.m, s.maxW, s.dirs, s.scales, s.minW);
}

TEST(FourScaleDenoise, NothingToDoLeavesEveryMemberAlone) {
  struct Case {
    int w, h, dirs;
  } cases[] = {{24, 100, 8}, {100, 24, 4}, {40, 40, 0}, {40, 40, 2}, {40, 40, 6}};
  // A side of 24 is too short in either direction, and 0, 2 and 6 are not accepted as direction
  // counts. Such calls return 0.
  for (const Case& k : cases) {
    const Settings s = uniform(50, 3, 1, 0, k.dirs);
    OwnedPlanes3<float> a(k.w, k.h);
    a.fill(texture);
    const auto a0 = a.values(0);
    OwnedPlanes3<int16_t> b(k.w, k.h);
    b.fill(texture);
    const auto b1 = b.values(1);
    OwnedPlane<int16_t> c(k.w, k.h, [](int x, int y) { return texture(0, x, y); });
    const auto cv = c.values();
    OwnedPlane<float> d(k.w, k.h, [](int x, int y) { return texture(2, x, y); });
    const auto dv = d.values();
    EXPECT_EQ(rgb(a, s), 0);
    // Selector 2 would run a median first, so an unchanged image shows that the call is rejected
    // before any filtering.
    EXPECT_EQ(p16(b, s, 2), 0);
    EXPECT_EQ(c16(c, s, 2), 0);
    EXPECT_EQ(c32(d, s), 0);
    EXPECT_EQ(a.values(0), a0);
    EXPECT_EQ(b.values(1), b1);
    EXPECT_EQ(c.values(), cv);
    EXPECT_EQ(d.values(), dv);
  }
  // 25 x 25 is accepted where a side of 24 was not, which pins the size limit from both sides.
  OwnedPlane<float> smallest(25, 25, [](int x, int y) { return texture(0, x, y); });
  EXPECT_EQ(c32(smallest, uniform(50, 3, 1, 0)), 1);
}

TEST(FourScaleDenoise, OddScaleCountsActAsFour) {
  // Each of these counts has to give exactly the result of four scales.
  for (int scales : {1, 5, -1}) {
    OwnedPlanes3<float> four(41, 37), other(41, 37);
    four.fill(texture);
    other.fill(texture);
    rgb(four, uniform(80, 2, 1.2f, 0.1f, 4, 4));
    rgb(other, uniform(80, 2, 1.2f, 0.1f, 4, scales));
    for (int c = 0; c < 3; ++c) EXPECT_EQ(four.values(c), other.values(c)) << scales;
  }
}

TEST(FourScaleDenoise, ZeroWeightsLeaveTheLowPassWithUntouchedEdgeColumns) {
  // The three-plane Gaussian of sigma 6 writes no low-pass into the first and last 8
  // columns; the low-pass starts as the image there, so those columns come out unchanged.
  OwnedPlanes3<float> p(45, 39), low(45, 39);
  p.fill(texture);
  low.fill(texture);
  // Both weight limits are 0, so no detail is added back and the result is the low-pass alone.
  EXPECT_EQ(rgb(p, uniform(50, 3, 0, 0)), 1);
  OwnedPlanes3<float> src(45, 39);
  src.fill(texture);
  // low was filled with the image beforehand, since the filter leaves the outer columns of its
  // destination as they were.
  planefilter::guassFilter(src.rec, low.rec, 6.0f);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(p.values(c), low.values(c)) << c;
    for (int y = 0; y < 39; ++y)
      for (int x : {0, 7, 37, 44}) EXPECT_EQ(p.at(c, x, y), texture(c, x, y));
  }
  // One plane: the integer low-pass of the 16-bit Gaussian, ring included.
  OwnedPlane<float> one(45, 39, [](int x, int y) { return texture(1, x, y); });
  OwnedPlane<float> oneLow(45, 39, [](int x, int y) { return texture(1, x, y); });
  EXPECT_EQ(c32(one, uniform(50, 3, 0, 0)), 1);
  planefilter::guassFilter(oneLow.rec, 6.0f, 6.0f);
  EXPECT_EQ(one.values(), oneLow.values());
}

TEST(FourScaleDenoise, UnitWeightsGiveLowPassPlusTheSummedEvenResponses) {
  // Every band weight 1: the bands of a direction add up to its even response.
  for (int scales : {2, 3, 4}) {
    // The low-pass widens with the number of scales: sigma 4, 5 and 6 for 2, 3 and 4 scales.
    const float sigma0 = scales == 2 ? 4.0f : scales == 3 ? 5.0f : 6.0f;
    OwnedPlane<float> p(47, 41, [](int x, int y) { return texture(0, x, y); });
    OwnedPlane<float> low(47, 41, [](int x, int y) { return texture(0, x, y); });
    planefilter::guassFilter(low.rec, sigma0, sigma0);
    // The directional kernels are applied to the image minus its low-pass, not to the image
    // itself.
    dirref::Image detail{47, 41, std::vector<float>(47 * 41)};
    for (int y = 0; y < 41; ++y)
      for (int x = 0; x < 47; ++x) detail.v[y * 47 + x] = texture(0, x, y) - low.at(x, y);
    EXPECT_EQ(c32(p, uniform(50, 3, 1, 1, 8, scales)), 1);
    const DirectionalBank& bank = *directionalKernels(8);
    // Stays 8 pixels away from every side: columns 8 to 38 of 47 and rows 8 to 32 of 41.
    for (int y = 8; y < 33; ++y)
      for (int x = 8; x < 39; ++x) {
        float sum = low.at(x, y);
        for (int d = 0; d < 8; ++d) {
          float e, o;
          dirref::responses(bank, d, detail, x, y, &e, &o);
          // The odd response is computed along with the even one but has no part in the sum.
          sum += e;
        }
        ASSERT_NEAR(p.at(x, y), sum, 0.05f) << scales << " at " << x << "," << y;
      }
  }
}

// The weight of every band is clamp(sum over planes of (energy - t) x k / (t x m)) with
// k = 1/3 for three planes: measured as the least-squares ratio of the added detail
// (result - low-pass) to the full detail (all weights 1), over the interior.
TEST(FourScaleDenoise, WeightIsTheClampedRampOfTheEnergies) {
  const int w = 44, h = 40;
  const auto grey = [](int, int x, int y) { return texture(0, x, y); };  // three identical planes
  const auto run = [&](const Settings& s) {
    OwnedPlanes3<float> p(w, h);
    p.fill(grey);
    EXPECT_EQ(rgb(p, s), 1);
    return p.values(0);
  };
  // The two ends of the scale: low has every weight 0 and full has every weight 1, so full - low
  // is the whole detail.
  const std::vector<float> low = run(uniform(50, 3, 0, 0));
  const std::vector<float> full = run(uniform(50, 3, 1, 1));
  // If all bands share a weight g, then v - low = g x (full - low), and the quotient of the two
  // sums is g. Working in double keeps the long sums accurate.
  const auto ratio = [&](const std::vector<float>& v) {
    double num = 0, den = 0;
    for (int y = 8; y < h - 8; ++y)
      for (int x = 8; x < w - 8; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        num += double(v[i] - low[i]) * (full[i] - low[i]);
        den += double(full[i] - low[i]) * (full[i] - low[i]);
      }
    // With almost no detail the quotient would be noise, so its mean square has to exceed 100.
    EXPECT_GT(den / ((w - 16) * (h - 16)), 100.0);  // the detail is far from negligible
    return num / den;
  };
  // Thresholds far above the energies, nothing clamped: each plane's term is about -k / m,
  // three planes sum to -3k / m = -1 / m.
  EXPECT_NEAR(ratio(run(uniform(1e7f, 1, 1e9f, -1e9f))), -1.0, 0.01);
  // For an energy of 1000, (1000 - 1e7) / (1e7 x 4) is about -0.25. The limits of plus and minus
  // 1e9 keep the clamp out of play.
  EXPECT_NEAR(ratio(run(uniform(1e7f, 4, 1e9f, -1e9f))), -0.25, 0.005);
  // Clamped: far below the thresholds the minimum, with a hard step at 0 the maximum.
  EXPECT_NEAR(ratio(run(uniform(1e7f, 1, 0.75f, 0.25f))), 0.25, 0.005);
  // With t and m both 0 the ramp has no width, so bands with energy get the maximum of 0.75.
  EXPECT_NEAR(ratio(run(uniform(0, 0, 0.75f, 0.25f))), 0.75, 0.005);
  // One plane: k = 1.
  const auto runOne = [&](const Settings& s) {
    OwnedPlane<float> p(w, h, [](int x, int y) { return texture(0, x, y); });
    EXPECT_EQ(c32(p, s), 1);
    return p.values();
  };
  const std::vector<float> lowOne = runOne(uniform(50, 3, 0, 0)), fullOne = runOne(uniform(50, 3, 1, 1));
  const std::vector<float> rampOne = runOne(uniform(1e7f, 2, 1e9f, -1e9f));
  double num = 0, den = 0;
  for (int y = 8; y < h - 8; ++y)
    for (int x = 8; x < w - 8; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      num += double(rampOne[i] - lowOne[i]) * (fullOne[i] - lowOne[i]);
      den += double(fullOne[i] - lowOne[i]) * (fullOne[i] - lowOne[i]);
    }
  // The ramp width is 2 and k is 1, so the weight is about -1 / 2.
  EXPECT_NEAR(num / den, -0.5, 0.005);
}

TEST(FourScaleDenoise, SixteenBitMembersRoundTheFloatSchemeAndKeepConstants) {
  // The changes to t and maxW below make planes and scales differ, so that mixed-up indices would
  // show.
  Settings s = uniform(40, 2, 1.3f, 0.0f, 4, 3);
  s.t[1] = 90;  // plane 1 of the coarsest band
  s.maxW[2] = 2.0f;
  OwnedPlanes3<float> f(50, 44);
  // Both inputs are rounded to whole numbers, so the float and 16-bit members start from the same
  // samples and may differ only by the final rounding.
  f.fill([](int c, int x, int y) { return std::nearbyint(texture(c, x, y)); });
  OwnedPlanes3<int16_t> i(50, 44);
  i.fill([](int c, int x, int y) { return std::nearbyint(texture(c, x, y)); });
  rgb(f, s);
  p16(i, s);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 44; ++y)
      for (int x = 0; x < 50; ++x) ASSERT_EQ(i.at(c, x, y), dirref::round16(f.at(c, x, y))) << c << " " << x << "," << y;

  OwnedPlane<float> f1(50, 44, [](int x, int y) { return std::nearbyint(texture(2, x, y)); });
  OwnedPlane<int16_t> i1(50, 44, [](int x, int y) { return std::nearbyint(texture(2, x, y)); });
  c32(f1, s);
  c16(i1, s);
  for (int y = 0; y < 44; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(i1.at(x, y), dirref::round16(f1.at(x, y)));

  OwnedPlanes3<int16_t> flat(40, 40);
  // The planes hold -700, -200 and 300, so negative constants are covered too. A constant image
  // has no detail, and the weights cannot alter it.
  flat.fill([](int c, int, int) { return 500 * c - 700; });
  OwnedPlane<int16_t> flat1(40, 40, [](int, int) { return 32000; });
  p16(flat, uniform(10, 3, 2, 0));
  c16(flat1, uniform(10, 3, 2, 0));
  for (int c = 0; c < 3; ++c)
    for (int16_t v : flat.values(c)) EXPECT_EQ(v, 500 * c - 700);
  for (int16_t v : flat1.values()) EXPECT_EQ(v, 32000);
  // Float members: unchanged to float rounding of the normalised kernels.
  OwnedPlanes3<float> flatF(40, 40);
  flatF.fill([](int c, int, int) { return 250.0f * c + 0.5f; });
  OwnedPlane<float> flatF1(40, 40, [](int, int) { return -1234.0f; });
  rgb(flatF, uniform(10, 3, 2, 0));
  c32(flatF1, uniform(10, 3, 2, 0));
  for (int c = 0; c < 3; ++c)
    for (float v : flatF.values(c)) EXPECT_NEAR(v, 250.0f * c + 0.5f, 1e-3f);
  // Exact, unlike the three-plane check above: the single-plane low-pass is an integer one, and
  // -1234 is a whole number.
  for (float v : flatF1.values()) EXPECT_EQ(v, -1234.0f);
}

TEST(FourScaleDenoise, SaturationAndMedianSelectors) {
  // Sharpening a high-contrast pattern near full scale saturates instead of wrapping.
  auto bars = [](int x, int) { return (x / 3) % 2 ? 32000 : -32000; };
  OwnedPlane<int16_t> p(40, 40, bars);
  // Both limits are 4, so every band is added back fourfold and the bars overshoot the 16-bit
  // range.
  c16(p, uniform(10, 1, 4, 4));
  int high = 0, low = 0;
  for (int16_t v : p.values()) {
    // A sum of 33000 must end at 32767; wrapping would turn it into -32536.
    high += v == 32767;
    low += v == -32768;
  }
  EXPECT_GT(high, 0);
  EXPECT_GT(low, 0);

  // Selectors 0 and 5 run no median; 2 removes a spike first.
  auto spiky = [](int x, int y) { return x == 20 && y == 20 ? 20000 : static_cast<int>(texture(0, x, y)); };
  OwnedPlane<int16_t> none(40, 40, spiky), five(40, 40, spiky), two(40, 40, spiky);
  // A minimum weight of 0.2 lets part of the spike's detail through, so removing the spike
  // beforehand changes the result.
  const Settings s = uniform(30, 3, 1, 0.2f);
  c16(none, s, 0);
  c16(five, s, 5);
  c16(two, s, 2);
  EXPECT_EQ(none.values(), five.values());
  EXPECT_NE(none.values(), two.values());
}

TEST(FourScaleDenoise, ResultDoesNotDependOnThreadsOrRuns) {
  // Interior large enough for the row-parallel paths.
  constexpr int kW = 150, kH = 140;
  // The fixed seed and the stored noise give every pass of the loop the same image.
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0.0f, 60.0f);
  std::vector<float> n(3 * kW * kH);
  for (float& v : n) v = noise(rng);
  auto noisy = [&](int c, int x, int y) { return texture(c, x, y) + n[(c * kH + y) * kW + x]; };
  // The thread count outlives this test, so it is saved here and restored after the loop.
  const int defaultThreads = omp_get_max_threads();
  std::vector<std::vector<float>> results;
  std::vector<std::vector<int16_t>> results16, resultsP16;
  std::vector<std::vector<float>> results32;
  // The single-threaded pass comes first and is the reference for the others. Going from 32 down
  // to 5 and 3 also covers running with fewer threads than before.
  for (int threads : {1, 32, 5, 3}) {
    omp_set_num_threads(threads);
    OwnedPlanes3<float> p(kW, kH);
    p.fill(noisy);
    // The four calls use different direction and scale counts, so several paths are compared
    // across thread counts.
    rgb(p, uniform(60, 2, 1.1f, 0.0f, 4, 2));
    results.push_back(p.values(1));
    OwnedPlane<int16_t> q(kW, kH, [&](int x, int y) { return noisy(0, x, y); });
    c16(q, uniform(60, 2, 1.1f, 0.0f, 4, 2));
    results16.push_back(q.values());
    OwnedPlanes3<int16_t> r(kW, kH);
    r.fill(noisy);
    p16(r, uniform(60, 2, 1.1f, 0.0f, 8, 3));
    resultsP16.push_back(r.values(2));
    OwnedPlane<float> g(kW, kH, [&](int x, int y) { return noisy(2, x, y); });
    c32(g, uniform(60, 2, 1.1f, 0.0f, 8, 4));
    results32.push_back(g.values());
  }
  omp_set_num_threads(defaultThreads);
  for (size_t i = 1; i < results.size(); ++i) {
    // Compared bit for bit: float sums must not depend on how the rows are shared out among
    // threads.
    EXPECT_EQ(results[i], results[0]) << i;
    EXPECT_EQ(results16[i], results16[0]) << i;
    EXPECT_EQ(resultsP16[i], resultsP16[0]) << i;
    EXPECT_EQ(results32[i], results32[0]) << i;
  }
}

// The sixteen-bit members leave the image as it was wherever an allocation fails: the
// median filters a copy, and the image is written only by the result.
TEST(FourScaleDenoise, AllocationFailuresLeaveTheImageAlone) {
  const Settings s = uniform(10, 3, 1, 0);
  OwnedPlanes3<int16_t> p(40, 40), want(40, 40);
  want.fill(texture);
  // The expected result is made in an ordinary run, before any allocation is made to fail.
  p16(want, s, 2);
  // The three functions refill the image, run the filter, and check that the image still equals
  // its input. The cast in the check matches the conversion to 16 bits made when filling.
  const int three = allocationFailuresLeaveDataAlone([&] { p.fill(texture); }, [&] { p16(p, s, 2); }, [&] {
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
          if (p.at(c, x, y) != static_cast<int16_t>(texture(c, x, y))) return false;
    return true;
  });
  // Guards against a run in which hardly any allocation was made to fail, which would prove
  // little.
  EXPECT_GT(three, 5);
  // Once the failures are over, the last run must have written the complete result.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(p.values(c), want.values(c));

  const auto tex = [](int x, int y) { return texture(1, x, y); };
  OwnedPlane<int16_t> one(40, 40, tex), oneWant(40, 40, tex);
  // A copy taken before filtering, against which the image is checked after each failed run.
  const auto original = one.values();
  c16(oneWant, s, 3);
  const int single = allocationFailuresLeaveDataAlone([&] { one.fill(tex); }, [&] { c16(one, s, 3); },
                                                      [&] { return one.values() == original; });
  EXPECT_GT(single, 5);
  EXPECT_EQ(one.values(), oneWant.values());
}

}  // namespace

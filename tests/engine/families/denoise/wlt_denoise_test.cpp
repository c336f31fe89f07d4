#include "families/denoise/wlt_denoise.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "road/filters/directional_kernels.h"
#include "prim/core.h"
#include "noisy_photo.h"

using namespace noisyphoto;

namespace {

struct Planes3 {
  Plane p[3];
  GIMG<float>* raw[3];
  Planes3(int w, int h, float y, float u, float v) {
    const float vals[3] = {y, u, v};
    for (int c = 0; c < 3; ++c) {
      p[c] = newPlane(w, h, vals[c]);
      raw[c] = p[c].get();
    }
  }
  float at(int c, int x, int y) const { return p[c]->row(y)[x]; }
};

bool same(const GIMG<float>& a, const GIMG<float>& b) {
  for (int y = 0; y < a.height; ++y)
    if (std::memcmp(a.row(y), b.row(y), sizeof(float) * a.width) != 0) return false;
  return true;
}

double evenSum(int k) {
  const DirectionalBank& b = *directionalKernels(8);
  double s = 0;
  for (int i = 0; i < 81; ++i) s += b.even(k)[i];
  return s;
}

// The bank properties the denoiser relies on: pair 0's telling rows, the DC gains (which
// make a flat area come back at about 0.96), centre values and norms.
TEST(WLTDenoise, OrientedPairsAreTheNineTapDirectionalBank) {
  const DirectionalBank& b = *directionalKernels(8);
  ASSERT_EQ(b.size, 9);
  const float row[9] = {-0.00699f, 0.00342f, -0.00910f, -0.03248f, 0.09429f, -0.03248f, -0.00910f, 0.00342f, -0.00699f};
  const float col[9] = {0.02109f, 0.03505f, 0.05775f, 0.08281f, 0.09429f, 0.08281f, 0.05775f, 0.03505f, 0.02109f};
  const float odd[9] = {0.01174f, -0.01799f, 0.03015f, -0.06479f, 0, 0.06479f, -0.03015f, 0.01799f, -0.01174f};
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR(b.even(0)[4 * 9 + i], row[i], 1e-5);
    EXPECT_NEAR(b.even(0)[i * 9 + 4], col[i], 1e-5);
    EXPECT_NEAR(std::fabs(b.odd(0)[4 * 9 + i]), std::fabs(odd[i]), 1e-5);
  }
  const double dc[8] = {0.0732, 0.1152, 0.1748, 0.1152, 0.0739, 0.1152, 0.1748, 0.1152};
  double total = 0;
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(evenSum(k), dc[k], 1e-3) << k;
    total += evenSum(k);
    EXPECT_GE(b.even(k)[40], 0.0942f);
    EXPECT_LE(b.even(k)[40], 0.0966f);
    for (const float* ker : {b.even(k), b.odd(k)}) {
      double n2 = 0;
      for (int i = 0; i < 81; ++i) n2 += ker[i] * ker[i];
      EXPECT_GT(n2, 0.0388) << k;
      EXPECT_LT(n2, 0.0407) << k;
    }
  }
  EXPECT_NEAR(total, 0.96, 0.01);
}

TEST(WLTDenoise, SmallPlanesAndBadCountsAreLeftAlone) {
  struct Case {
    int w, h, count;
    int result;
  } cases[] = {{24, 40, 8, 0}, {40, 24, 8, 0}, {25, 25, 8, 1}, {40, 40, 0, 0}, {40, 40, 9, 0}, {40, 40, -1, 0},
               {40, 40, 1, 1}};
  for (const Case& c : cases) {
    Planes3 p(c.w, c.h, 0.3f, 0.1f, -0.1f);
    WLTDenoise d;
    d.orientationCount = c.count;
    const float params[2] = {0.0f, 0.0f};
    EXPECT_EQ(d.vdwltDn(p.raw, params), c.result) << c.w << "x" << c.h << " count " << c.count;
    const bool untouched = p.at(0, 12, 12) == 0.3f && p.at(1, 0, 0) == 0.1f && p.at(2, c.w - 1, c.h - 1) == -0.1f;
    EXPECT_EQ(untouched, c.result == 0) << c.w << "x" << c.h << " count " << c.count;
  }
}

// Flat planes: every response is its DC gain times the level, all smooth. With both
// thresholds 0 the weights are 1 and the planes come back at the sum of the gains (about
// 0.96), edges included; with thresholds above every response at a tenth of that.
TEST(WLTDenoise, FlatPlanesComeBackAtTheSumOfTheEvenGains) {
  double gain8 = 0, gain4 = 0;
  for (int k = 0; k < 8; ++k) gain8 += evenSum(k);
  for (int k = 0; k < 4; ++k) gain4 += evenSum(k);
  struct Case {
    int count;
    float threshold;
    double expected;  // of the level
  } cases[] = {{8, 0.0f, gain8}, {8, 10.0f, 0.1 * gain8}, {4, 0.0f, gain4}, {4, 10.0f, 0.1 * gain4}};
  for (const Case& c : cases) {
    Planes3 p(37, 30, 0.5f, 0.2f, -0.4f);
    WLTDenoise d;
    d.orientationCount = c.count;
    const float params[2] = {c.threshold, c.threshold};
    ASSERT_EQ(d.vdwltDn(p.raw, params), 1);
    const float level[3] = {0.5f, 0.2f, -0.4f};
    for (int ch = 0; ch < 3; ++ch)
      for (auto xy : {std::pair{0, 0}, std::pair{18, 15}, std::pair{36, 29}, std::pair{3, 20}})
        EXPECT_NEAR(p.at(ch, xy.first, xy.second), c.expected * level[ch], 1e-4)
            << c.count << " " << c.threshold << " plane " << ch;
  }
}

// The thresholds are divided by the orientation count: a response that clears the
// smooth threshold with eight orientations fails it with four once the threshold
// doubles. Flat luma at level L: m' = |e_k| L, compared with ts = 2 t / count.
TEST(WLTDenoise, ThresholdsScaleWithTheOrientationCount) {
  // Pair 0 has the smallest gain (0.0732): with t = 0.0732 x 4 x 0.5 / 2 x 1.5 the
  // smooth threshold lies at 0.75 of pair 0's response with eight orientations and at
  // 1.5 of it with four, where Q falls to its floor.
  const float level = 0.5f;
  const double e0 = evenSum(0);
  const float t = static_cast<float>(e0 * level * 4 * 0.75 / 2);
  double out[2];
  for (int i = 0; i < 2; ++i) {
    Planes3 p(30, 30, level, 0, 0);
    WLTDenoise d;
    d.orientationCount = i ? 4 : 8;
    const float params[2] = {0.0f, t};
    ASSERT_EQ(d.vdwltDn(p.raw, params), 1);
    out[i] = p.at(0, 15, 15);
  }
  // Eight: Q_0 = 1 - ts / (e0 L) with ts = 2 t / 8 = 0.375 e0 L.
  double expect8 = 0, expect4 = 0;
  for (int k = 0; k < 8; ++k) {
    const double m = evenSum(k) * level;
    const double q8 = std::max((m - 2.0 * t / 8) / m, 0.1);
    expect8 += q8 * m;
    if (k < 4) expect4 += std::max((m - 2.0 * t / 4) / m, 0.1) * m;
  }
  EXPECT_NEAR(out[0], expect8, 1e-4);
  EXPECT_NEAR(out[1], expect4, 1e-4);
}

// Chroma detail where the luma is flat gets the luma's weights: a tenth when the luma's
// responses are all below the thresholds.
TEST(WLTDenoise, ChromaDetailFollowsTheLumaWeights) {
  const int w = 60, h = 60;
  auto run = [&](float threshold) {
    Planes3 p(w, h, 0.0f, 0.0f, 0.0f);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.p[1]->row(y)[x] = (x / 2 + y / 3) % 2 ? 0.2f : -0.2f;
    WLTDenoise d;
    const float params[2] = {threshold, threshold};
    d.vdwltDn(p.raw, params);
    double energy = 0;
    for (int y = 20; y < 40; ++y)
      for (int x = 20; x < 40; ++x) energy += std::fabs(p.at(1, x, y));
    return energy;
  };
  const double open = run(0.0f);   // luma 0: m = 0, P = (0 - 0.00005) / 1e-10 -> floor 0.1
  const double shut = run(10.0f);  // every weight 0.1
  EXPECT_GT(open, 0.0);
  EXPECT_NEAR(open, shut, 1e-6 * shut);
  // Luma detail everywhere opens the weights: the chroma comes through about 10x.
  Planes3 p(w, h, 0.0f, 0.0f, 0.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float v = (x / 2 + y / 3) % 2 ? 0.2f : -0.2f;
      p.p[0]->row(y)[x] = v;
      p.p[1]->row(y)[x] = v;
    }
  WLTDenoise d;
  const float params[2] = {0.0f, 0.0f};
  d.vdwltDn(p.raw, params);
  double through = 0;
  for (int y = 20; y < 40; ++y)
    for (int x = 20; x < 40; ++x) through += std::fabs(p.at(1, x, y));
  EXPECT_GT(through, 5 * open);
}

TEST(WLTDenoise, SplitGaussDetailAddsBackToTheSource) {
  Plane src = newPlane(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) src->row(y)[x] = std::sin(x * 0.7f) + 0.1f * y;
  Plane orig = clonePlane(*src);
  Plane detail = newPlane(40, 30);
  EXPECT_EQ(WLTDenoise::splitGaussDetail(src.get(), detail.get()), 1);
  double detailEnergy = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      EXPECT_NEAR(src->row(y)[x] + detail->row(y)[x], orig->row(y)[x], 1e-5);
      detailEnergy += std::fabs(detail->row(y)[x]);
    }
  EXPECT_GT(detailEnergy, 100.0);  // the sine at 0.7 rad/pixel is mostly detail
}

// Planes under 25 pixels: the bilateral split is undone (within the twists' mismatch).
TEST(WLTDenoise, SmallRgbPlanesComeBackAsTheUndoneSplit) {
  Rgb rgb;
  rgb.width = 24;
  rgb.height = 20;
  for (int c = 0; c < 3; ++c) rgb.p[c] = newPlane(24, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 24; ++x)
      for (int c = 0; c < 3; ++c) rgb.p[c]->row(y)[x] = 0.5f + 0.3f * std::sin(0.9f * x + c) * std::cos(0.4f * y);
  Rgb orig = cloneRgb(rgb);
  WLTDenoise d;
  const float params[2] = {0.05f, 0.05f};
  EXPECT_EQ(d.denoiseRGB(rgb.ptrs(), params), 0);
  for (int c = 0; c < 3; ++c) EXPECT_LT(meanSquaredError(*rgb.p[c], *orig.p[c]), 1e-6) << c;
}

// Work memory that cannot be had inside the parallel bands comes out on the caller as
// the image code, with every work image released.
TEST(WLTDenoise, AllocationFailureInTheBandsComesOutAsItsCode) {
  Planes3 p(200, 150, 0.5f, 0.1f, 0.1f);
  WLTDenoise d;
  const float params[2] = {0.01f, 0.01f};
  prim::setAllocationFailure(true);  // the bands' scratch; images fall back to the heap
  int code = 0;
  try {
    d.vdwltDn(p.raw, params);
  } catch (int c) {
    code = c;
  }
  prim::setAllocationFailure(false);
  EXPECT_EQ(code, 102);
  EXPECT_EQ(d.vdwltDn(p.raw, params), 1);  // and runs again afterwards
}

// Sigma -> thresholds, the same table the benchmark keeps.
struct Level {
  double sigma;
  float params[2];
  double target;  // dB gain the benchmark must reach; the tests ask for half
};
const Level kLevels[] = {{10, {0.045f, 0.012f}, 3}, {25, {0.11f, 0.03f}, 5}, {50, {0.22f, 0.06f}, 6}};

TEST(WLTDenoise, NoisyPhotoCropsGainAtLeastHalfTheTarget) {
  for (const char* name : {"coffee.png", "astronaut.png", "chelsea.png"}) {
    Rgb photo = loadPhoto(name);
    if (photo.empty()) GTEST_SKIP() << "photo " << name << " not available";
    Rgb clean = crop(photo, photo.width / 2 - 80, photo.height / 2 - 80, 160, 160);
    for (const Level& l : kLevels) {
      Rgb noisy = cloneRgb(clean);
      addSampleNoise(noisy, l.sigma, 29);
      const double before = psnr(noisy, clean);
      WLTDenoise d;
      d.denoiseRGB(noisy.ptrs(), l.params);
      const double after = psnr(noisy, clean);
      EXPECT_GE(after - before, l.target / 2) << name << " sigma " << l.sigma << ": " << before << " -> " << after;
    }
  }
}

TEST(WLTDenoise, SameResultForAnyThreadCountAndRun) {
  Rgb photo = loadPhoto("coffee.png");
  if (photo.empty()) GTEST_SKIP() << "photo not available";
  Rgb clean = crop(photo, 100, 50, 300, 200);
  addNoise(clean, 25, 3);
  std::vector<Rgb> results;
  const int before = omp_get_max_threads();
  for (int threads : {1, 32, 32}) {
    omp_set_num_threads(threads);
    Rgb r = cloneRgb(clean);
    WLTDenoise d;
    d.denoiseRGB(r.ptrs(), kLevels[1].params);
    results.push_back(std::move(r));
  }
  omp_set_num_threads(before);
  for (int i = 1; i < 3; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(same(*results[0].p[c], *results[i].p[c])) << i << " " << c;
}

}  // namespace

/*
 * Drives the single-plane denoiser and its RGB counterpart through setup and then denoise, at the
 * factors 1 to 4. The noise estimate passed in works both ways: a default one is filled with the
 * measured value, one with a sigma set is used as it is. Results are judged by the gain in PSNR
 * over the noisy input, and by exact equality where two runs must agree. The planes are filtered
 * in place, so a test that needs the input again makes a copy or generates it anew.
 */
#include "families/denoise/nl_denoiser.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>

#include "noisy_photo.h"

using namespace noisyphoto;

namespace {

Plane texture(int w, int h, double sigma8, unsigned seed, float phase = 0) {
  Plane p = newPlane(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p->row(y)[x] = 0.5f + 0.2f * std::sin(0.11f * x + phase) * std::cos(0.07f * y) + ((x / 12 + y / 10) % 2 ? 0.08f : -0.08f);
  if (sigma8 > 0) addNoise(*p, sigma8, seed);
  return p;
}

TEST(NLDenoiser, RefusalsLeaveThePlane) {
  CNLDenoiser d;
  EXPECT_EQ(d.setup(0, 32, false), 4);
  EXPECT_EQ(d.setup(5, 32, false), 4);
  Plane narrow = texture(30, 80, 10, 1);
  Plane orig = clonePlane(*narrow);
  NoiseEstimate est;
  // The order matters here: the first call fails for want of a setup, the later one because 30
  // columns are fewer than the window of 32. Both give 4.
  EXPECT_EQ(d.denoise(narrow.get(), &est, 1.2f, 3.0f, 1.5f), 4);  // not set up
  ASSERT_EQ(d.setup(2, 32, false), 0);
  EXPECT_EQ(d.denoise(narrow.get(), &est, 1.2f, 3.0f, 1.5f), 4);
  // Measuring noise does not need a full window, so it succeeds on the plane that denoise has just
  // refused.
  EXPECT_EQ(d.estimateNoise(narrow.get(), &est), 0);
  EXPECT_EQ(meanSquaredError(*narrow, *orig), 0.0);
  CNLDenoiserPyr pyr;
  EXPECT_EQ(pyr.setup(0, 32, false), 4);
  GIMG<float>* rgb[3] = {narrow.get(), narrow.get(), narrow.get()};
  ASSERT_EQ(pyr.setup(1, 32, false), 0);
  EXPECT_EQ(pyr.denoise(rgb, &est, 1.2f, 3.0f, 1.5f), 4);
  EXPECT_EQ(meanSquaredError(*narrow, *orig), 0.0);
}

// Every factor, measured noise written back; a given sigma used and kept.
TEST(NLDenoiser, EveryFactorDenoisesAtTheMeasuredOrGivenNoise) {
  // Neither 101 nor 95 divides by 2, 3 or 4, so the factors above 1 all have to deal with a
  // remainder at the right and bottom edges.
  Plane clean = texture(101, 95, 0, 0);
  for (int factor = 1; factor <= 4; ++factor) {
    Plane noisy = texture(101, 95, 20, 2);
    const double before = psnr(*noisy, *clean, 4);
    CNLDenoiser d;
    ASSERT_EQ(d.setup(factor, 32, false), 0);
    NoiseEstimate est;
    ASSERT_EQ(d.denoise(noisy.get(), &est, 1.2f, 3.0f, 1.5f), 0) << factor;
    EXPECT_GT(est.sigma, 5 / 255.0f) << factor;
    EXPECT_GT(psnr(*noisy, *clean, 4), before + 1.5) << factor;
    for (int y = 0; y < 95; y += 7)
      for (int x = 0; x < 101; x += 5) ASSERT_TRUE(std::isfinite(noisy->row(y)[x]));
    // The given 15 differs from the 20 that was added, so a sigma measured again and written back
    // would show. The second call also runs on an object that has already been used.
    NoiseEstimate given{15 / 255.0f, 0.3f};
    Plane again = texture(101, 95, 20, 2);
    ASSERT_EQ(d.denoise(again.get(), &given, 1.2f, 3.0f, 1.5f), 0);
    EXPECT_EQ(given.sigma, 15 / 255.0f);
    EXPECT_EQ(given.ratioLevel, 0.3f);
  }
}

// Factor 1 runs the image denoiser, which has no local-noise scale.
TEST(NLDenoiser, FactorOneIgnoresLocalNoise) {
  Plane a = texture(80, 80, 15, 3), b = clonePlane(*a);
  CNLDenoiser d;
  d.setup(1, 32, false);
  // Sigma is fixed for both runs, which leaves the last argument, 1.5 against 9, as their one
  // difference.
  NoiseEstimate e1{15 / 255.0f, 0}, e2{15 / 255.0f, 0};
  d.denoise(a.get(), &e1, 1.2f, 3.0f, 1.5f);
  d.denoise(b.get(), &e2, 1.2f, 3.0f, 9.0f);
  EXPECT_EQ(meanSquaredError(*a, *b), 0.0);
}

Rgb colourCrop() {
  Rgb photo = loadPhoto("coffee.png");
  // An empty photo is passed on as it is, so that callers can skip instead of cropping nothing.
  if (photo.empty()) return photo;
  return crop(photo, 200, 100, 160, 160);
}

// Colour crops through the RGB driver at factors 1 and 2: half the benchmark's targets
// (4.5 / 8 / 10 dB) at the measured noise, with the benchmark's shrink (the noise is
// measured on the luma, or the components' mean, which holds less of it than a channel).
TEST(NLDenoiserPyr, ColourCropsGainAtLeastHalfTheTarget) {
  Rgb clean = colourCrop();
  if (clean.empty()) GTEST_SKIP() << "photo not available";
  const double sigmas[3] = {10, 25, 50}, targets[3] = {4.5, 8, 10};
  for (int factor : {1, 2})
    for (int i = 0; i < 3; ++i) {
      Rgb noisy = cloneRgb(clean);
      addSampleNoise(noisy, sigmas[i], 40 + i);
      const double before = psnr(noisy, clean);
      CNLDenoiserPyr d;
      ASSERT_EQ(d.setup(factor, 32, false), 0);
      NoiseEstimate est;
      ASSERT_EQ(d.denoise(noisy.ptrs(), &est, factor == 1 ? 2.8f : 3.2f, 3.0f, 1.5f), 0);
      // The gains required are 2.25, 4 and 5 dB, counted from the PSNR of the same noisy crop.
      EXPECT_GE(psnr(noisy, clean) - before, targets[i] / 2)
          << "factor " << factor << " sigma " << sigmas[i] << " est " << est.sigma * 255;
    }
}

TEST(NLDenoiserPyr, SameResultForAnyThreadCountAndEveryFactor) {
  Rgb clean = colourCrop();
  if (clean.empty()) GTEST_SKIP() << "photo not available";
  for (int factor = 1; factor <= 4; ++factor) {
    std::vector<Rgb> outs;
    const int before = omp_get_max_threads();
    // Both runs add noise with the same seed and use a new denoiser, so a difference can come only
    // from how the work was split among threads.
    for (int threads : {1, 32}) {
      omp_set_num_threads(threads);
      Rgb noisy = cloneRgb(clean);
      addNoise(noisy, 20, 50);
      CNLDenoiserPyr d;
      d.setup(factor, 32, false);
      NoiseEstimate est;
      EXPECT_EQ(d.denoise(noisy.ptrs(), &est, 1.2f, 3.0f, 1.5f), 0) << factor;
      outs.push_back(std::move(noisy));
    }
    // The thread count is a runtime setting that would carry over into later tests.
    omp_set_num_threads(before);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(meanSquaredError(*outs[0].p[c], *outs[1].p[c]), 0.0) << factor;
    // A sigma of 20 on a 255 scale gives 20 log10(255 / 20) = 22.1 dB, so the bound asks for a
    // real gain and not just for equal outputs.
    EXPECT_GT(psnr(outs[0], clean), 23.0) << factor;  // noisy: 22.1; never-written components would sink it
  }
}

}  // namespace

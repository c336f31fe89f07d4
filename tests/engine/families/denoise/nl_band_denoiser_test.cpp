/*
 * Runs the band denoiser on interleaved three-channel images made from separate planes. An image
 * goes through interleave, then run or analyse, and the result is judged by mean squared error
 * against a copy or by the pyramid and noise fields the object keeps. The cases cover refusals
 * that must leave the pixels alone, the noise measured per channel and level, the gain applied to
 * the bands, and a real photo.
 */
#include "families/denoise/nl_band_denoiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "noisy_photo.h"

using namespace noisyphoto;

namespace {

using Image = std::unique_ptr<IMG3<float>>;

// Channel c of pixel x lands at 3 * x + c, so a row holds 3 * width floats; the loops over samples
// below rely on this.
Image interleave(const Rgb& rgb) {
  auto img = std::make_unique<IMG3<float>>(rgb.width, rgb.height);
  for (int y = 0; y < rgb.height; ++y)
    for (int x = 0; x < rgb.width; ++x)
      for (int c = 0; c < 3; ++c) img->row(y)[3 * x + c] = rgb.p[c]->row(y)[x];
  return img;
}

Image texture(int w, int h, double sigma8, unsigned seed) {
  Rgb rgb;
  rgb.width = w;
  rgb.height = h;
  for (int c = 0; c < 3; ++c) {
    rgb.p[c] = newPlane(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        rgb.p[c]->row(y)[x] = 0.45f + 0.2f * std::sin(0.05f * x + c) * std::cos(0.04f * y) + ((x / 16 + y / 12) % 2 ? 0.1f : 0.0f);
  }
  if (sigma8 > 0) addNoise(rgb, sigma8, seed);
  return interleave(rgb);
}

double mse(const IMG3<float>& a, const IMG3<float>& b) {
  double s = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < 3 * a.width; ++x) s += std::pow(double(a.row(y)[x]) - b.row(y)[x], 2.0);
  return s / (3.0 * a.width * a.height);
}

Image copyOf(const IMG3<float>& a) {
  auto img = std::make_unique<IMG3<float>>(a.width, a.height);
  for (int y = 0; y < a.height; ++y) std::memcpy(img->row(y), a.row(y), sizeof(float) * 3 * a.width);
  return img;
}

TEST(NLBandDenoiser, RefusalsLeaveTheImage) {
  Image img = texture(96, 96, 10, 1);
  Image orig = copyOf(*img);
  CNLBandDenoiser d;
  EXPECT_EQ(d.estimateBandNoise(), 0);  // nothing built
  // With these three strengths at zero run succeeds without work: the luma pyramid stays unbuilt
  // and the image unchanged.
  d.levelStrength[2] = d.levelStrength[3] = d.levelStrength[4] = 0.0f;
  EXPECT_EQ(d.run(img.get(), true), 0);
  EXPECT_EQ(d.lumaPyramid->built, false);
  CNLBandDenoiser five;
  five.nLevels = 5;
  EXPECT_EQ(five.run(img.get(), false), 7);
  // 96 x 96: level 3 is 12 x 12, under 16 + 1: the estimate stops after channel 0's
  // levels 0 .. 2.
  CNLBandDenoiser small;
  EXPECT_EQ(small.run(img.get(), true), 7);
  // 0.002f marks an entry that the estimate has not replaced. The sides go 96, 48, 24, 12, so
  // level 3 ends the estimate and channel 1 keeps its initial value.
  for (int k = 0; k < 3; ++k) EXPECT_NE(small.bandNoise[0][k], 0.002f) << k;
  EXPECT_EQ(small.bandNoise[0][3], 0.002f);
  EXPECT_EQ(small.bandNoise[1][0], 0.002f);
  EXPECT_EQ(mse(*img, *orig), 0.0);
  EXPECT_EQ(small.analyse(img.get()), 0);
}

// Flat noisy planes: the level-0 estimate follows the band's own deviation.
TEST(NLBandDenoiser, BandNoiseFollowsTheBandDeviation) {
  Rgb rgb;
  rgb.width = 256;
  rgb.height = 256;
  for (int c = 0; c < 3; ++c) rgb.p[c] = newPlane(256, 256, 0.5f);
  addNoise(rgb, 10, 4);
  Image img = interleave(rgb);
  CNLBandDenoiser d;
  EXPECT_EQ(d.analyse(img.get()), 0);
  for (int c = 0; c < 3; ++c) {
    const GIMG<float>& b = *d.bandPyramid[c]->level[0];
    double s2 = 0;
    // A Laplacian band of a flat plane averages about zero, so its root mean square serves as the
    // deviation. The last 16 rows and columns are left out to keep the extended border from
    // biasing it.
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 240; ++x) s2 += double(b.row(y)[x]) * b.row(y)[x];
    const double dev = std::sqrt(s2 / (240 * 240));
    EXPECT_NEAR(d.bandNoise[c][0], dev, 0.1 * dev) << c;
    EXPECT_GT(d.bandNoise[c][3], 0.0f);
  }
}

TEST(NLBandDenoiser, LevelGainScalesTheFilteredBandsAndTheResidualStays) {
  Image src = texture(160, 160, 10, 5);
  auto runWith = [&](float gain) {
    Image img = copyOf(*src);
    CNLBandDenoiser d;
    for (float& g : d.levelGain) g = gain;
    EXPECT_EQ(d.run(img.get(), false), 0);
    return img;
  };
  // With residual R and filtered bands B the outputs are R + B, R + B / 2 and R, so half must be
  // the mean of the other two: R = 0.4 and B = 0.1 give 0.5, 0.45 and 0.4.
  Image one = runWith(1.0f), half = runWith(0.5f), zero = runWith(0.0f);
  // out(g) = residual expanded + g x filtered bands.
  float worst = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 480; ++x)
      worst = std::max(worst, std::fabs(half->row(y)[x] - 0.5f * (one->row(y)[x] + zero->row(y)[x])));
  EXPECT_LT(worst, 1e-5f);
  EXPECT_GT(mse(*one, *zero), 1e-4);  // the bands carry the detail
}

TEST(NLBandDenoiser, PhotoWithItsBuiltInNoiseLevelGains) {
  Rgb photo = loadPhoto("coffee.png");
  if (photo.empty()) GTEST_SKIP() << "photo not available";
  // A side of 256 leaves level 3 at 32 x 32, large enough for the noise estimate that the 96 x 96
  // image fails.
  Rgb clean = crop(photo, 150, 100, 256, 256);
  Rgb noisy = cloneRgb(clean);
  addSampleNoise(noisy, 2, 9);
  Image img = interleave(noisy), ref = interleave(clean);
  const double before = mse(*img, *ref);
  CNLBandDenoiser d;
  ASSERT_EQ(d.run(img.get(), true), 0);
  EXPECT_LT(mse(*img, *ref), before);
}

}  // namespace

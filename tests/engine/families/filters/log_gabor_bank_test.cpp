/*
 * Exercises LogGaborBank from its filter tables to the denoised picture. Quantiles are set first,
 * measureNoise then gathers histograms and a tile count, and filterNoise turns these into
 * thresholds before it writes output(). Calls without an argument work on the image given to an
 * earlier call. The tests check the filter shape against a formula, inject histograms through the
 * state record, and compare pictures with a known noise-free scene.
 */
#include "families/filters/log_gabor_bank.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "plane_records.h"

namespace {

constexpr int kTile = LogGaborBank::kTile;

// Radial factor of scale s. The factors of 2 cancel, so the value is 1 where r * 2.75^s = 1: at r
// = 1 for scale 0 and at about 0.364 for scale 1.
double radialAt(double r, int s) {
  const double l = std::log(r * 2.0 * std::pow(2.75, s) / 2.0), ls = std::log(0.55);
  return std::exp(-l * l / (2 * ls * ls));
}

// Reads a filter by signed frequency offsets, i for the row and j for the column. Zero frequency
// sits at index 0 and negative offsets wrap to the end, so i = -32 reads row kTile - 32. Adding
// kTile once covers offsets down to -kTile.
float at(const float* plane, int i, int j) { return plane[((i + kTile) % kTile) * kTile + (j + kTile) % kTile]; }

TEST(LogGaborBank, FiltersFollowTheLogGaborShape) {
  LogGaborBank bank(6);
  const double gain = 0.8630713826833621;
  for (int s = 0; s < 4; ++s)
    for (int o = 0; o < 6; ++o) EXPECT_EQ(bank.filter(s, o)[0], 0.0f) << s << "," << o;  // zero frequency
  // Frequency (0.5, 0) lies on orientation 0, (0, 0.5) (y pointing down) on orientation 3.
  for (int s = 0; s < 4; ++s) {
    // On the axis of an orientation the angular factor is 1, which leaves the radial factor times
    // the gain.
    const float want = static_cast<float>(radialAt(0.5, s) * gain);
    EXPECT_NEAR(at(bank.filter(s, 0), 0, 32), want, 1e-6f) << s;
    EXPECT_NEAR(at(bank.filter(s, 3), -32, 0), want, 1e-6f) << s;
    EXPECT_LT(at(bank.filter(s, 3), 0, 32), 1e-4f * want) << s;  // 90 degrees away
  }
  // Between two orientations (15 degrees off both) the angular factor is
  // exp(-(pi / 12)^2 / (2 (pi / 6 / 1.6)^2)) = exp(-0.32).
  const double a = 3.14159265358979323846 / 12;
  // Rounding to whole bins gives i = -12 and j = 46, which is about 14.6 degrees instead of 15.
  // The expected value is therefore computed from the rounded position, not from the nominal
  // angle.
  const int i = static_cast<int>(std::lround(-std::sin(a) * 48)), j = static_cast<int>(std::lround(std::cos(a) * 48));
  const double x = 2.0 * (j + 64) / kTile - 1, y = 2.0 * (i + 64) / kTile - 1;
  const double d = std::fabs(std::atan2(-y, x));
  const double sigma = 3.14159265358979323846 / 6 / 1.6;
  EXPECT_NEAR(at(bank.filter(1, 0), i, j),
              radialAt(std::hypot(x, y), 1) * gain * std::exp(-d * d / (2 * sigma * sigma)), 1e-6);
  // The pass-through sums hold the coarse scales.
  for (int k : {0, 17, 300, 5000}) {
    float sum3 = 0, sum2 = 0;
    for (int o = 0; o < 6; ++o) sum3 += bank.filter(3, o)[k];
    for (int o = 0; o < 6; ++o) sum2 += bank.filter(2, o)[k];
    // sumFrom(s) adds up the orientations of scale s and of the coarser ones after it, so
    // sumFrom(2) contains scale 3 as well.
    EXPECT_NEAR(bank.sumFrom(3)[k], sum3, 1e-6f);
    EXPECT_NEAR(bank.sumFrom(2)[k], sum2 + sum3, 1e-6f);
  }
}

TEST(LogGaborBank, RefusesOrientationCountsOutsideTheRange) {
  // 3 and 13 are refused while 12 is accepted here and 4 is used in the tests below, so the limits
  // are 4 and 12, both included.
  EXPECT_THROW(LogGaborBank(3), std::invalid_argument);
  EXPECT_THROW(LogGaborBank(13), std::invalid_argument);
  EXPECT_EQ(LogGaborBank(12).orientations(), 12);
}

TEST(LogGaborBank, ThresholdsComeFromHistogramQuantiles) {
  LogGaborBank bank(4);
  EXPECT_EQ(bank.computeThresholds(), 0);  // nothing measured yet
  for (float t : bank.threshold) EXPECT_EQ(t, 0.0f);
  // One quantile per scale. Scale 1 asks for the whole count and so lands on its last filled bin,
  // 200. Scale 2 asks for nothing and gets threshold 0 although bin 7 has counts.
  const float q[4] = {0.5f, 1.0f, 0.0f, 0.75f};
  EXPECT_EQ(bank.setQuantiles(q), 4);

  // Counts: scale 0 all in bin 3; scale 1 bins 10 and 200; scale 2 anything; scale 3
  // 1, 1, 1, 1 in bins 0..3 (75 % reached at bin 2).
  std::vector<uint32_t> hist(4 * 256, 0);
  hist[3] = 40;
  hist[256 + 10] = 5;
  hist[256 + 200] = 5;
  hist[512 + 7] = 9;
  for (int b = 0; b < 4; ++b) hist[768 + b] = 1;
  LogGaborState st{};
  // Reading the state first carries the quantiles set above through setState; only the tile count
  // and the histograms are replaced.
  bank.getState(&st);
  st.tileCount = 1;
  for (int s = 0; s < 4; ++s) st.histogram[s] = hist.data() + 256 * s;
  bank.setState(&st);
  EXPECT_EQ(bank.computeThresholds(), 1);
  // A threshold is the bin found divided by a number that depends on the scale: 16 for scale 0, 24
  // for scale 1 and 256 for scale 3.
  EXPECT_FLOAT_EQ(bank.threshold[0], 3.0f / 16);
  EXPECT_FLOAT_EQ(bank.threshold[1], 200.0f / 24);
  EXPECT_FLOAT_EQ(bank.threshold[2], 0.0f);
  EXPECT_FLOAT_EQ(bank.threshold[3], 2.0f / 256);

  // The state goes out again unchanged, histograms included.
  std::vector<uint32_t> back(4 * 256, 7);
  LogGaborState out{};
  for (int s = 0; s < 4; ++s) out.histogram[s] = back.data() + 256 * s;
  bank.getState(&out);
  EXPECT_EQ(back, hist);
  EXPECT_EQ(out.tileCount, 1);
  EXPECT_EQ(out.quantile[3], 0.75f);
  EXPECT_EQ(out.threshold[1], bank.threshold[1]);
  EXPECT_EQ(bank.resetStatistics(), 1);
  EXPECT_EQ(bank.tileCount, 0);
  EXPECT_EQ(bank.histogram[0][3], 0u);
}

TEST(LogGaborBank, OperationsNeedAnImage) {
  LogGaborBank bank(4);
  // Without an image both calls return 0, and an empty plane is not accepted as one.
  EXPECT_EQ(bank.filterNoise(), 0);
  EXPECT_EQ(bank.measureNoise(), 0);
  OwnedPlane<uint8_t> empty(0, 0);
  EXPECT_EQ(bank.setImage(empty.rec), 0);
}

// A smooth picture with edges, 0..255.
float scene(int x, int y) {
  // The values stay between 28 and 228: 128 plus or minus 60 from the waves and 40 from the 40 x
  // 30 checkerboard, whose borders are the edges.
  return 128.0f + 60.0f * std::sin(0.05f * x) * std::cos(0.04f * y) + ((x / 40 + y / 30) % 2 ? 40.0f : -40.0f);
}

TEST(LogGaborBank, FlatImageComesBackAndSpecklesGoWithThePrefilter) {
  struct Case {
    int prefilter, lowpass;
    bool speckle, exact;
  } cases[] = {{0, 1, false, true}, {0, 6, false, false}, {1, 1, true, true}, {2, 1, true, false}, {0, 1, true, false}};
  for (const Case& c : cases) {
    OwnedPlane<uint8_t> img(100, 100, [](int, int) { return 90; });
    if (c.speckle) img.at(40, 50) = 250;
    LogGaborBank bank(4);
    bank.prefilterMode = c.prefilter;
    bank.lowpassMode = c.lowpass;
    // This call also hands over the image that filterNoise() uses two lines further down.
    EXPECT_EQ(bank.measureNoise(img.rec), 1);
    EXPECT_EQ(bank.tileCount, 1);  // a 100 x 100 image is one cut tile
    EXPECT_EQ(bank.filterNoise(), 1);
    const PlaneImage<float>& out = bank.output();
    ASSERT_EQ(out.size.width, 100);
    ASSERT_EQ(out.size.height, 100);
    float worst = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) worst = std::max(worst, std::fabs(out.row(y)[x] - 90.0f));
    if (c.exact)
      EXPECT_EQ(worst, 0.0f) << c.prefilter << "/" << c.lowpass;
    else if (!c.speckle)
      EXPECT_LT(worst, 1e-3f) << c.prefilter << "/" << c.lowpass;
    else
      EXPECT_GT(worst, 20.0f) << c.prefilter << "/" << c.lowpass;  // the speckle stays
  }
}

// Measures against the noise-free scene, not against the noisy input, so a lower value means a
// better restoration.
double rmsError(const PlaneImage<float>& p, int w, int h) {
  double e = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) e += std::pow(p.row(y)[x] - scene(x, y), 2);
  return std::sqrt(e / (w * h));
}

TEST(LogGaborBank, MeasuredThresholdsRemoveNoiseAndKeepThePicture) {
  const int w = 300, h = 220;
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 12.0f);
  OwnedPlane<uint8_t> img(w, h,
                          [&](int x, int y) { return std::clamp(std::lround(scene(x, y) + noise(rng)), 0L, 255L); });
  double noisy = 0;
  // The baseline is taken from the stored bytes and therefore includes the effect of rounding and
  // clamping to 0..255.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) noisy += std::pow(img.at(x, y) - scene(x, y), 2);
  noisy = std::sqrt(noisy / (w * h));

  LogGaborBank bank(6);
  bank.lowpassMode = 1;  // 5 x 5 median: the high-pass part holds the noise and fine edges
  // With zero thresholds the bank puts a clean picture back together closely.
  OwnedPlane<uint8_t> clean(w, h, [&](int x, int y) { return std::lround(scene(x, y)); });
  // Nothing has been measured at this point, so the thresholds are still zero.
  bank.filterNoise(clean.rec);
  EXPECT_LT(rmsError(bank.output(), w, h), 0.4);
  bank.filterNoise(img.rec);
  const double passThrough = rmsError(bank.output(), w, h);
  const float q[4] = {0.8f, 0.8f, 0.8f, 0.8f};
  bank.setQuantiles(q);
  // Measures the noisy image that the preceding filterNoise call was given.
  bank.measureNoise();
  EXPECT_EQ(bank.tileCount, 2);
  bank.filterNoise();  // computes the thresholds
  for (int s = 0; s < 4; ++s) EXPECT_GT(bank.threshold[s], 0.0f) << s;
  const double filtered = rmsError(bank.output(), w, h);
  EXPECT_LT(filtered, 0.45 * noisy) << "noisy " << noisy << " pass-through " << passThrough;
  EXPECT_GT(passThrough, 0.8 * noisy);  // with zero thresholds the noise stays
}

TEST(LogGaborBank, ResultDoesNotDependOnTheThreadCount) {
  const int w = 200, h = 150;
  // The XOR flips some of the low four bits in a fixed pattern, which gives both runs the same
  // noise-like detail without a random generator.
  OwnedPlane<uint8_t> img(w, h, [](int x, int y) { return static_cast<int>(scene(x, y)) ^ ((x * 13 + y * 7) & 15); });
  std::vector<float> results[2];
  // The thread count applies beyond this test, so it is restored after the runs.
  const int saved = omp_get_max_threads();
  for (int run = 0; run < 2; ++run) {
    omp_set_num_threads(run == 0 ? 1 : 8);
    LogGaborBank bank(5);
    const float q[4] = {0.8f, 0.8f, 0.6f, 0.5f};
    bank.setQuantiles(q);
    bank.measureNoise(img.rec);
    bank.filterNoise();
    for (int y = 0; y < h; ++y) results[run].insert(results[run].end(), bank.output().row(y), bank.output().row(y) + w);
  }
  omp_set_num_threads(saved);
  // Exact float equality: a sum whose order depended on the threads could already break it.
  EXPECT_EQ(results[0], results[1]);
}

}  // namespace

/*
 * Exercises the two routes of the dual-tree denoising pipeline, proc and procNL, and the small
 * formulas that turn user amounts into radii, iteration counts and noise levels. A run needs a
 * noise profile measured on the first plane and handed to setParams; without it both routes return
 * 4. Both overwrite the three planes they are given, so the tests work on clones and compare them
 * with the source. The settings come from shared tables, which the helpers unpack into the long
 * argument lists.
 */
#include "families/denoise/dn_pipeline_dtcwt.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "families/filters/colour_twist.h"
#include "dn_pipeline_settings.h"
#include "noisy_photo.h"
#include "ycc_pattern.h"

using namespace noisyphoto;

namespace {

// Passed to the formulas to show that a NaN amount falls back to the low end of the range and does
// not spread into radii or loop counts.
const float kNaN = std::numeric_limits<float>::quiet_NaN();


// The two calls report success differently: getNoiseProfile returns 1 and setParams 0. An ASSERT
// that fails here leaves this helper but not the test that called it.
void setUp(CDnPipelineDTCWT& p, const Rgb& img) {
  DnNoiseProfile prof;
  ASSERT_EQ(CDnPipeline::getNoiseProfile(img.p[0].get(), &prof), 1);
  ASSERT_EQ(p.setParams(prof, dnsettings::kAltTable, dnsettings::kWienerPass), 0);
}

// Apart from the planes the arguments are plain numbers, so two swapped settings would still
// compile; their order has to follow the signature of proc.
int runProc(CDnPipelineDTCWT& p, Rgb& img, const dnsettings::DualTreeSettings& s) {
  return p.proc(img.ptrs(), s.gainFloor, s.strength, s.matchSpread, s.rampSpan, s.localNoiseScale, s.sharpen,
                s.lumaSmoothing, s.lumaGuideNoise, s.chromaKeep1, s.chromaKeep2, s.chromaSmoothing);
}

// The match spread is a separate argument and defaults to 0, which means unit radii and no deblur
// table.
int runProcNL(CDnPipelineDTCWT& p, Rgb& img, const dnsettings::PipelineSettings& s, float matchSpread = 0.0f) {
  return p.procNL(img.ptrs(), s.gainFloor, s.strength, matchSpread, s.rampSpan, s.localNoiseScale,
                  s.chromaMatchWeight, s.sharpen, 1.0f, s.lumaSmoothing, s.chromaSmoothing);
}

}  // namespace

// The listed radii agree with twice the sigma, rounded and held to 1..3. A spread of 1.25 gives
// 2.5, so 3, and its half 0.625 gives 1.25, so 1. The sigmas themselves are not capped: 9 keeps
// 9.0 with radius 3. Negative and NaN spreads count as 0.
TEST(DnPipelineDTCWT, SpreadRadiiAndDeblurSigmas) {
  struct Case {
    float spread;
    DnSpread want;
  };
  const Case cases[] = {
      {0.0f, {1, 1, 0.0f, 0.0f}},     {1.25f, {1, 3, 0.625f, 1.25f}}, {2.0f, {2, 3, 1.0f, 2.0f}},
      {-1.0f, {1, 1, 0.0f, 0.0f}},    {kNaN, {1, 1, 0.0f, 0.0f}},     {0.5f, {1, 1, 0.25f, 0.5f}},
      {1.0f, {1, 2, 0.5f, 1.0f}},     {9.0f, {3, 3, 4.5f, 9.0f}},
  };
  for (const Case& c : cases) {
    const DnSpread s = CDnPipelineDTCWT::spreadFor(c.spread);
    EXPECT_EQ(s.halfRadius, c.want.halfRadius) << c.spread;
    EXPECT_EQ(s.fullRadius, c.want.fullRadius) << c.spread;
    EXPECT_EQ(s.halfDeblurSigma, c.want.halfDeblurSigma) << c.spread;
    EXPECT_EQ(s.fullDeblurSigma, c.want.fullDeblurSigma) << c.spread;
  }
  // The denoiser keeps the last (Wiener) pass's settings: a deblur table only with a spread.
  Rgb img = yccPattern(100, 98, 15, 2);
  for (float spread : {0.0f, 1.25f}) {
    CDnPipelineDTCWT p;
    setUp(p, img);
    Rgb work = cloneRgb(img);
    ASSERT_EQ(runProcNL(p, work, dnsettings::kPipeline[1], spread), 0);
    EXPECT_EQ(p.nlDenoiser->deblurGain != nullptr, spread > 0) << spread;
    // The radius 3 is the full radius for 1.25, not the half radius of 1, which shows that the
    // settings kept are those of the last pass.
    EXPECT_EQ(p.nlDenoiser->exclusionRadiusX, spread > 0 ? 3 : 1);
  }
}

TEST(DnPipelineDTCWT, IterationsChromaNoiseShapeAndSampling) {
  EXPECT_EQ(CDnPipelineDTCWT::procNLIterations(0.0f, 1.0f), 3);
  EXPECT_EQ(CDnPipelineDTCWT::procNLIterations(1.0f, 0.5f), 7);
  EXPECT_EQ(CDnPipelineDTCWT::procNLIterations(2.0f, 1.0f), 24);
  EXPECT_EQ(CDnPipelineDTCWT::procNLIterations(kNaN, 1.0f), 3);
  EXPECT_EQ(CDnPipelineDTCWT::procIterations(0.5f), 7);
  EXPECT_EQ(CDnPipelineDTCWT::procIterations(1.0f), 12);
  EXPECT_EQ(CDnPipelineDTCWT::procIterations(4.0f), 35);
  EXPECT_EQ(CDnPipelineDTCWT::procIterations(0.0f), 3);

  // The noise is (1 - keep^0.25) times the other three arguments, held to 0..1. For 0.0005 the
  // root is 0.15, and 0.85 x 14 x 0.1 = 1.19 is cut to 1. A keep of 1 gives 0.
  EXPECT_EQ(CDnPipelineDTCWT::chromaNoise(1.0f, 14, 1.0f, 0.1f), 0.0f);
  EXPECT_EQ(CDnPipelineDTCWT::chromaNoise(0.0005f, 14, 1.0f, 0.1f), 1.0f);
  EXPECT_FLOAT_EQ(CDnPipelineDTCWT::chromaNoise(0.001f, 14, 0.5f, 0.1f), (1 - std::pow(0.001, 0.25)) * 14 * 0.5 * 0.1);
  EXPECT_FLOAT_EQ(CDnPipelineDTCWT::chromaNoise(0.2f, 8, 1.0f, 0.05f), (1 - std::pow(0.2, 0.25)) * 8 * 0.05);
  EXPECT_EQ(CDnPipelineDTCWT::chromaNoise(2.0f, 14, 1.0f, 0.1f), 0.0f);  // never below 0
  EXPECT_EQ(CDnPipelineDTCWT::chromaNoise(kNaN, 14, 1.0f, 0.1f), 0.0f);

  // These values agree with 1.25 times the amount held to 0.5..1.1: 0.2 would give 0.25 and is
  // raised to 0.5, while 1.0 would give 1.25 and is cut to 1.1.
  EXPECT_EQ(CDnPipelineDTCWT::chromaShape(0.2f), 0.5f);
  EXPECT_EQ(CDnPipelineDTCWT::chromaShape(0.5f), 0.625f);
  EXPECT_EQ(CDnPipelineDTCWT::chromaShape(1.0f), 1.1f);
  EXPECT_EQ(CDnPipelineDTCWT::chromaShape(kNaN), 0.5f);

  struct Case {
    bool chroma, nonLocal;
    float amount, sigma;
    int spatial;
    float range;
  };
  // In the non-local rows the spatial step is 8 a + 8 for luma and 8 a + 10 for chroma, rounded.
  // Above a = 0.5 the range grows: with g = 2 a - 1 the added terms match (g + 4 g^3) x 0.01, so
  // 0.75 gives g = 0.5 and 0.5 + 0.5, and 1.0 gives 1 + 4.
  const Case cases[] = {
      {false, true, 0.005f, 0.1f, 8, 0.00005f},
      {false, true, 0.5f, 0.1f, 12, 0.005f},                   // no growth at 0.5
      {false, true, 1.0f, 0.1f, 16, 0.01f + 0.05f},            // (1 + 4) x 0.01
      {false, false, 0.5f, 0.1f, 8, 0.0375f},                  // 4 a + 6, 0.75 a sigma0
      {true, true, 1.0f, 0.1f, 18, 0.06f},
      {true, true, 0.75f, 0.1f, 16, 0.0075f + (0.5f + 0.5f) * 0.01f},
      {true, false, 0.5f, 0.1f, 10, 0.0625f},                  // 4 a + 8, 1.25 a sigma1
  };
  for (const Case& c : cases) {
    const DnBilateralSampling s = c.chroma ? CDnPipelineDTCWT::chromaOwnRangeSampling(c.amount, c.nonLocal, c.sigma)
                                           : CDnPipelineDTCWT::lumaOwnRangeSampling(c.amount, c.nonLocal, c.sigma);
    EXPECT_EQ(s.spatial, c.spatial) << c.chroma << c.nonLocal << " " << c.amount;
    EXPECT_FLOAT_EQ(s.range, c.range) << c.chroma << c.nonLocal << " " << c.amount;
  }
}

TEST(DnPipelineDTCWT, RefusalsLeaveThePlanesUntouched) {
  Rgb img = yccPattern(100, 98, 15, 2);
  const auto& s = dnsettings::kDualTree[1];
  {
    CDnPipelineDTCWT p;  // no setParams
    Rgb work = cloneRgb(img);
    EXPECT_EQ(runProc(p, work, s), 4);
    EXPECT_EQ(runProcNL(p, work, dnsettings::kPipeline[1]), 4);
    EXPECT_TRUE(samePlanes(work, img));
  }
  CDnPipelineDTCWT p;
  setUp(p, img);
  // The sizes below are chosen around this value, so a changed search size has to stop the test
  // here. A width of 63 halves to 32 and just fits, while 31 halves to 16 and does not. Six
  // wavelet levels need 2^6 = 64, which 63 misses by one.
  ASSERT_EQ(p.searchSize, 32);
  // 63 x 80 passes the non-local checks (half level 32) but not the six wavelet levels.
  Rgb small = crop(img, 0, 0, 63, 80), work = cloneRgb(small);
  EXPECT_EQ(runProc(p, work, s), 4);
  EXPECT_TRUE(samePlanes(work, small));
  // work can be reused because the refusal above left it equal to small.
  EXPECT_EQ(runProcNL(p, work, dnsettings::kPipeline[1]), 0);
  Rgb narrow = crop(img, 0, 0, 31, 80), kept = cloneRgb(narrow);
  EXPECT_EQ(runProc(p, narrow, s), 4);
  EXPECT_EQ(runProcNL(p, narrow, dnsettings::kPipeline[1]), 4);
  EXPECT_TRUE(samePlanes(narrow, kept));
}

TEST(DnPipelineDTCWT, LightSmoothingAndConstantPlanes) {
  Rgb img = yccPattern(100, 98, 15, 2);
  CDnPipelineDTCWT p;
  setUp(p, img);
  // Smoothing 0.005 runs in proc, not in procNL (no other stage on).
  Rgb a = cloneRgb(img), b = cloneRgb(img);
  ASSERT_EQ(p.proc(a.ptrs(), 0.11f, 0, 0, 3, 1.5f, 0, 0.005f, 1, 0.2f, 0.2f, 0.005f), 0);
  ASSERT_EQ(p.procNL(b.ptrs(), 0.11f, 0, 0, 3, 1.5f, 1, 0, 1, 0.005f, 0.005f), 0);
  EXPECT_FALSE(samePlane(*a.p[0], *img.p[0]));
  EXPECT_FALSE(samePlane(*a.p[1], *img.p[1]));
  // procNL still returns 0 here: having no stage to run counts as success and must leave the
  // samples exactly as they were.
  EXPECT_TRUE(samePlanes(b, img));
  // Constant planes with no measured noise: the passes over their own range are skipped.
  Rgb flat;
  flat.width = flat.height = 100;
  for (int c = 0; c < 3; ++c) flat.p[c] = newPlane(100, 100, c ? 0.0f : 0.4f);
  Rgb flatCopy = cloneRgb(flat);
  CDnPipelineDTCWT q;
  DnNoiseProfile none;
  // The profile is filled in by hand with the luma value of the planes and no noise. Smoothing is
  // 0.5, far above the light amount used before, so it is the missing noise that skips the passes.
  none.mean0 = none.mean1 = 0.4f;
  q.setParams(none, true, true);
  ASSERT_EQ(q.proc(flat.ptrs(), 0.11f, 0, 0, 3, 1.5f, 0, 0.5f, 1, 0.2f, 0.2f, 0.5f), 0);
  EXPECT_TRUE(samePlanes(flat, flatCopy));
}

TEST(DnPipelineDTCWT, ColourPhotoCropsGainAtLeastHalfTheTarget) {
  for (const char* name : {"coffee.png", "astronaut.png"}) {
    Rgb photo = loadPhoto(name);
    if (photo.empty()) GTEST_SKIP() << "photo " << name << " not available";
    Rgb clean = crop(photo, photo.width / 2 - 96, photo.height / 2 - 96, 192, 192);
    for (int i = 0; i < 3; ++i) {
      for (bool nl : {false, true}) {
        Rgb noisy = cloneRgb(clean);
        addSampleNoise(noisy, dnsettings::kDualTree[i].sigma, 2026);
        // Measured while the planes are still RGB, since the colour twist below converts them in
        // place. The result is twisted back before the second measurement, so both are taken in
        // the same space.
        const double before = psnr(noisy, clean);
        colorTwistRgbToYuv(noisy.ptrs(), true);
        CDnPipelineDTCWT p;
        // The profile has to be taken after the twist, because it is read from the first plane,
        // which by then holds luma.
        setUp(p, noisy);
        ASSERT_EQ(nl ? runProcNL(p, noisy, dnsettings::kPipeline[i]) : runProc(p, noisy, dnsettings::kDualTree[i]), 0);
        colorTwistYuvToRgb(noisy.ptrs(), true);
        EXPECT_GE(psnr(noisy, clean) - before, dnsettings::kPipelineTargets[i] / 2)
            << name << " sigma " << dnsettings::kDualTree[i].sigma << (nl ? " procNL" : " proc");
      }
    }
  }
}

TEST(DnPipelineDTCWT, RepeatedRunsReuseTheTransformsAndAnyThreadCountAgrees) {
  Rgb img = yccPattern(128, 100, 20, 4);
  const auto& s = dnsettings::kDualTree[1];
  Rgb results[2];
  // The second count is read before the setting is changed, so putting it back at the end restores
  // what the test started with.
  const int threads[2] = {1, omp_get_max_threads()};
  CDnPipelineDTCWT p;
  setUp(p, img);
  // Kept just to compare addresses. The pipeline owns the transform, and a second run at the same
  // size must find the same object and not build a new one.
  const vl::CDTDWT2d* first = nullptr;
  for (int i = 0; i < 2; ++i) {
    omp_set_num_threads(threads[i]);
    results[i] = cloneRgb(img);
    ASSERT_EQ(runProc(p, results[i], s), 0);
    if (i == 0) first = p.cbcrDenoiser->transforms[2].get();
  }
  omp_set_num_threads(threads[1]);
  EXPECT_EQ(p.cbcrDenoiser->transforms[2].get(), first);
  EXPECT_TRUE(samePlanes(results[0], results[1]));
}

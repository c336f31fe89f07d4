/*
 * Checks the multi-stage denoising pipeline on small synthetic planes and on photo crops. The
 * tests first pin down how a noise profile is measured and how it selects the block geometry and
 * the smoothing parameters, then run the whole process in place on three planes. A run needs
 * setParams first, usually fed by getNoiseProfile on the first plane, because an unconfigured
 * pipeline refuses to work. Expected pixels come from untouched copies, from the same passes run
 * by hand, or from a clean reference, and many comparisons are exact rather than within a
 * tolerance.
 */
#include "families/denoise/dn_pipeline.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "families/filters/colour_twist.h"
#include "foundation/plane_stats.h"
#include "families/denoise/image_pyramid.h"
#include "foundation/borders.h"
#include "prim/resize.h"
#include "dn_pipeline_settings.h"
#include "noisy_photo.h"
#include "ycc_pattern.h"

using namespace noisyphoto;

namespace {

// NaN answers false to every ordered comparison, so it shows which way each threshold test falls
// when its input is not a number.
const float kNaN = std::numeric_limits<float>::quiet_NaN();


using dnsettings::PipelineSettings;

int run(CDnPipeline& p, Rgb& img, const PipelineSettings& s) {
  return p.proc(img.ptrs(), s.gainFloor, s.strength, s.lumaFactor, s.rampSpan, s.localNoiseScale,
                s.chromaMatchWeight, s.sharpen, s.lumaSmoothing, s.chromaSmoothing);
}

// The defaults of zero leave the non-local stage, sharpening and both smoothings below their
// switch-on limits, so a test turns on just the stage it names. The remaining arguments are fixed
// mid-range settings that matter only once a stage runs.
int runAllOff(CDnPipeline& p, Rgb& img, float strength = 0.0f, float sharpen = 0.0f, float lumaSmoothing = 0.0f,
              float chromaSmoothing = 0.0f) {
  return p.proc(img.ptrs(), 0.11f, strength, 1.0f, 3.0f, 1.5f, 1.0f, sharpen, lumaSmoothing, chromaSmoothing);
}

// A pipeline set up for the plane's measured noise.
void setUp(CDnPipeline& p, const Rgb& img, bool alt = false, bool wiener = true) {
  // The two calls report success differently: getNoiseProfile returns 1 and setParams returns 0. A
  // failed ASSERT leaves only this helper, so the calling test would go on with an unconfigured
  // pipeline.
  DnNoiseProfile prof;
  ASSERT_EQ(CDnPipeline::getNoiseProfile(img.p[0].get(), &prof), 1);
  ASSERT_EQ(p.setParams(prof, alt, wiener), 0);
}

}  // namespace

TEST(DnPipeline, NoiseProfileIsTheLevelMeanAndScaledEstimates) {
  Rgb img = yccPattern(101, 77, 12, 5);
  DnNoiseProfile prof;
  ASSERT_EQ(CDnPipeline::getNoiseProfile(img.p[0].get(), &prof), 1);
  CImagePyramid pyr;
  ASSERT_EQ(pyr.build(img.p[0].get(), 1, false), 0);
  // The odd width 101 is rounded up to 102 at level 0, so that the next level can be exactly half
  // as wide.
  EXPECT_EQ(pyr.level[0]->width, 102);
  // Both means of the profile come from level 1; level 0 has no mean of its own. Equality is exact
  // because the test repeats the same computation, down to the cast to float.
  const float mean = static_cast<float>(planeMean32f(*pyr.level[1]));
  EXPECT_EQ(prof.mean0, mean);
  EXPECT_EQ(prof.mean1, mean);
  NoiseEstimate e0, e1;
  NoiseEstbyMedf().estimate(pyr.level[0], &e0);
  NoiseEstbyMedf().estimate(pyr.level[1], &e1);
  // The estimator's sigma is stored 1.5 times enlarged while the level ratio is passed on
  // unscaled. Code that reads sigma0 or sigma1 must expect the enlarged value.
  EXPECT_EQ(prof.sigma0, e0.sigma * 1.5f);
  EXPECT_EQ(prof.sigma1, e1.sigma * 1.5f);
  EXPECT_EQ(prof.ratioLevel0, e0.ratioLevel);
  EXPECT_EQ(prof.ratioLevel1, e1.ratioLevel);
  // With noise of 12 grey levels the target is 18 / 255, about 0.071, and the tolerance 3.6 / 255
  // is a fifth of that. It guards the estimator itself, which the exact comparisons above cannot
  // do.
  EXPECT_NEAR(prof.sigma0, 1.5 * 12 / 255.0, 0.3 * 12 / 255.0);
  EXPECT_EQ(CDnPipeline::getNoiseProfile(nullptr, &prof), 0);
}

TEST(DnPipeline, BlockGeometryTable) {
  const float t30 = 30.0f / 255.0f, t40 = 40.0f / 255.0f, t45 = 45.0f / 255.0f;
  // The nearest float under a limit. Pairing it with the limit itself proves that each row ends
  // just before its threshold and that the threshold already belongs to the next row.
  auto below = [](float t) { return std::nextafter(t, 0.0f); };
  struct Case {
    float x;
    bool wiener, alt, dualTree;
    DnBlockGeometry g;  // maxGroup, blockSize, blockStep, searchSize
  };
  // With alt but no Wiener pass there is one limit, 40/255; the other tables switch at 30/255 and
  // 45/255. The dual-tree flag matters here only when wiener and alt are both set, where it gives
  // the same rows as having neither: below 30/255 the search grows from 24 to 32. NaN fails each
  // "less than" test and so lands in the last row, and a negative noise lands in the first.
  const Case cases[] = {
      {below(t40), false, true, false, {8, 12, 7, 32}},   {t40, false, true, false, {12, 16, 9, 48}},
      {below(t30), false, false, false, {8, 8, 4, 32}},   {t30, false, false, false, {12, 12, 6, 48}},
      {below(t45), false, false, false, {12, 12, 6, 48}}, {t45, false, false, false, {12, 16, 8, 48}},
      {below(t30), true, true, false, {8, 8, 4, 24}},     {t30, true, true, false, {12, 12, 6, 32}},
      {below(t45), true, true, false, {12, 12, 6, 32}},   {t45, true, true, false, {12, 16, 8, 48}},
      {below(t30), true, false, false, {12, 8, 3, 48}},   {t30, true, false, false, {16, 12, 5, 64}},
      {below(t45), true, false, false, {16, 12, 5, 64}},  {t45, true, false, false, {16, 16, 7, 64}},
      {below(t30), true, true, true, {8, 8, 4, 32}},      {t30, true, true, true, {12, 12, 6, 48}},
      {below(t45), true, true, true, {12, 12, 6, 48}},    {t45, true, true, true, {12, 16, 8, 48}},
      {below(t30), true, false, true, {12, 8, 3, 48}},    {below(t40), false, true, true, {8, 12, 7, 32}},
      {kNaN, true, false, false, {16, 16, 7, 64}},        {kNaN, false, true, false, {12, 16, 9, 48}},
      {-1.0f, false, false, false, {8, 8, 4, 32}},
  };
  for (const Case& c : cases) {
    const DnBlockGeometry g = CDnPipeline::blockGeometry(c.x, c.wiener, c.alt, c.dualTree);
    SCOPED_TRACE(testing::Message() << "x " << c.x << " wiener " << c.wiener << " alt " << c.alt << " dual "
                                    << c.dualTree);
    EXPECT_EQ(g.maxGroup, c.g.maxGroup);
    EXPECT_EQ(g.blockSize, c.g.blockSize);
    EXPECT_EQ(g.blockStep, c.g.blockStep);
    EXPECT_EQ(g.searchSize, c.g.searchSize);
  }
}

// The geometry is chosen from sigma0 relative to the mean brightness, so the same noise counts for
// more on a dark plane. The chosen sizes must then reach the non-local denoiser unchanged.
TEST(DnPipeline, SetParamsNormalisesTheNoiseByTheMean) {
  const float x = 0.1f;  // below 30/255; doubled it is above 45/255
  struct Case {
    float mean;
    int searchSize;
  };
  // wienerPass, no alternative rows: 48 below T30, 64 otherwise.
  const Case cases[] = {{0.5f, 48}, {0.51f, 48}, {0.25f, 64}, {0.0f, 64}, {kNaN, 64}, {1.0f, 48}};
  for (const Case& c : cases) {
    CDnPipeline p;
    DnNoiseProfile prof;
    prof.mean0 = c.mean;
    prof.sigma0 = x;
    prof.sigma1 = 0.07f;
    ASSERT_EQ(p.setParams(prof, false, true), 0);
    EXPECT_EQ(p.searchSize, c.searchSize) << "mean " << c.mean;
    // Normalising affects only the choice of geometry. The stored profile keeps its measured
    // sigma, even for the mean of 0.25 that doubles the noise for the lookup.
    EXPECT_EQ(p.profile.sigma1, 0.07f);
    ASSERT_TRUE(p.nlDenoiser);
    EXPECT_EQ(p.nlDenoiser->searchW, p.searchSize);
    EXPECT_EQ(p.nlDenoiser->blockW, p.blockSize);
    EXPECT_EQ(p.nlDenoiser->stepX, p.blockStep);
    EXPECT_EQ(p.nlDenoiser->stepY, p.blockStep);
    EXPECT_EQ(p.nlDenoiser->maxGroup, p.maxGroup);
    EXPECT_EQ(p.nlDenoiser->exclusionRadiusX, 2);
  }
  // 0.25 doubles the noise exactly: 0.05 reads as 0.1 (first row), 0.06 as 0.12 (second).
  DnNoiseProfile prof;
  prof.mean0 = 0.25f;
  prof.sigma0 = 0.05f;
  EXPECT_FLOAT_EQ(CDnPipeline::normalisedNoise(prof), 0.1f);
  CDnPipeline p;
  // The same object is set up twice to show that a later call replaces both the geometry and the
  // flags of the earlier one. Noise 0.1 with alt and Wiener gives a search of 24; noise 0.12 with
  // neither gives 48.
  p.setParams(prof, true, true);
  EXPECT_EQ(p.searchSize, 24);
  EXPECT_TRUE(p.altTable);
  prof.sigma0 = 0.06f;
  p.setParams(prof, false, false);
  EXPECT_EQ(p.searchSize, 48);
  EXPECT_FALSE(p.wienerPass);
  EXPECT_FALSE(p.altTable);
}

TEST(DnPipeline, BilateralSampling) {
  struct Case {
    bool chroma;
    float amount, sigma0, spatialOverride, rangeOverride;
    int spatial;
    float range;
  };
  // The spatial sizes fit 8 + 10 x amount, rounded: 0.75 gives 15.5 and so 16, while -2 would give
  // -12 and is held at 3. The range starts as 0.5 x amount x sigma0, at least 0.005. Above amount
  // 0.5 it grows by (t + 4t^4) x 0.02 with t = 2 x amount - 1, so 0.75 gives 0.0375 + 0.015 =
  // 0.0525. An override of -1 counts as not set, and the chroma floor also lifts a range override
  // that is too small.
  const Case cases[] = {
      {false, 0.5f, 0.1f, -1, -1, 13, 0.025f},           // 0.5: no growth
      {false, 1.0f, 0.1f, -1, -1, 18, 0.05f + 0.1f},     // 1.0: (1 + 4) x 0.02
      {false, 0.75f, 0.1f, -1, -1, 16, 0.0375f + (0.5f + 4 * 0.0625f) * 0.02f},
      {false, 0.05f, 0.0f, -1, -1, 9, 0.005f},           // floor
      {false, -2.0f, 0.1f, -1, -1, 3, 0.005f},           // at least 3
      {false, 0.3f, 0.1f, 1.9f, 0.02f, 1, 0.02f},        // override: truncated, range taken
      {true, 0.2f, 0.01f, -1, -1, 10, 0.00537255f},      // chroma floor 1.37 / 255
      {true, 1.0f, 0.001f, -1, -1, 18, 0.005f + 0.1f},   // 0.005 floor before the growth
      {true, 0.5f, 0.1f, -1, -1, 13, 0.025f},
      {true, 0.3f, 0.1f, 4.5f, 0.001f, 4, 0.00537255f},
  };
  for (const Case& c : cases) {
    const DnBilateralSampling s = c.chroma ? CDnPipeline::chromaSampling(c.amount, c.sigma0, c.spatialOverride, c.rangeOverride)
                                           : CDnPipeline::lumaSampling(c.amount, c.sigma0, c.spatialOverride, c.rangeOverride);
    EXPECT_EQ(s.spatial, c.spatial) << c.chroma << " " << c.amount;
    EXPECT_FLOAT_EQ(s.range, c.range) << c.chroma << " " << c.amount;
  }
}

TEST(DnPipeline, RefusalsLeaveThePlanesUntouched) {
  Rgb img = yccPattern(96, 96, 10, 1);
  {
    CDnPipeline p;  // no setParams
    Rgb work = cloneRgb(img);
    // The stages are switched on here, so an attempt to run without setup would leave visible
    // changes in the planes.
    EXPECT_EQ(runAllOff(p, work, 1.0f, 0.5f, 0.5f, 0.5f), 4);
    EXPECT_TRUE(samePlanes(work, img));
  }
  CDnPipeline p;
  DnNoiseProfile prof;
  prof.mean0 = 0.5f;
  prof.sigma0 = prof.sigma1 = 0.05f;
  // Noise 0.05 at mean 0.5 needs no scaling and falls in the first Wiener row, which fixes the
  // search window at 48. The sizes in the cases below are built around that number.
  p.setParams(prof, false, true);
  ASSERT_EQ(p.searchSize, 48);
  struct Case {
    int w, h;
    float strength;
    int rc;
  };
  // Code 4 means that a level is smaller than the search window. A side of 94 halves to 47 and is
  // refused, as is 93, which is first rounded up to 94. The half level is only needed above
  // strength 0.009, so the last case passes with the same 94 columns.
  const Case cases[] = {
      {47, 96, 0.0f, 4}, {96, 47, 0.0f, 4},  // one pixel under the search window
      {94, 96, 1.0f, 4}, {96, 93, 1.0f, 4},  // half level under it, with the non-local stage
      {95, 96, 1.0f, 0},                     // 95 rounds up to 96: the half level fits
      {94, 96, 0.009f, 0},                   // no non-local stage: nothing to refuse
  };
  for (const Case& c : cases) {
    Rgb small = crop(img, 0, 0, c.w, c.h), work = cloneRgb(small);
    EXPECT_EQ(runAllOff(p, work, c.strength), c.rc) << c.w << " x " << c.h;
    // Accepted runs at strength 1 do rewrite the pixels, so only refused ones are compared with
    // their input.
    if (c.rc) {
      EXPECT_TRUE(samePlanes(work, small));
    }
  }
  Rgb work = cloneRgb(img);
  Plane other = newPlane(96, 90);
  // Planes of different sizes give 2 and a missing plane gives 4, so a caller can tell the two
  // apart. One comparison after both calls is enough, because a write by either would still show.
  GIMG<float>* mixed[3] = {work.p[0].get(), work.p[1].get(), other.get()};
  EXPECT_EQ(p.proc(mixed, 0.11f, 1, 1, 3, 1.5f, 1, 0.5f, 0.5f, 0.5f), 2);
  GIMG<float>* missing[3] = {work.p[0].get(), nullptr, work.p[2].get()};
  EXPECT_EQ(p.proc(missing, 0.11f, 1, 1, 3, 1.5f, 1, 0.5f, 0.5f, 0.5f), 4);
  EXPECT_TRUE(samePlanes(work, img));
}

TEST(DnPipeline, EachControlChangesOnlyItsPlanes) {
  Rgb img = yccPattern(100, 98, 15, 2);
  CDnPipeline p;
  setUp(p, img);
  ASSERT_EQ(p.searchSize, 48);
  // Compares exactly and stops at the first differing pixel, so even a change in the last bit
  // counts as a touched plane.
  auto changed = [&](const Rgb& out, int c) {
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        if (out.p[c]->row(y)[x] != img.p[c]->row(y)[x]) return true;
    return false;
  };
  struct Case {
    float strength, sharpen, lumaSmoothing, chromaSmoothing, lumaSpatialOverride;
    bool luma, chroma;
  };
  // The limits are strict: strength has to exceed 0.009, and the other controls still do nothing
  // at 0.01 but act at 0.011. A spatial override of 1.9 is truncated to 1, which is too small to
  // smooth, whereas 2.0 smooths the luma even with its amount at zero. NaN in each control must
  // leave the planes alone and still return 0.
  const Case cases[] = {
      {0.009f, 0.01f, 0.01f, 0.01f, -1, false, false},  // all off
      {0.0091f, 0, 0, 0, -1, true, true},               // non-local stage
      {0, 0.011f, 0, 0, -1, true, false},               // sharpening
      {0, 0, 0.011f, 0, -1, true, false},
      {0, 0, 0, 0.011f, -1, false, true},
      {0, 0, 0, 0, 1.9f, false, false},                 // spatial sample 1: refused
      {0, 0, 0, 0, 2.0f, true, false},
      {kNaN, kNaN, kNaN, kNaN, kNaN, false, false},
  };
  for (const Case& c : cases) {
    Rgb work = cloneRgb(img);
    // The overrides are fields of the pipeline and outlive a call, so they are set again for each
    // case. The range override alone changes nothing, as the first case shows.
    p.lumaSpatialOverride = c.lumaSpatialOverride;
    p.lumaRangeOverride = 0.05f;
    EXPECT_EQ(runAllOff(p, work, c.strength, c.sharpen, c.lumaSmoothing, c.chromaSmoothing), 0);
    SCOPED_TRACE(testing::Message() << c.strength << " " << c.sharpen << " " << c.lumaSmoothing << " "
                                    << c.chromaSmoothing << " " << c.lumaSpatialOverride);
    EXPECT_EQ(changed(work, 0), c.luma);
    // One changed chroma plane satisfies an expected change, but an expected "no change" requires
    // both to be identical.
    EXPECT_EQ(changed(work, 1) || changed(work, 2), c.chroma);
  }
}

TEST(DnPipeline, NonLocalStageFollowsItsPassTable) {
  // The passes run by hand with the settings of the pass tables, on the pipeline's own
  // denoiser (strength 0.9, lumaFactor 1.2), with and without the Wiener pass; no
  // sharpening and no smoothing, so the result must be the same to the last bit.
  const Rgb img = yccPattern(100, 98, 15, 4);
  CDnPipeline p;
  setUp(p, img);
  const float gainFloor = 0.11f, strength = 0.9f, lumaFactor = 1.2f, ramp = 2.5f, local = 1.4f, chromaMatch = 0.8f;
  for (bool wienerPass : {true, false}) {
    SCOPED_TRACE(wienerPass);
    // Set directly, without another setParams, so the block geometry stays the one chosen for the
    // Wiener case. Only the pass list and the shrink factors differ between the two rounds.
    p.wienerPass = wienerPass;
    Rgb want = cloneRgb(img);
    GIMG<float>& y = *want.p[0];
    GIMG<float>& u = *want.p[1];
    GIMG<float>& v = *want.p[2];
    // The Wiener pass needs the noisy luma again, but y is overwritten with the first result
    // before then, so the input has to be copied here.
    const Plane input = clonePlane(y);
    // This is the pipeline's own object, not a copy. Each pass calls setParams on it first, and
    // proc has to do the same because it inherits whatever the last manual pass left behind.
    CNLImDnCn& nl = *p.nlDenoiser;
    auto resize = [](const GIMG<float>& src, GIMG<float>& dst, double factor) {
      prim::resizeCubic32f(src.roiOrigin, src.step, src.roiSize(), dst.roiOrigin, dst.step, dst.roiSize(), factor,
                           factor);
    };
    CImagePyramid pyramid;
    ASSERT_EQ(pyramid.build(&y, 1, false), 0);
    GIMG<float>& level0 = *pyramid.level[0];
    GIMG<float>& level1 = *pyramid.level[1];
    const int w1 = level1.width, h1 = level1.height, w0 = level0.width, h0 = level0.height;
    // Half resolution: luma and both chroma, matched on the luma and the mean chroma.
    Plane halfLuma = clonePlane(level1), half1 = newPlane(w1, h1), half2 = newPlane(w1, h1), guide = newPlane(w1, h1);
    Plane out1 = newPlane(w1, h1), out2 = newPlane(w1, h1);
    resize(u, *half1, 0.5);
    resize(v, *half2, 0.5);
    // The guide is the mean of both chroma planes, weighted by chromaMatch. With 0.8 the factor is
    // 0.4, so values of 0.5 and 0.7 give 0.48.
    for (int r = 0; r < h1; ++r)
      for (int c = 0; c < w1; ++c) guide->row(r)[c] = (half1->row(r)[c] + half2->row(r)[c]) * (chromaMatch * 0.5f);
    // The first pass shrinks harder when a Wiener pass follows: 0.9 x 2 = 1.8 against 0.9 x 1.75 =
    // 1.575.
    const float halfShrink = strength * (wienerPass ? 2.0f : 1.75f);
    nl.setParams(1, gainFloor, halfShrink, ramp, p.profile.sigma1, 1.5f, 0.03f, local, 0.0f);
    GIMG<float>* halfMatch[2] = {halfLuma.get(), guide.get()};
    GIMG<float>* halfSrc[3] = {halfLuma.get(), half1.get(), half2.get()};
    // The luma result goes straight into the pyramid's level 1, so the detail extracted later
    // refers to the denoised half level. This is why the source is a separate clone of that level.
    GIMG<float>* halfDst[3] = {&level1, out1.get(), out2.get()};
    ASSERT_EQ(nl.denoise(2, halfMatch, halfLuma.get(), nullptr, 3, halfSrc, halfDst), 0);
    // Chroma is finished at this point. The full-resolution and Wiener passes work on the luma
    // only.
    resize(*out1, u, 2.0);
    resize(*out2, v, 2.0);
    // Full resolution: the detail under the denoised half level, matched on the luma.
    Plane detail = newPlane(w0, h0), denoisedDetail = newPlane(w0, h0), extended = newPlane(w0, h0);
    ASSERT_EQ(pyramid.extractDetail(0, detail.get()), 0);
    copyExtend32f(&y, extended.get());
    // Lumafactor enters only in the full-size luma passes: 0.9 x 1.2 x 1.5 = 1.62 with the Wiener
    // pass and 0.9 x 1.2 x 1.25 = 1.35 without. The noise level changes from sigma1 to sigma0
    // along with the resolution.
    const float detailShrink = strength * lumaFactor * (wienerPass ? 1.5f : 1.25f);
    nl.setParams(1, gainFloor, detailShrink, ramp, p.profile.sigma0, 1.5f, 0.03f, local, 0.0f);
    GIMG<float>* fullMatch[1] = {extended.get()};
    GIMG<float>* detailSrc[1] = {detail.get()};
    GIMG<float>* detailDst[1] = {denoisedDetail.get()};
    ASSERT_EQ(nl.denoise(1, fullMatch, detail.get(), nullptr, 1, detailSrc, detailDst), 0);
    for (int r = 0; r < h0; ++r)
      for (int c = 0; c < w0; ++c) extended->row(r)[c] = level0.row(r)[c] + denoisedDetail->row(r)[c];
    copyExtend32f(extended.get(), &y);
    // The Wiener pass: the input luma again, matched on and estimated from the first result.
    if (wienerPass) {
      // The first result in y serves as both match image and estimate during this pass, so the
      // output needs a plane of its own and is copied back afterwards.
      Plane wiener = newPlane(y.width, y.height);
      nl.setParams(1, gainFloor, strength * lumaFactor, ramp, p.profile.sigma0, 1.5f, 0.03f, local, 0.0f);
      GIMG<float>* wienerMatch[1] = {&y};
      GIMG<float>* wienerSrc[1] = {input.get()};
      GIMG<float>* wienerDst[1] = {wiener.get()};
      ASSERT_EQ(nl.denoise(1, wienerMatch, input.get(), &y, 1, wienerSrc, wienerDst), 0);
      for (int r = 0; r < y.height; ++r) std::memcpy(y.row(r), wiener->row(r), sizeof(float) * y.width);
    }

    Rgb got = cloneRgb(img);
    ASSERT_EQ(p.proc(got.ptrs(), gainFloor, strength, lumaFactor, ramp, local, chromaMatch, 0.0f, 0.0f, 0.0f), 0);
    EXPECT_TRUE(samePlanes(got, want));
    // Equality alone would also hold if neither side did anything, so the result must differ from
    // the input as well.
    EXPECT_FALSE(samePlanes(got, img));
  }
}

TEST(DnPipeline, OddRegionsAreDenoisedInPlaceAndTheRestKept) {
  Rgb clean = yccPattern(150, 120, 0, 0), noisy = cloneRgb(clean);
  addNoise(noisy, 20, 3);
  Rgb work = cloneRgb(noisy);
  for (int c = 0; c < 3; ++c) {
    // The region starts at an odd offset and has odd sides, 131 x 97, inside planes of 150 x 120.
    // It covers columns 5 to 135 and rows 3 to 99.
    work.p[c]->shiftRoi(5, 3);
    work.p[c]->roiWidth = 131;
    work.p[c]->roiHeight = 97;
  }
  CDnPipeline p;
  setUp(p, noisy);
  const PipelineSettings& s = dnsettings::kPipeline[1];
  ASSERT_EQ(run(p, work, s), 0);
  for (int c = 0; c < 3; ++c) {
    // The full plane has to be visible again, because the margin around the region is checked too:
    // it must match the noisy input exactly.
    work.p[c]->resetRoi();
    double errIn = 0, errOut = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 150; ++x) {
        const bool inside = x >= 5 && x < 136 && y >= 3 && y < 100;
        const float out = work.p[c]->row(y)[x], in = noisy.p[c]->row(y)[x], ref = clean.p[c]->row(y)[x];
        if (!inside) {
          ASSERT_EQ(out, in) << c << " " << x << " " << y;
        } else {
          errIn += (in - ref) * (in - ref);
          errOut += (out - ref) * (out - ref);
        }
      }
    // Each plane has to lose more than two thirds of its squared error inside the region, which is
    // a gain of about 4.8 dB.
    EXPECT_LT(errOut, errIn / 3) << "plane " << c;
  }
}

TEST(DnPipeline, SameResultForAnyThreadCount) {
  Rgb img = yccPattern(120, 100, 20, 4);
  Rgb results[2];
  // The maximum is read before the loop lowers it to 1, and it is also the value restored at the
  // end. On a machine with a single thread both runs are alike.
  const int threads[2] = {1, omp_get_max_threads()};
  for (int i = 0; i < 2; ++i) {
    omp_set_num_threads(threads[i]);
    CDnPipeline p;
    // The noise is measured again inside the loop, so the estimator has to be independent of the
    // thread count as well. The run below has each stage switched on.
    setUp(p, img);
    results[i] = cloneRgb(img);
    EXPECT_EQ(p.proc(results[i].ptrs(), 0.11f, 1.0f, 1.0f, 3.0f, 1.5f, 1.0f, 0.4f, 0.6f, 0.6f), 0);
  }
  omp_set_num_threads(threads[1]);
  EXPECT_TRUE(samePlanes(results[0], results[1]));
}

TEST(DnPipeline, ColourPhotoCropsGainAtLeastHalfTheTarget) {
  for (const char* name : {"coffee.png", "astronaut.png"}) {
    Rgb photo = loadPhoto(name);
    // Skipping returns from the whole test, so a missing first photo also leaves the second one
    // unchecked.
    if (photo.empty()) GTEST_SKIP() << "photo " << name << " not available";
    Rgb clean = crop(photo, photo.width / 2 - 96, photo.height / 2 - 96, 192, 192);
    for (int i = 0; i < 3; ++i) {
      const PipelineSettings& s = dnsettings::kPipeline[i];
      Rgb noisy = cloneRgb(clean);
      addSampleNoise(noisy, s.sigma, 2026);
      // PSNR is taken in RGB both times. It therefore has to be measured before the planes are
      // converted in place, and again only after they are converted back.
      const double before = psnr(noisy, clean);
      colorTwistRgbToYuv(noisy.ptrs(), true);
      CDnPipeline p;
      setUp(p, noisy, dnsettings::kAltTable, dnsettings::kWienerPass);
      ASSERT_EQ(run(p, noisy, s), 0);
      colorTwistYuvToRgb(noisy.ptrs(), true);
      const double gain = psnr(noisy, clean) - before;
      // Half of the target gain leaves room for differences between photos while still catching a
      // stage that stops helping.
      EXPECT_GE(gain, dnsettings::kPipelineTargets[i] / 2) << name << " sigma " << s.sigma;
    }
  }
}

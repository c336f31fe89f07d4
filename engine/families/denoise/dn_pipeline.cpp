// CDnPipeline: noise profile, block geometry and the non-local / sharpening / bilateral
// road over a luma and two chroma planes.
#include "families/denoise/dn_pipeline.h"

#include <algorithm>
#include <cmath>

#include "foundation/borders.h"
#include "foundation/plane_stats.h"
#include "families/filters/deblur_lr.h"
#include "families/denoise/image_pyramid.h"
#include "families/denoise/nl_denoiser.h"
#include "families/filters/bilateral_filter.h"
#include "prim/arith.h"
#include "prim/copy.h"
#include "prim/resize.h"

namespace {

using Owned = std::unique_ptr<GIMG<float>>;

// Noise limits for blockGeometry on a 0 .. 1 sample scale: 30 / 255 is about 0.118.
constexpr float kT30 = 30.0f / 255.0f;
constexpr float kT40 = 40.0f / 255.0f;
constexpr float kT45 = 45.0f / 255.0f;
// The comparisons with these limits are strict, so an amount equal to its limit leaves the stage
// off.
constexpr float kNonLocalAbove = 0.009f;
constexpr float kSharpenAbove = 0.01f;
constexpr float kSmoothAbove = 0.01f;
// Range of the chroma bilateral pass, and its smallest range sample (1.37 / 255).
constexpr float kChromaMin = -0.61176f;
constexpr float kChromaMax = 0.46275f;
constexpr float kChromaLeastRange = 0.00537255f;
constexpr float kLumaLeastRange = 0.005f;

struct Row {
  float below;  // x < below selects the row; the last row of a pair takes the rest
  DnBlockGeometry g;
};

Owned newPlane(int w, int h) { return std::make_unique<GIMG<float>>(w, h); }

}  // namespace

// The view shares p's pixels, so writing through it changes the caller's plane; its width and
// height are those of the region.
GIMG<float> regionView(GIMG<float>& p) { return GIMG<float>(p.roiWidth, p.roiHeight, p.roiOrigin, p.step); }

namespace {

// Copies src's region, so dst's region must be at least as large. The primitive's result is kept
// in dst.status.
void copyPlane(const GIMG<float>& src, GIMG<float>& dst) {
  dst.status = prim::copy(src.roiOrigin, src.step, dst.roiOrigin, dst.step, src.roiSize());
}

// Cubic resize of the whole of src into dst's region by the factor.
void resizeInto(const GIMG<float>& src, GIMG<float>& dst, double factor) {
  dst.status = prim::resizeCubic32f(src.roiOrigin, src.step, src.roiSize(), dst.roiOrigin, dst.step, dst.roiSize(),
                                    factor, factor);
}

// Spatial sample of the smoothing amount: 10 a + 8 in float, rounded, at least 3.
int spatialSample(float amount) {
  // An amount of 0.25 gives 10.5, and the added half makes the truncation yield 11.
  const int n = static_cast<int>(static_cast<double>(10.0f * amount + 8.0f) + 0.5);
  return std::max(n, 3);
}

// Extra range of an amount above 0.5: (t + 4 t^4) x 0.02 with t = (amount - 0.5) x 2.
float rangeGrowth(float amount) {
  // The negated test also sends a NaN to 0. The curve starts from 0 at 0.5, so the range does not
  // jump there; 0.75 gives t = 0.5 and 0.015, and 1 gives 0.1.
  if (!(amount > 0.5f)) return 0.0f;
  const float t = (amount - 0.5f) * 2.0f;
  return (t + 4.0f * t * t * t * t) * 0.02f;
}

}  // namespace

CDnPipeline::CDnPipeline() = default;
CDnPipeline::~CDnPipeline() = default;

int CDnPipeline::estimatePlaneNoise(const GIMG<float>* plane, NoiseEstimate* est) {
  return CNLDenoiser::estimatePlaneNoise(plane, est);
}

// Returns 1 on success and 0 for a null pointer, an empty region or a failed pyramid. The result
// is assembled locally, so *out is untouched on failure.
int CDnPipeline::getNoiseProfile(const GIMG<float>* luma, DnNoiseProfile* out) {
  if (!luma || !out || luma->roiWidth <= 0 || luma->roiHeight <= 0) return 0;
  CImagePyramid pyramid;
  if (pyramid.build(luma, 1, false) != 0) return 0;
  DnNoiseProfile p;
  // One mean, taken on the smaller level 1, serves both levels.
  p.mean0 = p.mean1 = static_cast<float>(planeMean32f(*pyramid.level[1]));
  NoiseEstimate e0, e1;
  estimatePlaneNoise(pyramid.level[0], &e0);
  estimatePlaneNoise(pyramid.level[1], &e1);
  // The estimate is raised by half, so 0.02 is stored as 0.03, while the ratio is stored unscaled.
  p.sigma0 = e0.sigma * 1.5f;
  p.ratioLevel0 = e0.ratioLevel;
  p.sigma1 = e1.sigma * 1.5f;
  p.ratioLevel1 = e1.ratioLevel;
  *out = p;
  return 1;
}

// Expresses the noise as if the plane's mean were 0.5: a sigma of 0.04 at mean 0.25 becomes 0.08,
// while a mean above 0.5 leaves it alone.
float CDnPipeline::normalisedNoise(const DnNoiseProfile& p) {
  float x = p.sigma0;
  if (!(p.mean0 > 0.5f)) x = x * 0.5f / p.mean0;
  return x;
}

// Takes the first row whose limit lies above x, so a value exactly on a limit goes to the next
// row. With neither wiener nor alt, x = 0.15 passes 0.118, stays under 0.176 and selects {12, 12,
// 6, 48}. The 0 in a last row is never compared, and dualTreeRows matters only when wiener and alt
// are both set.
DnBlockGeometry CDnPipeline::blockGeometry(float x, bool wiener, bool alt, bool dualTreeRows) {
  static const Row plainNoAlt[] = {{kT30, {8, 8, 4, 32}}, {kT45, {12, 12, 6, 48}}, {0, {12, 16, 8, 48}}};
  static const Row plainAlt[] = {{kT40, {8, 12, 7, 32}}, {0, {12, 16, 9, 48}}};
  static const Row wienerNoAlt[] = {{kT30, {12, 8, 3, 48}}, {kT45, {16, 12, 5, 64}}, {0, {16, 16, 7, 64}}};
  static const Row wienerAlt[] = {{kT30, {8, 8, 4, 24}}, {kT45, {12, 12, 6, 32}}, {0, {12, 16, 8, 48}}};
  static const Row wienerAltDualTree[] = {{kT30, {8, 8, 4, 32}}, {kT45, {12, 12, 6, 48}}, {0, {12, 16, 8, 48}}};
  const Row* rows;
  int n;
  if (!wiener) {
    rows = alt ? plainAlt : plainNoAlt;
    n = alt ? 2 : 3;
  } else {
    rows = !alt ? wienerNoAlt : dualTreeRows ? wienerAltDualTree : wienerAlt;
    n = 3;
  }
  for (int i = 0; i < n - 1; ++i)
    if (x < rows[i].below) return rows[i].g;
  return rows[n - 1].g;
}

int CDnPipeline::setParams(const DnNoiseProfile& p, bool alt, bool wiener) {
  return setParamsWith(p, alt, wiener, false);
}

// Must run before proc, since it creates the denoiser that checkPlanes insists on. The old one is
// released first, and the profile is kept because later stages read sigma0 and sigma1 from it.
int CDnPipeline::setParamsWith(const DnNoiseProfile& p, bool alt, bool wiener, bool dualTreeRows) {
  nlDenoiser.reset();
  profile = p;
  altTable = alt;
  wienerPass = wiener;
  const DnBlockGeometry g = blockGeometry(normalisedNoise(p), wiener, alt, dualTreeRows);
  maxGroup = g.maxGroup;
  blockSize = g.blockSize;
  blockStep = g.blockStep;
  searchSize = g.searchSize;
  nlDenoiser = std::make_unique<CNLImDnCn>(maxGroup, 2, blockSize, searchSize);
  // A step wider than the block would leave gaps between neighbouring blocks; block size 8 with
  // step 10 becomes 7, an overlap of one pixel.
  const int step = blockStep > blockSize ? blockSize - 1 : blockStep;
  nlDenoiser->stepX = nlDenoiser->stepY = step;
  return 0;
}

DnBilateralSampling CDnPipeline::lumaSampling(float amount, float sigma0, float spatialOverride,
                                              float rangeOverride) {
  // Amount 0.6 with sigma0 0.05 gives a spatial sample of 14 and a range of 0.015 + 0.0041, about
  // 0.0191.
  DnBilateralSampling s{spatialSample(amount), amount * 0.5f * sigma0 + rangeGrowth(amount)};
  // A positive spatial override replaces both values, the range included, and is truncated, so 5.9
  // becomes 5. The least range still applies afterwards.
  if (spatialOverride > 0.0f) s = {static_cast<int>(spatialOverride), rangeOverride};
  s.range = std::max(kLumaLeastRange, s.range);
  return s;
}

DnBilateralSampling CDnPipeline::chromaSampling(float amount, float sigma0, float spatialOverride,
                                                float rangeOverride) {
  // Unlike the luma version, the floor goes in before the growth is added: amount 1 with sigma0 0
  // gives 0.105 here and 0.1 there.
  DnBilateralSampling s{spatialSample(amount),
                        std::max(kLumaLeastRange, amount * 0.5f * sigma0) + rangeGrowth(amount)};
  if (spatialOverride > 0.0f) s = {static_cast<int>(spatialOverride), rangeOverride};
  s.range = std::max(kChromaLeastRange, s.range);
  return s;
}

int CDnPipeline::checkPlanes(GIMG<float>* const planes[3], bool nonLocal) const {
  // Code 4 covers a call before setParams, a missing plane and a plane smaller than the search
  // window; 2 means that the plane sizes differ.
  if (!nlDenoiser || !planes || !planes[0] || !planes[1] || !planes[2]) return 4;
  const GIMG<float>& y = *planes[0];
  if (searchSize > y.roiWidth || searchSize > y.roiHeight) return 4;
  for (int c = 1; c < 3; ++c)
    if (planes[c]->roiWidth != y.roiWidth || planes[c]->roiHeight != y.roiHeight) return 2;
  // The half-resolution level of the (even-rounded) luma must hold a search window too.
  if (nonLocal && (searchSize > (y.roiWidth + 1) / 2 || searchSize > (y.roiHeight + 1) / 2)) return 4;
  return 0;
}

// Denoises the half-size level first, then the full-size detail band, adds the two up and, with
// wienerPass, filters the input luma again guided by that sum. The first non-zero code is returned
// at once. Until the first road is complete y, u and v are only read; a failure in the Wiener pass
// leaves them holding the first road's results.
int CDnPipeline::runNonLocal(GIMG<float>& y, GIMG<float>& u, GIMG<float>& v, GIMG<float>& inputLuma,
                             const NonLocalStage& s) {
  CNLImDnCn& nl = *nlDenoiser;
  CImagePyramid pyramid;
  if (int rc = pyramid.build(&y, 1, false)) return rc;
  GIMG<float>& level0 = *pyramid.level[0];
  GIMG<float>& level1 = *pyramid.level[1];
  const int w1 = level1.width, h1 = level1.height;

  // Half resolution: the luma level, and with the chroma their cubic halves.
  Owned halfLuma = newPlane(w1, h1);
  // A separate copy is needed because level1 itself receives the denoised luma while halfLuma is
  // still the source.
  copyPlane(level1, *halfLuma);
  Owned halfChroma1, halfChroma2, chromaGuide, denoised1, denoised2;
  int rc;
  if (s.withChroma) {
    halfChroma1 = newPlane(w1, h1);
    halfChroma2 = newPlane(w1, h1);
    chromaGuide = newPlane(w1, h1);
    denoised1 = newPlane(w1, h1);
    denoised2 = newPlane(w1, h1);
    resizeInto(u, *halfChroma1, 0.5);
    resizeInto(v, *halfChroma2, 0.5);
    GIMG<float>& g = *chromaGuide;
    prim::add(halfChroma1->base, halfChroma1->step, halfChroma2->base, halfChroma2->step, g.base, g.step, g.size());
    // The chroma guide is the weighted mean of both chroma planes: 0.2 and 0.4 with weight 0.5
    // give 0.15. The weight sets how much chroma counts against luma in the matching.
    g.status = prim::mulC(g.base, g.step, s.chromaMatchWeight * 0.5f, g.base, g.step, g.size());
    nl.setParams(s.halfRadius, s.gainFloor, s.halfShrink, s.rampSpan, profile.sigma1, 1.5f, 0.03f,
                 s.localNoiseScale, s.halfDeblurSigma);
    GIMG<float>* match[2] = {halfLuma.get(), chromaGuide.get()};
    GIMG<float>* src[3] = {halfLuma.get(), halfChroma1.get(), halfChroma2.get()};
    GIMG<float>* dst[3] = {&level1, denoised1.get(), denoised2.get()};
    rc = nl.denoise(2, match, halfLuma.get(), nullptr, 3, src, dst);
  } else {
    // Without chroma the same settings run on the luma alone, and u and v are never written.
    nl.setParams(s.halfRadius, s.gainFloor, s.halfShrink, s.rampSpan, profile.sigma1, 1.5f, 0.03f,
                 s.localNoiseScale, s.halfDeblurSigma);
    GIMG<float>* one[1] = {halfLuma.get()};
    GIMG<float>* dst[1] = {&level1};
    rc = nl.denoise(1, one, halfLuma.get(), nullptr, 1, one, dst);
  }
  if (rc) return rc;
  // Releases the half-size planes before the full-size ones are allocated.
  halfLuma.reset();
  halfChroma1.reset();
  halfChroma2.reset();
  chromaGuide.reset();

  // Full resolution: the detail band under the denoised half level, matched on the luma.
  const int w0 = level0.width, h0 = level0.height;
  Owned lumaDetail = newPlane(w0, h0), denoisedDetail = newPlane(w0, h0), extendedLuma = newPlane(w0, h0);
  // Has to follow the half-size pass, because the pyramid's level 1 now holds the denoised luma.
  if ((rc = pyramid.extractDetail(0, lumaDetail.get()))) return rc;
  // The pyramid level can be one pixel larger than y, since odd sizes are rounded up to even, so
  // the match plane is extended to the same size as the detail band.
  copyExtend32f(&y, extendedLuma.get());
  nl.setParams(s.fullRadius, s.gainFloor, s.detailShrink, s.rampSpan, profile.sigma0, 1.5f, 0.03f,
               s.localNoiseScale, s.fullDeblurSigma);
  {
    GIMG<float>* match[1] = {extendedLuma.get()};
    GIMG<float>* src[1] = {lumaDetail.get()};
    GIMG<float>* dst[1] = {denoisedDetail.get()};
    if ((rc = nl.denoise(1, match, lumaDetail.get(), nullptr, 1, src, dst))) return rc;
  }

  // Every pass of the first road has succeeded: the results go into the caller's planes.
  if (s.withChroma) {
    // Chroma has no detail band: the planes are replaced entirely by the enlarged half-size
    // result.
    resizeInto(*denoised1, u, 2.0);
    resizeInto(*denoised2, v, 2.0);
    denoised1.reset();
    denoised2.reset();
  }
  GIMG<float>& e = *extendedLuma;
  // Matching is over, so extendedLuma is reused to hold the sum before it goes back into y.
  e.status = prim::add(level0.base, level0.step, denoisedDetail->base, denoisedDetail->step, e.base, e.step, e.size());
  copyExtend32f(extendedLuma.get(), &y);
  lumaDetail.reset();
  denoisedDetail.reset();
  extendedLuma.reset();

  if (wienerPass) {
    Owned wienerLuma = newPlane(y.width, y.height);
    nl.setParams(s.fullRadius, s.gainFloor, s.wienerShrink, s.rampSpan, profile.sigma0, 1.5f, 0.03f,
                 s.localNoiseScale, s.fullDeblurSigma);
    // Blocks are matched on the first result, which has less noise, but the samples filtered come
    // from the untouched input luma.
    GIMG<float>* match[1] = {&y};
    GIMG<float>* src[1] = {&inputLuma};
    GIMG<float>* dst[1] = {wienerLuma.get()};
    if ((rc = nl.denoise(1, match, &inputLuma, &y, 1, src, dst))) return rc;
    copyPlane(*wienerLuma, y);
  }
  return 0;
}

// Scratch is overwritten. If the setup or the deblurring fails, y keeps its content and the caller
// is not told.
void CDnPipeline::sharpenLuma(GIMG<float>& y, GIMG<float>& scratch, int iterations, float sharpen) {
  if (!(sharpen > kSharpenAbove)) return;
  DeblurLR deblur;
  // An amount of 0.5 is passed on as 0.7.
  if (deblur.Setup(iterations, sharpen + 0.2f, -1.0f) != 0) return;
  if (deblur.proc(&y, &scratch) != 0) return;
  copyPlane(scratch, y);
}

Owned CDnPipeline::copyOf(const GIMG<float>& plane) {
  Owned c = newPlane(plane.roiWidth, plane.roiHeight);
  copyPlane(plane, *c);
  return c;
}

void CDnPipeline::smooth(GIMG<float>* const* planes, int count, DnBilateralSampling s, float rangeMin,
                         float rangeMax) {
  BilateralFilter filter;
  // The grid is sized from planes[0], so the other planes must have the same dimensions. A failed
  // setup skips the smoothing and leaves the planes as they are.
  if (filter.setup(planes[0]->width, planes[0]->height, s.spatial, 0, rangeMin, rangeMax, s.range) != 0) return;
  // Each plane is its own guide and is smoothed in place.
  for (int c = 0; c < count; ++c) filter.proc(planes[c], planes[c], 0.0f);
}

int CDnPipeline::proc(GIMG<float>* const planes[3], float gainFloor, float strength, float lumaFactor,
                      float rampSpan, float localNoiseScale, float chromaMatchWeight, float sharpen,
                      float lumaSmoothing, float chromaSmoothing) {
  NonLocalStage s{};
  s.withChroma = true;
  s.chromaMatchWeight = chromaMatchWeight;
  s.halfRadius = s.fullRadius = 1;
  s.halfDeblurSigma = s.fullDeblurSigma = 0.0f;
  // The shrink factors rise when a Wiener pass follows. Strength 0.4 and lumaFactor 0.5 give 0.7
  // for the half level and 0.25 for the detail without it, and 0.8, 0.3 and a Wiener shrink of 0.2
  // with it.
  s.halfShrink = strength * (wienerPass ? 2.0f : 1.75f);
  s.detailShrink = strength * lumaFactor * (wienerPass ? 1.5f : 1.25f);
  s.wienerShrink = strength * lumaFactor;
  s.gainFloor = gainFloor;
  s.rampSpan = rampSpan;
  s.localNoiseScale = localNoiseScale;
  return runRoad(planes, strength, s, 0, sharpen, lumaSmoothing, chromaSmoothing);
}

// Runs non-local denoising, sharpening, luma smoothing and chroma smoothing in that order, each
// switched by its own amount. Only the plane check and the non-local stage can return an error.
int CDnPipeline::runRoad(GIMG<float>* const planes[3], float strength, const NonLocalStage& s,
                         int sharpenIterations, float sharpen, float lumaSmoothing, float chromaSmoothing) {
  const bool nonLocal = strength > kNonLocalAbove;
  if (int rc = checkPlanes(planes, nonLocal)) return rc;
  GIMG<float> y = regionView(*planes[0]), u = regionView(*planes[1]), v = regionView(*planes[2]);

  // Taken before anything writes to y: the Wiener pass needs the original luma, and the sharpening
  // then reuses the plane as scratch, which is why it exists even with the non-local stage off.
  Owned inputLuma = copyOf(y);
  if (nonLocal)
    if (int rc = runNonLocal(y, u, v, *inputLuma, s)) return rc;
  sharpenLuma(y, *inputLuma, sharpenIterations, sharpen);
  // A spatial override turns the smoothing on even when the amount is 0.
  if (lumaSmoothing > kSmoothAbove || lumaSpatialOverride > 0.0f) {
    GIMG<float>* one[1] = {&y};
    smooth(one, 1, lumaSampling(lumaSmoothing, profile.sigma0, lumaSpatialOverride, lumaRangeOverride), 0.0f,
           1.0f);
  }
  if (chromaSmoothing > kSmoothAbove || chromaSpatialOverride > 0.0f) {
    GIMG<float>* two[2] = {&u, &v};
    smooth(two, 2, chromaSampling(chromaSmoothing, profile.sigma0, chromaSpatialOverride, chromaRangeOverride),
           kChromaMin, kChromaMax);
  }
  return 0;
}

// CDnPipelineDTCWT: the match-spread road (procNL) and the road with dual-tree wavelet
// chroma (proc).
#include "families/denoise/dn_pipeline_dtcwt.h"

#include <algorithm>
#include <cmath>

#include "foundation/plane_stats.h"
#include "families/filters/bilateral_filter.h"

namespace {

constexpr float kNonLocalAbove = 0.009f;
constexpr float kOwnRangeSmoothAbove = 0.001f;
constexpr float kSharpenAbove = 0.01f;

// A float sum truncated toward zero, raised to 1 when not above 0, lowered to 3 from 3.
int radiusOf(float sum) {
  // Written as a negated test so that NaN also lands on the lower bound; both bounds come before
  // the cast because converting NaN or a float beyond the int range is undefined.
  if (!(sum >= 1.0f)) return 1;
  if (sum >= 3.0f) return 3;
  return static_cast<int>(sum);
}

// A float count truncated toward zero and kept in 3 .. 35 (NaN: 3).
int iterationsOf(float count) {
  if (!(count >= 3.0f)) return 3;
  if (count >= 35.0f) return 35;
  return static_cast<int>(count);
}

// Extra range of an amount above 0.5 in proc: (t + 4 t^3) x 0.01 with t = (a - 0.5) x 2.
float cubicGrowth(float amount) {
  // Growth starts from 0 at 0.5, so the range has no jump there: 0.75 gives t = 0.5 and 0.01,
  // while 1 gives t = 1 and 0.05.
  if (!(amount > 0.5f)) return 0.0f;
  const float t = (amount - 0.5f) * 2.0f;
  return (t + 4.0f * t * t * t) * 0.01f;
}

}  // namespace

CDnPipelineDTCWT::CDnPipelineDTCWT() : cbcrDenoiser(std::make_unique<vl::CDTDWT2dDnCbCr>()) {}
CDnPipelineDTCWT::~CDnPipelineDTCWT() = default;

// Hides the base method, which is not virtual: a call through a CDnPipeline reference would miss
// the sibling rows selected by the last argument.
int CDnPipelineDTCWT::setParams(const DnNoiseProfile& p, bool alt, bool wiener) {
  return setParamsWith(p, alt, wiener, true);
}

DnSpread CDnPipelineDTCWT::spreadFor(float spread) {
  if (!(spread > 0.0f)) spread = 0.0f;
  const float h = 0.5f * spread;
  // A spread of 1 gives h = 0.5, sums 1.5 and 2.5, and so radii 1 and 2 with sigmas 0.5 and 1.
  return {radiusOf((0.5f + h) + h), radiusOf((0.5f + spread) + spread), h, spread};
}

int CDnPipelineDTCWT::procNLIterations(float scale, float sharpen) {
  return iterationsOf(10.0f * scale * (sharpen + 0.2f));
}

int CDnPipelineDTCWT::procIterations(float sharpen) { return iterationsOf(10.0f * (sharpen + 0.2f)); }

float CDnPipelineDTCWT::chromaNoise(float keep, float factor, float strength, float sigma0) {
  // The flat 1 is a separate case, not the limit of the formula, which near keep 0.001 gives about
  // 0.82 of the product. With keep 0.0625, factor 14, strength 1 and sigma0 0.02 the root is 0.5
  // and the level 0.14; a keep of 1 or more gives 0.
  if (keep < 0.001f) return 1.0f;
  const double a = (1.0 - std::pow(static_cast<double>(keep), 0.25)) *
                   (static_cast<double>(factor) * strength * static_cast<double>(sigma0));
  return static_cast<float>(a > 0.0 ? a : 0.0);  // NaN counts as 0 too
}

float CDnPipelineDTCWT::chromaShape(float spread) {
  if (!(spread == spread)) spread = 0.0f;
  // The pieces do not join: just below 0.3 the shape is 0.5, at 0.3 it is 0.375, and at 0.75 it
  // falls from nearly 0.94 to 0.825.
  if (spread < 0.3f) return 0.5f;
  if (spread < 0.75f) return 1.25f * spread;
  return 1.1f * spread;
}

DnBilateralSampling CDnPipelineDTCWT::lumaOwnRangeSampling(float amount, bool nonLocal, float sigma0) {
  // After the non-local passes the cell is rounded and the range ignores sigma0; without them the
  // cell is truncated and the range follows the noise. An amount of 0.75 gives cell 14 and range
  // 0.0175, or cell 9 and 0.5625 x sigma0.
  if (nonLocal)
    return {static_cast<int>(static_cast<double>(8.0f * amount + 8.0f) + 0.5), 0.01f * amount + cubicGrowth(amount)};
  return {static_cast<int>(4.0f * amount + 6.0f), 0.75f * amount * sigma0};
}

DnBilateralSampling CDnPipelineDTCWT::chromaOwnRangeSampling(float amount, bool nonLocal, float sigma1) {
  if (nonLocal)
    return {static_cast<int>(static_cast<double>(10.0f * amount + 8.0f) + 0.5),
            0.01f * amount + cubicGrowth(amount)};
  return {static_cast<int>(4.0f * amount + 8.0f), 1.25f * amount * sigma1};
}

bool CDnPipelineDTCWT::waveletFits(int width, int height) {
  // Must round as paddedSide in the transform does, whose loadImage refuses an image under half
  // its padded side. With p = 128 a side of 64 passes, 63 does not, and every longer side passes.
  const int p = 1 << (kWaveletLevels + 1);
  auto fits = [p](int n) { return n >= (n % p == 0 ? n : p * (n / p + 1)) / 2; };
  return fits(width) && fits(height);
}

// Works over the plane's full width and height, so callers pass region views to stay within the
// region of interest.
void CDnPipelineDTCWT::smoothOwnRange(GIMG<float>& plane, DnBilateralSampling s) {
  float lo, hi;
  planeMinMax32f(plane, &lo, &hi);
  if (!(hi > lo)) return;  // a constant plane: nothing to smooth, and no range to grid
  // The floor keeps the span at no more than 240 range samples, however small the requested
  // sample: a span of 0.48 uses at least 0.002.
  const float range = std::max((hi - lo) / 240.0f, s.range);
  BilateralFilter filter;
  if (filter.setup(plane.width, plane.height, s.spatial, 0, lo, hi, range) != 0) return;
  filter.proc(&plane, &plane, 0.0f);
}

CDnPipeline::NonLocalStage CDnPipelineDTCWT::stageFor(bool withChroma, float gainFloor, float strength,
                                                      float matchSpread, float rampSpan, float localNoiseScale,
                                                      float chromaMatchWeight) const {
  const DnSpread spread = spreadFor(matchSpread);
  NonLocalStage s{};
  s.withChroma = withChroma;
  s.chromaMatchWeight = chromaMatchWeight;
  s.halfRadius = spread.halfRadius;
  s.fullRadius = spread.fullRadius;
  s.halfDeblurSigma = spread.halfDeblurSigma;
  s.fullDeblurSigma = spread.fullDeblurSigma;
  // Reads the flag that setParams kept; changing the public member alone alters these factors but
  // not the block geometry already built.
  s.halfShrink = strength * (wienerPass ? 2.0f : 1.75f);
  s.detailShrink = strength * (wienerPass ? 1.5f : 1.25f);
  s.wienerShrink = strength;
  s.gainFloor = gainFloor;
  s.rampSpan = rampSpan;
  s.localNoiseScale = localNoiseScale;
  return s;
}

int CDnPipelineDTCWT::procNL(GIMG<float>* const planes[3], float gainFloor, float strength, float matchSpread,
                             float rampSpan, float localNoiseScale, float chromaMatchWeight, float sharpen,
                             float sharpenIterationScale, float lumaSmoothing, float chromaSmoothing) {
  const NonLocalStage s = stageFor(true, gainFloor, strength, matchSpread, rampSpan, localNoiseScale, chromaMatchWeight);
  // The count is at least 3, so runRoad never sees the 0 that would make it choose by the sigma.
  return runRoad(planes, strength, s, procNLIterations(sharpenIterationScale, sharpen), sharpen, lumaSmoothing,
                 chromaSmoothing);
}

int CDnPipelineDTCWT::proc(GIMG<float>* const planes[3], float gainFloor, float strength, float matchSpread,
                           float rampSpan, float localNoiseScale, float sharpen, float lumaSmoothing,
                           float lumaGuideNoise, float chromaKeep1, float chromaKeep2, float chromaSmoothing) {
  // spreadFor and chromaShape handle NaN themselves, but denoiseC below receives this value
  // directly.
  if (!(matchSpread == matchSpread)) matchSpread = 0.0f;  // NaN: no spread
  const bool nonLocal = strength > kNonLocalAbove;
  // Both size checks precede the first write, which is what lets a refusal here leave the planes
  // unchanged.
  if (int rc = checkPlanes(planes, nonLocal)) return rc;
  if (nonLocal && !waveletFits(planes[0]->roiWidth, planes[0]->roiHeight)) return 4;
  GIMG<float> y = regionView(*planes[0]), u = regionView(*planes[1]), v = regionView(*planes[2]);

  // Copied before y is written, because both the Wiener pass and the chroma denoiser need the luma
  // as it came in.
  std::unique_ptr<GIMG<float>> inputLuma = copyOf(y);
  if (nonLocal) {
    const NonLocalStage s = stageFor(false, gainFloor, strength, matchSpread, rampSpan, localNoiseScale, 0.0f);
    if (int rc = runNonLocal(y, u, v, *inputLuma, s)) return rc;
  }
  // Runs before the chroma step, so the luma that guides it is already smoothed but not yet
  // sharpened.
  if (lumaSmoothing > kOwnRangeSmoothAbove)
    smoothOwnRange(y, lumaOwnRangeSampling(lumaSmoothing, nonLocal, profile.sigma0));
  if (nonLocal) {
    if (cbcrDenoiser->init(y.width, y.height, kWaveletLevels, true) != 0) throw 115;
    // For equal keeps of 0.001 or more the first chroma gets 14 / 8 = 1.75 times the level of the
    // second.
    const float a = chromaNoise(chromaKeep1, 14.0f, strength, profile.sigma0);
    const float b = chromaNoise(chromaKeep2, 8.0f, strength, profile.sigma0);
    if (cbcrDenoiser->denoiseC(*inputLuma, y, u, v, a, b, chromaShape(matchSpread), 0.05f * lumaGuideNoise + 0.00001f,
                               matchSpread) != 0)
      throw 116;
  }
  if (chromaSmoothing > kOwnRangeSmoothAbove) {
    // Both planes share this sampling, yet smoothOwnRange may raise the range sample differently
    // for each.
    const DnBilateralSampling s = chromaOwnRangeSampling(chromaSmoothing, nonLocal, profile.sigma1);
    smoothOwnRange(u, s);
    smoothOwnRange(v, s);
  }
  // The copy of the input luma serves as scratch from here on, so this must stay after denoiseC.
  if (sharpen > kSharpenAbove) sharpenLuma(y, *inputLuma, procIterations(sharpen), sharpen);
  return 0;
}

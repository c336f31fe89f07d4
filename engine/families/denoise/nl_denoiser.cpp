/*
 * Denoises one float plane in place with a denoiser chosen by the factor: at 1 it works on the
 * plane itself, above that on its polyphase components, whose average serves for noise
 * measurement, matching and pilot. setup must succeed before denoise, which relies on the
 * denoiser, factor and search size stored there. Component results gather in a second set and are
 * merged only after the last batch has succeeded.
 */
#include "families/denoise/nl_denoiser.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr float kMeasureBelow = 0.0001f;

bool fits(const GIMG<float>* plane, int factor, int searchSize) {
  return factor >= 1 && factor <= 4 && searchSize <= plane->roiWidth && searchSize <= plane->roiHeight;
}

std::unique_ptr<GIMG<float>> copyOf(const GIMG<float>& src) {
  auto c = std::make_unique<GIMG<float>>(src.roiWidth, src.roiHeight);
  for (int y = 0; y < src.roiHeight; ++y) std::memcpy(c->row(y), src.roiRow(y), sizeof(float) * src.roiWidth);
  return c;
}

}  // namespace

int denoiseComponents(CNLImDnCn& d, int matchCount, GIMG<float>* const* match, GIMG<float>* pilot, PolyphaseSet& src,
                      PolyphaseSet& dst) {
  const int n = src.componentCount();
  // The last batch takes what remains: 16 components in batches of 12 run as 12 and 4. A refusal
  // leaves dst incomplete, so callers must not merge it.
  for (int first = 0; first < n; first += CNLImDnCn::kMaxPlanes) {
    const int count = std::min(CNLImDnCn::kMaxPlanes, n - first);
    if (int rc = d.denoise(matchCount, match, pilot, nullptr, count, src.components + first, dst.components + first))
      return rc;
  }
  return 0;
}

int CNLDenoiser::estimatePlaneNoise(const GIMG<float>* plane, NoiseEstimate* est) {
  NoiseEstbyMedf e;
  e.estimate(plane, est);
  return 1;
}

int CNLDenoiser::setup(int f, int search, bool isFast) {
  if (f < 1 || f > 4) return 4;
  // Both are dropped first, so only the one for the new factor is held afterwards. If construction
  // throws, denoise finds no denoiser and returns 4.
  lumaDenoiser.reset();
  chromaDenoiser.reset();
  if (f == 1) {
    lumaDenoiser = std::make_unique<CNLImDenoise>(isFast ? 3 : 4, 2, 10, search);
    lumaDenoiser->stepX = lumaDenoiser->stepY = isFast ? 5 : 4;
  } else {
    // The window shrinks with the components, but only down to a floor: 32 at factor 4 gives 8,
    // raised to 11, or to 12 when fast.
    chromaDenoiser = std::make_unique<CNLImDnCn>(isFast ? 8 : 12, 1, 8, componentSearch(search, f, isFast));
    chromaDenoiser->stepX = chromaDenoiser->stepY = isFast ? 4 : 3;
  }
  factor = f;
  searchSize = search;
  fast = isFast;
  return 0;
}

int CNLDenoiser::estimateNoise(GIMG<float>* plane, NoiseEstimate* est) {
  if (!fits(plane, factor, searchSize)) return 0;
  if (factor == 1) return estimatePlaneNoise(plane, est);
  PolyphaseSet a(1, &plane, factor, factor);
  GIMG<float> c(a.componentWidth(), a.componentHeight());
  GIMG<float>* cs[1] = {&c};
  a.average(1, cs);
  return estimatePlaneNoise(&c, est);
}

int CNLDenoiser::denoise(GIMG<float>* plane, NoiseEstimate* est, float shrinkArg, float rampArg, float localArg) {
  // Tested before anything is stored or measured, so a refusal here leaves the settings and est as
  // they were.
  if (!fits(plane, factor, searchSize) || (factor == 1 ? !lumaDenoiser : !chromaDenoiser)) return 4;
  shrink = shrinkArg;
  ramp = rampArg;
  localNoise = localArg;
  if (factor == 1) {
    if (est->sigma < kMeasureBelow) estimatePlaneNoise(plane, est);
    CNLImDenoise& d = *lumaDenoiser;
    d.shrinkFactor[0] = shrink;
    d.rampEnd = ramp;
    d.noiseLevel[0] = est->sigma;
    d.matchFactor = 2.5f;
    // The result is written over the plane, so matching and filtering read from a copy.
    auto t = copyOf(*plane);
    GIMG<float>* src[1] = {t.get()};
    GIMG<float>* dst[1] = {plane};
    return d.denoise(t.get(), 1, src, dst);
  }
  PolyphaseSet a(1, &plane, factor, factor);
  PolyphaseSet b(1, plane->roiWidth, plane->roiHeight, factor, factor);
  GIMG<float> c(a.componentWidth(), a.componentHeight());
  GIMG<float>* cs[1] = {&c};
  a.average(1, cs);
  if (est->sigma < kMeasureBelow) estimatePlaneNoise(&c, est);
  CNLImDnCn& d = *chromaDenoiser;
  d.setParams(2, 0.11f, shrink, ramp, est->sigma, 1.5f, 0.03f, localNoise, 0.0f);
  if (int rc = denoiseComponents(d, 1, cs, &c, a, b)) return rc;
  b.merge(1, &plane);
  return 0;
}

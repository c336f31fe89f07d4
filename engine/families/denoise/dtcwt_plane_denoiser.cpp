/*
 * Denoises a single plane by gains computed from the squared magnitude of each complex
 * coefficient. Both entry points share one path: load and transform, replace each subband's
 * energies by gains, scale, then invert and store. They differ only in the gain curve, and the
 * same noise level applies to every subband.
 */
#include "families/denoise/dtcwt_denoisers.h"
#include "families/denoise/dtcwt_gain_frame.h"

namespace vl {

using namespace dtcwtframe;

namespace {

// gain := E = re^2 + im^2 of subband (level, d).
void squaredMagnitude(CDTDWT2d& t, int level, int d, GIMG<float>& e) {
  const GIMG<float>* re = t.getBand(level, d, true);
  const GIMG<float>* im = t.getBand(level, d, false);
  for (int y = 0; y < e.height; ++y) {
    const float* a = re->roiRow(y);
    const float* b = im->roiRow(y);
    float* __restrict o = e.row(y);
    for (int x = 0; x < e.width; ++x) o[x] = a[x] * a[x] + b[x] * b[x];
  }
}

}  // namespace

int CDTDWT2dDenoise::init(int w, int h, int lv) {
  if (lv > 6) return 4;
  if (w == width && h == height && lv == levels && transform) return 0;
  width = height = levels = 0;
  transform.reset();
  transform = std::make_unique<CDTDWT2d>(prim::Size{w, h}, lv);
  width = w;
  height = h;
  levels = lv;
  return 0;
}

int CDTDWT2dDenoise::Smooth(GIMG<float>& img, float noiseLevel) {
  if (!transform || !sizesAre({&img}, width, height)) return 4;
  if (!loadAll({{transform.get(), &img}})) return 4;
  const float n2 = noiseLevel * noiseLevel;
  forEachSubband(levels, [&](int level, int d) {
    GIMG<float> e = workImage(*transform, level);
    squaredMagnitude(*transform, level, d, e);
    // With noise 2, n2 = 4: energy 16 gives 12 / 16 = 0.75, and energy 4 or less gives 0. The
    // small constant avoids 0 / 0 for empty coefficients.
    apply(e, [n2](float v) { return std::max(v - n2, 0.0f) / (v + 1e-14f); });
    scaleSubband(*transform, level, d, e);
  });
  return storeAll({{transform.get(), &img}}) ? 0 : 4;
}

int CDTDWT2dDenoise::denoise(GIMG<float>& img, float noiseLevel, float passLevel) {
  if (!transform || !sizesAre({&img}, width, height)) return 4;
  if (!loadAll({{transform.get(), &img}})) return 4;
  const float n2 = noiseLevel * noiseLevel;
  const float c = noiseLevel > passLevel ? noiseLevel + 1e-7f : passLevel;
  // With noise 1 and pass level 3 this is about 8, so energy 5 gets gain (5 - 1) / 8 = 0.5.
  const float denominator = c * c + 1e-10f - n2;
  // The difference can vanish in rounding: at noise 100 with a lower pass level, the added 1e-7 is
  // lost and c equals the noise. The negated test also sends a NaN here instead of into the
  // division.
  const bool hard = !(denominator > 0.0f);
  const float k = hard ? 0.0f : 1.0f / denominator;
  forEachSubband(levels, [&](int level, int d) {
    GIMG<float> e = workImage(*transform, level);
    squaredMagnitude(*transform, level, d, e);
    if (hard)
      apply(e, [n2](float v) { return v > n2 ? 1.0f : 0.0f; });
    else
      apply(e, [n2, k](float v) { return std::min(std::max((v - n2) * k, 0.0f), 1.0f); });
    scaleSubband(*transform, level, d, e);
  });
  return storeAll({{transform.get(), &img}}) ? 0 : 4;
}

}  // namespace vl

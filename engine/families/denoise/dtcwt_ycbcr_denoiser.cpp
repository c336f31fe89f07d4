/*
 * Reduces noise in a Y, Cb and Cr plane set: each plane goes through its own CDTDWT2d, subbands
 * are scaled by gains computed from their magnitudes, and the planes are written back in place.
 * The chroma gains also draw on the luma magnitude, so colour detail is kept where luma has
 * structure. init must have succeeded for the planes' size first, otherwise denoise returns 4.
 */
#include "families/filters/plane_range_filter.h"
#include "families/denoise/dtcwt_denoisers.h"
#include "families/denoise/dtcwt_gain_frame.h"

namespace vl {

using namespace dtcwtframe;

int CDTDWT2dDnYCbCr::init(int w, int h, int lv) {
  // denoise holds its per-level noise scales in arrays of six. A refusal here leaves the
  // transforms already held untouched.
  if (lv > 6) return 4;
  if (w == width && h == height && lv == levels && luma) return 0;
  width = height = levels = 0;
  luma.reset();
  cbT.reset();
  crT.reset();
  luma = std::make_unique<CDTDWT2d>(prim::Size{w, h}, lv);
  cbT = std::make_unique<CDTDWT2d>(prim::Size{w, h}, lv);
  crT = std::make_unique<CDTDWT2d>(prim::Size{w, h}, lv);
  width = w;
  height = h;
  levels = lv;
  return 0;
}

int CDTDWT2dDnYCbCr::denoise(GIMG<float>& y, GIMG<float>& cb, GIMG<float>& cr, int rangeRadius, float lumaNoise,
                             float lumaShape, float chromaGuideNoise, float cbNoise, float crNoise,
                             float chromaShape) {
  if (!luma || !sizesAre({&y, &cb, &cr}, width, height)) return 4;
  if (!loadAll({{luma.get(), &y}, {cbT.get(), &cb}, {crT.get(), &cr}})) return 4;
  float sY[6], sG[6], sCb[6], sCr[6];
  noiseScales(lumaNoise, lumaShape, sY);
  noiseScales(chromaGuideNoise, lumaShape, sG);
  noiseScales(cbNoise, chromaShape, sCb);
  noiseScales(crNoise, chromaShape, sCr);
  forEachSubband(levels, [&](int level, int d) {
    GIMG<float> w1 = workImage(*luma, level), w2 = workImage(*luma, level);
    luma->magnitude(level, d, false, &w1);
    const float lw = lumaLevelWeight[level], cw = chromaLevelWeight[level];
    // Luma gain.
    const float s = sY[level], k = lw / (lumaThreshold * s + 1e-15f);
    for (int r = 0; r < w1.height; ++r) {
      const float* __restrict a = w1.row(r);
      float* __restrict b = w2.row(r);
      // The ramp is zero at magnitude s and reaches lw at s x (1 + lumaThreshold): with s 0.01,
      // threshold 2 and lw 1, a magnitude of 0.02 gives 0.5. The 1e-15 keeps k finite when s is
      // zero.
      for (int x = 0; x < w1.width; ++x) b[x] = (a[x] - s) * k;
    }
    clampGain(w2, lumaFloor, lw);
    scaleSubband(*luma, level, d, w2);
    // Luma-side chroma gain, unclamped.
    const float sg = sG[level], kg = cw / (chromaThreshold * sg + 1e-15f);
    // Overwrites the magnitudes in w1, so the luma gain must already be computed. Both chroma
    // passes below read this result and must not change it.
    apply(w1, [sg, kg](float v) { return (v - sg) * kg; });
    for (CDTDWT2d* c : {cbT.get(), crT.get()}) {
      const float sc = (c == cbT.get() ? sCb : sCr)[level], kc = cw / (chromaThreshold * sc + 1e-15f);
      c->magnitude(level, d, false, &w2);
      apply(w2, [sc, kc](float v) { return (v - sc) * kc; });
      maxWith(w2, w1);
      clampGain(w2, chromaFloor, cw);
      scaleSubband(*c, level, d, w2);
    }
  });
  GIMG<float>* chroma[3] = {nullptr, &cb, &cr};
  const bool ok = storeAll({{luma.get(), &y}, {cbT.get(), &cb}, {crT.get(), &cr}}, [&](size_t i) {
    // Index 0 is luma, whose chroma entry is null, so i > 0 also guards the dereference.
    if (i > 0 && rangeRadius > 0) planeRangeFilter32f(*chroma[i], rangeRadius);
  });
  return ok ? 0 : 4;
}

}  // namespace vl

/*
 * Scales chroma wavelet coefficients by gains drawn from luma and chroma magnitudes. After init, a
 * denoiseC call transforms all its planes, forms a gain for each coefficient subband by subband,
 * and transforms only the two chroma planes back; luma is never stored. Coefficients live in the
 * shared transforms during a call, so one object cannot run two calls at the same time.
 */
#include "families/denoise/dtcwt_denoisers.h"
#include "families/denoise/dtcwt_gain_frame.h"

namespace vl {

using namespace dtcwtframe;

int CDTDWT2dDnCbCr::init(int w, int h, int lv, bool luma) {
  if (lv > 6) return 4;
  if (w == width && h == height && lv == levels && transforms[0]) return 0;
  withLuma = luma;
  // Zeroed before rebuilding: if a constructor throws, sizesAre rejects the zero size and denoiseC
  // returns 4 instead of using a partial set.
  width = height = levels = 0;
  for (auto& t : transforms) t.reset();
  if (withLuma) transforms[0] = std::make_unique<CDTDWT2d>(prim::Size{w, h}, lv);
  for (int i = 1; i < 4; ++i) transforms[i] = std::make_unique<CDTDWT2d>(prim::Size{w, h}, lv);
  width = w;
  height = h;
  levels = lv;
  return 0;
}

int CDTDWT2dDnCbCr::denoiseC(GIMG<float>& noisyLuma, GIMG<float>& denoisedLuma, GIMG<float>& cb, GIMG<float>& cr,
                             float cbNoise, float crNoise, float chromaShape, float lumaNoise, float lumaShape) {
  if (!withLuma || !transforms[0] || !sizesAre({&noisyLuma, &denoisedLuma, &cb, &cr}, width, height)) return 4;
  CDTDWT2d &noisyT = *transforms[0], &lumaT = *transforms[1], &cbT = *transforms[2], &crT = *transforms[3];
  if (!loadAll({{&noisyT, &noisyLuma}, {&lumaT, &denoisedLuma}, {&cbT, &cb}, {&crT, &cr}})) return 4;
  float sY[6], sCb[6], sCr[6];
  noiseScales(lumaNoise, lumaShape, sY);
  noiseScales(cbNoise, chromaShape, sCb);
  noiseScales(crNoise, chromaShape, sCr);
  forEachSubband(levels, [&](int level, int d) {
    // Created inside the body because the six orientations run side by side and must not share
    // work memory.
    GIMG<float> noisy = workImage(cbT, level), transfer = workImage(cbT, level);
    noisyT.magnitude(level, d, false, &noisy);
    lumaT.magnitude(level, d, false, &transfer);
    // transfer = (|denoised| - sY) / (|noisy| + 1e-15)
    const float s = sY[level];
    for (int y = 0; y < transfer.height; ++y) {
      float* __restrict t = transfer.row(y);
      const float* __restrict n = noisy.row(y);
      for (int x = 0; x < transfer.width; ++x) t[x] = (t[x] - s) / (n[x] + 1e-15f);
    }
    const float cap = levelCap[level];
    // Level 0 ignores the chroma's own magnitude. Its default cap of 1.3 lets coefficients grow as
    // well as shrink.
    if (level == 0) {
      clampGain(transfer, 0.0f, cap);
      scaleSubband(cbT, level, d, transfer);
      scaleSubband(crT, level, d, transfer);
      return;
    }
    // The noisy magnitudes are finished with once transfer is formed, so their memory is reused.
    GIMG<float>& own = noisy;
    for (CDTDWT2d* c : {&cbT, &crT}) {
      // The own gain is 0 at magnitude sc and 1 at (1 + chromaThreshold) x sc: with sc = 2 and
      // threshold 2.5, magnitude 7 gives (7 - 2) / 5 = 1. The small constant keeps k finite for
      // zero noise.
      const float sc = (c == &cbT ? sCb : sCr)[level], k = 1.0f / (chromaThreshold * sc + 1e-15f);
      c->magnitude(level, d, false, &own);
      apply(own, [sc, k](float v) { return (v - sc) * k; });
      maxWith(own, transfer);
      clampGain(own, 0.0f, cap);
      scaleSubband(*c, level, d, own);
    }
  });
  return storeAll({{&cbT, &cb}, {&crT, &cr}}) ? 0 : 4;
}

int CDTDWT2dDnCbCr::denoiseC(GIMG<float>& luma, GIMG<float>& cb, GIMG<float>& cr, float cbNoise, float crNoise,
                             float chromaShape, float lumaNoise, float lumaShape) {
  if (!transforms[1] || !sizesAre({&luma, &cb, &cr}, width, height)) return 4;
  CDTDWT2d &lumaT = *transforms[1], &cbT = *transforms[2], &crT = *transforms[3];
  if (!loadAll({{&lumaT, &luma}, {&cbT, &cb}, {&crT, &cr}})) return 4;
  float sY[6], sCb[6], sCr[6];
  noiseScales(lumaNoise, lumaShape, sY);
  noiseScales(cbNoise, chromaShape, sCb);
  noiseScales(crNoise, chromaShape, sCr);
  forEachSubband(levels, [&](int level, int d) {
    GIMG<float> lumaGain = workImage(cbT, level), own = workImage(cbT, level);
    lumaT.magnitude(level, d, false, &lumaGain);
    const float s = sY[level], kY = 1.0f / (lumaThreshold * s + 1e-15f), cap = levelCap[level];
    const bool withLumaGain = useLumaGain[level], withOwn = useOwnGain[level];
    // Left as a raw magnitude when only the own gain applies, since it is then not read again.
    if (withLumaGain || !withOwn) apply(lumaGain, [s, kY](float v) { return (v - s) * kY; });
    if (withLumaGain && !withOwn) {
      clampGain(lumaGain, 0.0f, cap);
      scaleSubband(cbT, level, d, lumaGain);
      scaleSubband(crT, level, d, lumaGain);
      return;
    }
    for (CDTDWT2d* c : {&cbT, &crT}) {
      const float sc = (c == &cbT ? sCb : sCr)[level], k = 1.0f / (chromaThreshold * sc + 1e-15f);
      c->magnitude(level, d, false, &own);
      apply(own, [sc, k](float v) { return (v - sc) * k; });
      // Equal flags let the larger gain win, even when both are false. By default that is level 1
      // alone; level 0 uses luma only and higher levels the own gain only.
      if (withLumaGain == withOwn) maxWith(own, lumaGain);
      clampGain(own, 0.0f, cap);
      scaleSubband(*c, level, d, own);
    }
  });
  return storeAll({{&cbT, &cb}, {&crT, &cr}}) ? 0 : 4;
}

}  // namespace vl

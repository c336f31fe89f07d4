// Denoisers in the dual-tree complex wavelet domain. Each owns one transform per plane,
// is set up by init for one size and level count (kept while they repeat; more than six
// levels are refused with 4, since the noise profile has six levels), and denoises float
// planes in place by multiplying the real and imaginary subbands of every level and
// orientation by a per-coefficient gain; lowpass bands are never changed. A run returns
// 4 with every plane unchanged when a size differs from init's, no init succeeded, a
// plane is under half the padded size, or a transform step fails; else 0.
//
// Noise scales: for a noise level p and shape q, s = (p / G[L]) x P_q[L] with
// G = CDTDWT2d::levelMagnitudeGain and P_q = CDTDWT2d::levelNoiseProfile(q).
#pragma once
#include <memory>

#include "foundation/img.h"
#include "families/denoise/dtcwt.h"

namespace vl {

// Two chroma planes steered by the luma: per coefficient the larger of a luma-side gain
// and the plane's own gain, capped per level.
class CDTDWT2dDnCbCr {
 public:
  // 0; 4 for levels above 6 (nothing changed); the transform's 5 for levels below 1.
  int init(int width, int height, int levels, bool withLuma);
  // Four-image form (needs withLuma): the luma-side gain is how much of each luma
  // coefficient the luma's own denoiser kept.
  int denoiseC(GIMG<float>& noisyLuma, GIMG<float>& denoisedLuma, GIMG<float>& cb, GIMG<float>& cr, float cbNoise,
               float crNoise, float chromaShape, float lumaNoise, float lumaShape);
  // Three-image form: the luma-side gain is the luma's magnitude against its noise.
  int denoiseC(GIMG<float>& luma, GIMG<float>& cb, GIMG<float>& cr, float cbNoise, float crNoise, float chromaShape,
               float lumaNoise, float lumaShape);

  bool withLuma = true;
  int width = 0, height = 0, levels = 0;
  std::unique_ptr<CDTDWT2d> transforms[4];  // noisy luma, (denoised) luma, cb, cr
  float chromaThreshold = 2.5f;
  float lumaThreshold = 2.5f;
  float levelCap[8] = {1.3f, 1.1f, 1.05f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  bool useLumaGain[8] = {true, true, false, false, false, false, false, false};
  bool useOwnGain[8] = {false, true, true, true, true, true, true, true};
};

// One plane steered by a guide plane.
class CDTDWT2dDnCR {
 public:
  int init(int width, int height, int levels);
  int denoise(GIMG<float>& target, GIMG<float>& guide, float guideNoise, float targetNoise, float noiseShape);

  int width = 0, height = 0, levels = 0;
  std::unique_ptr<CDTDWT2d> target, guide;
  float threshold = 2.5f;
  float levelCap[8] = {1, 1, 1, 1, 1, 1, 1, 1};
};

// A YCbCr image: luma by its own gain, chroma by the larger of a luma-side and an own
// gain, then (rangeRadius > 0) the chroma planes snapped to their local extremes.
class CDTDWT2dDnYCbCr {
 public:
  int init(int width, int height, int levels);
  int denoise(GIMG<float>& y, GIMG<float>& cb, GIMG<float>& cr, int rangeRadius, float lumaNoise, float lumaShape,
              float chromaGuideNoise, float cbNoise, float crNoise, float chromaShape);

  int width = 0, height = 0, levels = 0;
  std::unique_ptr<CDTDWT2d> luma, cbT, crT;
  float lumaThreshold = 2.5f;
  float chromaThreshold = 2.5f;
  float lumaFloor = 0.1f;
  float chromaFloor = 0.01f;
  float lumaLevelWeight[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  float chromaLevelWeight[8] = {2.0f, 1.1f, 1.05f, 1, 1, 1, 1, 1};
};

// One plane with a gain on the squared coefficient magnitude E.
class CDTDWT2dDenoise {
 public:
  int init(int width, int height, int levels);
  // gain = max(0, E - noise^2) / (E + 1e-14).
  int Smooth(GIMG<float>& img, float noiseLevel);
  // gain rises linearly in E from 0 at noise^2 to 1 at c^2 (c = noise + 1e-7 when noise
  // is above passLevel, else passLevel); a hard threshold at noise^2 when c^2 - noise^2
  // is not positive in single precision.
  int denoise(GIMG<float>& img, float noiseLevel, float passLevel);

  int width = 0, height = 0, levels = 0;
  std::unique_ptr<CDTDWT2d> transform;
};

}  // namespace vl

// CDnPipelineDTCWT: the denoise pipeline's sibling with dual-tree wavelet chroma, for the
// same three planes (luma, two chroma; floats nominally 0 .. 1, in place).
//   procNL: the road of CDnPipeline::proc, with a match spread that sets the exclusion
//           radius and the deblur sigma of every non-local pass, the full-resolution
//           luma passes without a separate luma factor and the deblurring iterations
//           from a scale.
//   proc:   non-local luma only (half resolution, detail, optional Wiener pass), a
//           bilateral pass over the luma's own value range, the chroma denoised by the
//           dual-tree chroma denoiser guided by the luma before and after its denoising,
//           a bilateral pass over each chroma plane's own range, and sharpening last.
// The dual-tree transforms persist between proc runs on images of one size.
#pragma once
#include "families/denoise/dn_pipeline.h"
#include "families/denoise/dtcwt_denoisers.h"

// Exclusion radii and deblur sigmas of the non-local passes for a match spread.
struct DnSpread {
  int halfRadius, fullRadius;
  float halfDeblurSigma, fullDeblurSigma;
};

class CDnPipelineDTCWT : public CDnPipeline {
 public:
  static constexpr int kWaveletLevels = 6;
  std::unique_ptr<vl::CDTDWT2dDnCbCr> cbcrDenoiser;

  CDnPipelineDTCWT();
  ~CDnPipelineDTCWT();

  // CDnPipeline::setParams with this pipeline's rows for the Wiener pass with the
  // alternative table (search windows 32 and 48). Returns 0.
  int setParams(const DnNoiseProfile& profile, bool altTable, bool wienerPass);

  // Results as CDnPipeline::proc (0; 4 or 2 with nothing changed).
  int procNL(GIMG<float>* const planes[3], float gainFloor, float strength, float matchSpread, float rampSpan,
             float localNoiseScale, float chromaMatchWeight, float sharpen, float sharpenIterationScale,
             float lumaSmoothing, float chromaSmoothing);
  // 0 when done; 4 with nothing changed as for procNL, and also when the wavelet pass
  // would run (strength above 0.009) on planes too small for its six levels. Throws the
  // int 115 when the chroma denoiser cannot be set up and 116 when its run fails (the
  // luma already processed, the chroma untouched).
  int proc(GIMG<float>* const planes[3], float gainFloor, float strength, float matchSpread, float rampSpan,
           float localNoiseScale, float sharpen, float lumaSmoothing, float lumaGuideNoise, float chromaKeep1,
           float chromaKeep2, float chromaSmoothing);

  // Radii (truncated sums (0.5 + h) + h with h = spread / 2 at half resolution, and
  // (0.5 + spread) + spread at full resolution, kept in 1 .. 3) and sigmas (spread / 2,
  // spread). A NaN or negative spread counts as 0.
  static DnSpread spreadFor(float matchSpread);
  // Deblurring iterations: procNL 10 x scale x (sharpen + 0.2), proc 10 x (sharpen +
  // 0.2), truncated and kept in 3 .. 35.
  static int procNLIterations(float sharpenIterationScale, float sharpen);
  static int procIterations(float sharpen);
  // Noise level of a chroma plane in the wavelet pass: 1 when keep is below 0.001, else
  // max(0, (1 - keep^(1/4)) x factor x strength x sigma0).
  static float chromaNoise(float keep, float factor, float strength, float sigma0);
  // Chroma shape of the wavelet pass: 0.5 below spread 0.3, 1.25 x spread below 0.75,
  // else 1.1 x spread.
  static float chromaShape(float matchSpread);
  // Sampling of proc's bilateral passes before the plane's own range is applied (the
  // range sample is then at least (max - min) / 240).
  static DnBilateralSampling lumaOwnRangeSampling(float amount, bool nonLocal, float sigma0);
  static DnBilateralSampling chromaOwnRangeSampling(float amount, bool nonLocal, float sigma1);

 private:
  NonLocalStage stageFor(bool withChroma, float gainFloor, float strength, float matchSpread, float rampSpan,
                         float localNoiseScale, float chromaMatchWeight) const;
  // The plane smoothed in place over its own value range; a constant plane is left.
  static void smoothOwnRange(GIMG<float>& plane, DnBilateralSampling s);
  // Whether the wavelet pass takes planes of this size.
  static bool waveletFits(int width, int height);
};

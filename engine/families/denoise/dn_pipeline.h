// CDnPipeline: the complete noise-reduction road for one image held as a luma and two
// chroma float planes of one size (nominally 0 .. 1, noise thresholds in steps of
// 1/255), worked in place:
//   1. the half-resolution luma and both chroma planes (cubic halves) are denoised
//      together by the non-local transform-domain denoiser, matched on the half luma
//      and the mean chroma; the chroma planes come back by cubic doubling;
//   2. the luma's fine detail (level 0 minus the doubled level 1 of a one-step Gaussian
//      pyramid) is denoised at full resolution, matched on the whole luma;
//   3. optionally a Wiener pass filters the input luma again, estimated from step 2;
//   4. optional Lucy-Richardson sharpening and bilateral-grid smoothing of luma and
//      chroma.
// The block geometry of the non-local denoiser follows the measured noise of the luma.
//
// Use: construct; getNoiseProfile on the luma; setParams (builds the denoiser, its FFT
// plans and tables, once); proc any number of times. One proc at a time per object.
#pragma once
#include <memory>

#include "foundation/img.h"
#include "families/denoise/nl_im_dn_cn.h"
#include "families/denoise/noise_estimate.h"

// Noise of pyramid levels 0 (the luma) and 1 (its half-resolution level). The means are
// both the mean of level 1; the sigmas are the estimates x 1.5.
struct DnNoiseProfile {
  float mean0 = 0.0f;
  float sigma0 = 0.0f;
  float ratioLevel0 = 0.0f;
  float mean1 = 0.0f;
  float sigma1 = 0.0f;
  float ratioLevel1 = 0.0f;
};

// Block geometry of the non-local denoiser.
struct DnBlockGeometry {
  int maxGroup;
  int blockSize;
  int blockStep;
  int searchSize;
};

// Spatial sample (grid cell side in pixels) and range sample of a bilateral pass.
struct DnBilateralSampling {
  int spatial;
  float range;
};

// An external view of the plane's region of interest (a plane of the region's size).
GIMG<float> regionView(GIMG<float>& plane);

class CDnPipeline {
 public:
  DnNoiseProfile profile;
  std::unique_ptr<CNLImDnCn> nlDenoiser;  // built by setParams
  int blockSize = 0;
  int blockStep = 4;
  int searchSize = 0;  // also the smallest luma width and height proc accepts
  int maxGroup = 0;
  bool wienerPass = true;
  bool altTable = false;
  // Settings of the bilateral passes: a spatial override above 0 forces the pass and
  // replaces its spatial sample (truncated) and its range sample (the range override).
  float lumaSpatialOverride = -1.0f;
  float lumaRangeOverride = -1.0f;
  float chromaSpatialOverride = -1.0f;
  float chromaRangeOverride = -1.0f;

  CDnPipeline();
  ~CDnPipeline();
  CDnPipeline(const CDnPipeline&) = delete;
  CDnPipeline& operator=(const CDnPipeline&) = delete;

  // The median-filter noise estimate of the plane (read only). Returns 1.
  static int estimatePlaneNoise(const GIMG<float>* plane, NoiseEstimate* est);
  // The profile of the luma (its region of interest, read only). Returns 1; 0 with
  // nothing written for a missing or empty luma.
  static int getNoiseProfile(const GIMG<float>* luma, DnNoiseProfile* out);

  // Keeps the profile and flags and rebuilds the denoiser for the geometry the profile's
  // noise selects. Returns 0. A failure of the denoiser's construction leaves no
  // denoiser (proc then refuses) and its int reaches the caller.
  int setParams(const DnNoiseProfile& profile, bool altTable, bool wienerPass);

  // planes: luma, first chroma, second chroma, processed in place over their regions of
  // interest. Returns 0 when done; 4 with nothing changed when no denoiser is set up, a
  // plane is missing, the luma is narrower or lower than searchSize, or (when the
  // non-local stage runs, strength above 0.009) its half-resolution level is; 2 with
  // nothing changed when the chroma planes differ in size from the luma.
  int proc(GIMG<float>* const planes[3], float gainFloor, float strength, float lumaFactor, float rampSpan,
           float localNoiseScale, float chromaMatchWeight, float sharpen, float lumaSmoothing,
           float chromaSmoothing);

  // The noise the geometry table is read with: sigma0, scaled by 0.5 / mean0 unless
  // mean0 is above 0.5 (a mean of 0 gives infinity, a NaN mean NaN).
  static float normalisedNoise(const DnNoiseProfile& profile);
  // The geometry row for normalised noise x (x < 30/255, 40/255 or 45/255 by row; NaN
  // takes the last row). dualTreeRows: the sibling pipeline's rows for both flags set.
  static DnBlockGeometry blockGeometry(float x, bool wienerPass, bool altTable, bool dualTreeRows = false);
  // Sampling of the luma and chroma bilateral passes for an amount, with the overrides.
  static DnBilateralSampling lumaSampling(float amount, float sigma0, float spatialOverride, float rangeOverride);
  static DnBilateralSampling chromaSampling(float amount, float sigma0, float spatialOverride, float rangeOverride);

 protected:
  // What differs between the non-local stages of the pipelines.
  struct NonLocalStage {
    bool withChroma;          // the half-resolution pass also denoises the chroma
    float chromaMatchWeight;  // weight of the mean half chroma as a matching plane
    int halfRadius, fullRadius;
    float halfDeblurSigma, fullDeblurSigma;
    float halfShrink, detailShrink, wienerShrink;
    float gainFloor, rampSpan, localNoiseScale;
  };

  int setParamsWith(const DnNoiseProfile& profile, bool altTable, bool wienerPass, bool dualTreeRows);
  // 0 when the planes fit a run, else the refusal.
  int checkPlanes(GIMG<float>* const planes[3], bool nonLocal) const;
  // Steps 1 to 3 above on the views; inputLuma holds the luma as it came in. 0, or the
  // refusal of a pass (planes written so far stay written).
  int runNonLocal(GIMG<float>& y, GIMG<float>& u, GIMG<float>& v, GIMG<float>& inputLuma, const NonLocalStage& s);
  // The road of proc with the non-local stage s (run when strength is above 0.009) and
  // sharpenIterations deblurring iterations (0: chosen by the sigma).
  int runRoad(GIMG<float>* const planes[3], float strength, const NonLocalStage& s, int sharpenIterations,
              float sharpen, float lumaSmoothing, float chromaSmoothing);
  // A new plane holding a copy of the plane's region.
  static std::unique_ptr<GIMG<float>> copyOf(const GIMG<float>& plane);
  // Lucy-Richardson sharpening of y (through scratch) when sharpen is above 0.01.
  static void sharpenLuma(GIMG<float>& y, GIMG<float>& scratch, int iterations, float sharpen);
  // One bilateral-grid pass over the planes (in place) with one set-up; a set-up the
  // filter refuses leaves them unchanged.
  static void smooth(GIMG<float>* const* planes, int count, DnBilateralSampling s, float rangeMin, float rangeMax);
};

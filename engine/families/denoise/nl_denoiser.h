// The non-local denoise drivers.
//
// CNLDenoiser denoises one float plane, CNLDenoiserPyr three (R, G, B), either at full
// resolution (factor 1) or on their N x N polyphase components (factor N = 2 .. 4),
// filtered together as the planes of one multi-plane run with the search window divided
// by N and merged back into their pixel positions. A noise sigma below 1e-4 is measured
// (NoiseEstbyMedf) at the working scale, written back into the record and used.
// Component sets of more than twelve planes are filtered in batches of twelve with the
// same match planes and pilot, which gives the same groups and gains as one run.
#pragma once
#include <memory>

#include "foundation/img.h"
#include "families/denoise/nl_im_denoise.h"
#include "families/denoise/nl_im_dn_cn.h"
#include "families/denoise/noise_estimate.h"
#include "families/denoise/polyphase_set.h"

class CNLDenoiser {
 public:
  std::unique_ptr<CNLImDenoise> lumaDenoiser;
  std::unique_ptr<CNLImDnCn> chromaDenoiser;
  float shrink = 1.2f, localNoise = 1.5f, ramp = 3.0f;
  int factor = 2, searchSize = 32;
  bool fast = false;

  // Makes the denoiser for the factor: 0, or 4 for a factor outside 1 .. 4 (nothing
  // changed).
  int setup(int factor, int searchSize, bool fast);
  // The plane's noise at the working scale: 1, or 0 (nothing written) when the factor or
  // the plane's size does not fit.
  int estimateNoise(GIMG<float>* plane, NoiseEstimate* est);
  // Denoises the plane in place: 0; 4 with the plane untouched when no denoiser is set
  // up or the plane is smaller than the search window; the denoiser's refusal likewise.
  int denoise(GIMG<float>* plane, NoiseEstimate* est, float shrink, float ramp, float localNoise);
  static int estimatePlaneNoise(const GIMG<float>* plane, NoiseEstimate* est);
};

class CNLDenoiserPyr {
 public:
  std::unique_ptr<CNLImDnCn> denoiser;
  float shrink = 1.2f, localNoise = 1.5f, ramp = 3.0f;
  int factor = 2, searchSize = 32;
  bool fast = false;
  int guideMode = 2;  // 2: match on green and the red-blue mean; else on R, G, B

  int setup(int factor, int searchSize, bool fast);
  // planes: R, G, B of one size.
  int estimateNoise(GIMG<float>* const* planes, NoiseEstimate* est);
  int denoise(GIMG<float>* const* planes, NoiseEstimate* est, float shrink, float ramp, float localNoise);
  static int estimatePlaneNoise(const GIMG<float>* plane, NoiseEstimate* est) {
    return CNLDenoiser::estimatePlaneNoise(plane, est);
  }
};

// The search window of the components: searchSize / factor, at least the block (8) plus
// the reference step (3, or 4 when fast) the sweep needs.
inline int componentSearch(int searchSize, int factor, bool fast) {
  const int least = 8 + (fast ? 4 : 3);
  return searchSize / factor < least ? least : searchSize / factor;
}

// Runs the multi-plane denoiser on every component of `src` into `dst` (same layout),
// at most twelve at a time. Returns the first refusal, else 0.
int denoiseComponents(CNLImDnCn& d, int matchCount, GIMG<float>* const* match, GIMG<float>* pilot, PolyphaseSet& src,
                      PolyphaseSet& dst);

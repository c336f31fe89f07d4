// Multi-level block-matching 3-D DCT denoiser of up to four signed 16-bit planes
// (normally luma, then two chroma planes), each denoised in place. A caller adds the
// planes (each becomes the finest band of its 3-level pyramid at once), sets the
// parameters and a progress record, and runs the denoiser. Strengths and sigmas are in
// the unit of the float tiles (16-bit sample / 32768).
#pragma once
#include <memory>

#include "core/img.h"
#include "denoise/plane_pyramid.h"

namespace vl {

// Progress of a run, owned by the caller: a tick adds to done (never above total) and
// calls callback(done, total, ctx) when both are set; a result of 0 cancels the run.
struct DnProgress {
  int budget = 0;  // what the run (then each stage) may add
  int total = 0;
  int (*callback)(int done, int total, void* ctx) = nullptr;
  void* ctx = nullptr;
  int done = 0;
};

// The built-in 8 x 8 relative noise profiles: table(set, level), index vertical x 8 +
// horizontal frequency; set 0 is nearly white noise, set 4 strongly low-pass noise;
// level L describes the noise in band L of the plane's pyramid.
const float* noiseProfileTable(int set, int level);

class Denoise3DCT {
 public:
  Denoise3DCT();
  ~Denoise3DCT();
  Denoise3DCT(const Denoise3DCT&) = delete;
  Denoise3DCT& operator=(const Denoise3DCT&) = delete;

  // Adds the next plane and decomposes it at once. Returns 0; 4 (nothing changed) when
  // its region is under 256 pixels wide or high. Throws VlBase::VLRC 4 for a fifth plane.
  int addPlane(GIMG<short>* plane);

  // Strengths per level and plane, gain strength b, noise correlation a (0 white .. 2
  // strongly correlated, blending the built-in profiles), bilateral strengths c (luma)
  // and d (chroma); fast trades matching quality at levels 0 and 1 for speed.
  void setParams(bool fast, const float levelStrength[4], const float planeStrength[4], float a, float b, float c,
                 float d);

  // Per pyramid level 0 (full resolution) .. 3.
  int annTrees[4] = {2, 2, 2, 2};
  int annChecks[4] = {32, 32, 32, 32};
  int refStep[4] = {3, 3, 3, 3};
  float chromaShrink = 0.2f;
  float levelStrength[4] = {};
  // Per plane: multiplier of the level strength (the block filter's sigma is
  // levelStrength[level] x planeStrength[plane]).
  float planeStrength[4] = {1, 1, 1, 1};
  int planeCount = 0;
  std::unique_ptr<PlanePyramid> pyramid[4];
  const float* noiseProfile[4];        // each level's profile: noiseProfileStore[level]
  float noiseProfileStore[4][64] = {};  // the white-noise set until setParams
  float gainStrength = 0.0f;
  float lumaBilateral = 0.0f;  // 1e-4 or less: no final luma smoothing
  float lumaBilateralSpatial = 4.0f;
  float chromaBilateral = 0.0f;  // 1e-4 or less: no final chroma smoothing
  float chromaBilateralSpatial = 4.0f;
  DnProgress* progress = nullptr;  // set by the caller
};

}  // namespace vl

// Multi-level block-matching 3-D DCT denoiser of up to four signed 16-bit planes
// (normally luma, then two chroma planes), each denoised in place. A caller adds the
// planes (each becomes the finest band of its 3-level pyramid at once), sets the
// parameters and a progress record, and runs the denoiser. Strengths and sigmas are in
// the unit of the float tiles (16-bit sample / 32768).
#pragma once
#include <memory>

#include "foundation/img.h"
#include "families/denoise/plane_pyramid.h"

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

  // The whole run: base layer, layer 2, the guided luma layers and the chroma pass, with
  // the progress budget split among them. 0 done, -1 cancelled (the planes then hold
  // intermediate data). Throws VlBase::VLRC 4 before any work unless 1 or 3 planes were
  // added, 2 when their sizes differ; lets the stages' exceptions pass.
  int denoise();
  // The stages (each 0 done, -1 cancelled; the planes' pyramids fold as they go).
  int dnBaseLayer();
  int dnLayer2();
  int dnLayer1G();
  int dnLayer0G();  // throws VlBase::VLRC 7 unless plane 0 has exactly one band left
  int dnChroma();   // 0 with fewer than 3 planes, 1 done, -1 cancelled
  // What the chroma pass hands the dual-tree chroma denoiser (noise of each chroma plane,
  // of the luma that steers it, and the shapes), from the strengths and chroma settings.
  struct ChromaNoise {
    float cbNoise, crNoise, chromaShape, lumaNoise, lumaShape;
  };
  ChromaNoise chromaNoise() const;
  // Edge-preserving smoothing of a 16-bit plane on a bilateral grid (range strength,
  // spatial sampling); returns 1. A constant plane is left as it is.
  static int dnBilateral(GIMG<short>* plane, float strength, float spatial);
  // A single plane denoised tile by tile in the dual-tree domain (noise p1, pass level p2):
  // 1 done, 0 cancelled with the plane unchanged.
  int dnPlaneDTCWT(GIMG<short>* plane, float p1, float p2);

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

 private:
  // Filters band l of planes 0 .. planes - 1 tile by tile, matched on guide (or on plane
  // 0's band when null), and on success copies the results into the bands. Progress:
  // (int)(numerator / tiles) after every tilesPerTick tiles. 0 or -1.
  int filterBands(int l, int planes, GIMG<short>* guide, int tilesPerTick, float numerator);
  // Plane 0's band l plus its expanded base: the plane the finer layers match on.
  std::unique_ptr<GIMG<short>> guidePlane(int l);
  // VlBase::VLRC 4 unless 1 or 3 planes were added, 2 when their sizes differ.
  void checkPlanes() const;
};

}  // namespace vl

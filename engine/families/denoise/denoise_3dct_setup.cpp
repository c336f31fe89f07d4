/*
 * Prepares the state that the denoising stages read. The constructor fills the profile store with
 * set 0 and points noiseProfile at it, so a run without setParams still has valid profiles. Later
 * calls to setParams rewrite the values behind those pointers and never move them.
 */
#include <algorithm>
#include <cmath>

#include "foundation/return_codes.h"
#include "families/denoise/denoise_3dct.h"

namespace vl {

Denoise3DCT::Denoise3DCT() {
  for (int level = 0; level < 4; ++level) {
    std::copy_n(noiseProfileTable(0, level), 64, noiseProfileStore[level]);
    noiseProfile[level] = noiseProfileStore[level];
  }
}

Denoise3DCT::~Denoise3DCT() = default;

int Denoise3DCT::addPlane(GIMG<short>* plane) {
  if (planeCount >= 4 || pyramid[planeCount]) throw VlBase::kVlrcOutOfRange;
  if (plane->roiWidth < 256 || plane->roiHeight < 256) return 4;
  pyramid[planeCount] = std::make_unique<PlanePyramid>(plane, 3);
  ++planeCount;
  return 0;
}

void Denoise3DCT::setParams(bool fast, const float lev[4], const float pl[4], float a, float b, float c, float d) {
  lumaBilateral = c;
  lumaBilateralSpatial = std::min(10.0f, 100.0f * c + 4.0f);
  chromaBilateral = d;
  chromaBilateralSpatial = std::min(24.0f, 200.0f * d + 8.0f);
  gainStrength = b;
  std::copy_n(lev, 4, levelStrength);
  std::copy_n(pl, 4, planeStrength);
  const int step01[2] = {fast ? 3 : 2, fast ? 3 : 2};
  const int trees01[2] = {fast ? 1 : 2, fast ? 2 : 4};
  const int checks01[2] = {fast ? 16 : 24, fast ? 24 : 32};
  // Levels 2 and 3 keep their member defaults whether or not fast is set.
  for (int level = 0; level < 2; ++level) {
    refStep[level] = step01[level];
    annTrees[level] = trees01[level];
    annChecks[level] = checks01[level];
  }
  // a walks the sets 0 .. 4 in steps of one half: blend the two sets around it.
  const int lower = a <= 0.0f ? 0 : std::clamp(static_cast<int>(std::ceil(2.0f * a)) - 1, 0, 3);
  // For a = 0.7, lower is 1 and t is 0.4, a mix of sets 1 and 2; for a = 1, t is 1 and set 2 is
  // used alone. The cap on lower keeps lower + 1 within the last set, 4.
  const float t = a <= 0.0f ? 0.0f : std::min(1.0f, 2.0f * a - static_cast<float>(lower));
  for (int level = 0; level < 4; ++level) {
    const float* p = noiseProfileTable(lower, level);
    const float* q = noiseProfileTable(lower + 1, level);
    for (int i = 0; i < 64; ++i) noiseProfileStore[level][i] = p[i] * (1.0f - t) + q[i] * t;
  }
}

}  // namespace vl

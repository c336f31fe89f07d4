// The frame every dual-tree denoiser runs in: load and transform the planes, visit each
// level's six orientations (in parallel) with work images of the subband size, transform
// back and store. Element-wise gain operations on work images.
#pragma once
#include <algorithm>
#include <functional>
#include <vector>

#include "foundation/img.h"
#include "families/denoise/dtcwt.h"

namespace vl {
namespace dtcwtframe {

struct PlaneJob {
  CDTDWT2d* transform;
  GIMG<float>* plane;
};

// True when every plane's size is (w, h).
inline bool sizesAre(std::initializer_list<const GIMG<float>*> planes, int w, int h) {
  for (const GIMG<float>* p : planes)
    if (p->roiWidth != w || p->roiHeight != h) return false;
  return w > 0 && h > 0;
}

// loadImage and forward of every job, side by side; false when any step failed.
bool loadAll(const std::vector<PlaneJob>& jobs);
// inverse of every job, side by side, then (all succeeded) store into the planes and
// run after(job index) on each; false with no plane written when an inverse failed.
bool storeAll(const std::vector<PlaneJob>& jobs, const std::function<void(size_t)>& after = {});
// body(level, orientation) for every level in turn, the orientations side by side.
void forEachSubband(int levels, const std::function<void(int, int)>& body);

// Element-wise over a work image (its full size).
template <class Op>
void apply(GIMG<float>& g, Op op) {
  for (int y = 0; y < g.height; ++y) {
    float* __restrict r = g.row(y);
    for (int x = 0; x < g.width; ++x) r[x] = op(r[x]);
  }
}
// g := max(g, other).
inline void maxWith(GIMG<float>& g, const GIMG<float>& other) {
  for (int y = 0; y < g.height; ++y) {
    float* __restrict r = g.row(y);
    const float* __restrict o = other.row(y);
    for (int x = 0; x < g.width; ++x) r[x] = o[x] > r[x] ? o[x] : r[x];
  }
}
inline void clampGain(GIMG<float>& g, float lo, float hi) {
  apply(g, [lo, hi](float v) { return std::min(std::max(v, lo), hi); });
}
// Both parts of subband (level, d) of t times the gain.
inline void scaleSubband(CDTDWT2d& t, int level, int d, const GIMG<float>& gain) {
  for (bool re : {true, false}) {
    GIMG<float>* b = t.getBand(level, d, re);
    for (int y = 0; y < gain.height; ++y) {
      float* __restrict r = b->roiRow(y);
      const float* __restrict g = gain.row(y);
      for (int x = 0; x < gain.width; ++x) r[x] *= g[x];
    }
  }
}
// A work image of the subband size of (level, d).
inline GIMG<float> workImage(CDTDWT2d& t, int level) {
  const GIMG<float>* b = t.getBand(level, 0, true);
  return GIMG<float>(b->roiWidth, b->roiHeight);
}
// Noise scales of levels 0..5 for noise p and shape q: (p / G[L]) x P_q[L].
inline void noiseScales(float p, float q, float out[6]) {
  CDTDWT2d::levelNoiseProfile(q, out);
  for (int l = 0; l < 6; ++l) out[l] *= p / CDTDWT2d::levelMagnitudeGain[l];
}

}  // namespace dtcwtframe
}  // namespace vl

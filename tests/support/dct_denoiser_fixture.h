// Small fixtures for the 3-D DCT denoiser's tests: textured 16-bit planes with seeded
// noise, snapshots of a plane's samples, and a progress record that keeps every report.
#pragma once
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "foundation/img.h"
#include "families/denoise/denoise_3dct.h"

namespace dctfixture {

// Smooth waves around `level` plus Gaussian noise of `noise` (16-bit units), seeded.
inline std::unique_ptr<GIMG<short>> texturedPlane(int w, int h, uint32_t seed, float level = 8000.0f,
                                                  float noise = 600.0f) {
  auto p = std::make_unique<GIMG<short>>(w, h);
  std::mt19937 rng(seed);
  std::normal_distribution<float> n(0.0f, noise);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p->row(y)[x] = static_cast<short>(std::lround(level + 3000.0f * std::sin(x / 23.0f) * std::cos(y / 17.0f) + n(rng)));
  return p;
}

// The samples of a plane's region of interest, row by row.
inline std::vector<short> samples(const GIMG<short>& p) {
  std::vector<short> v;
  for (int y = 0; y < p.roiHeight; ++y) v.insert(v.end(), p.roiRow(y), p.roiRow(y) + p.roiWidth);
  return v;
}

// A progress record that keeps each reported done and the budget at that moment, and
// cancels on call number cancelAt (1 = the first).
struct Recorder {
  vl::DnProgress p;
  std::vector<int> done, budgets;
  int cancelAt = -1;

  explicit Recorder(int budget, int total = 1 << 30, int cancel = -1) : cancelAt(cancel) {
    p.budget = budget;
    p.total = total;
    p.callback = [](int done, int, void* ctx) {
      Recorder* r = static_cast<Recorder*>(ctx);
      r->done.push_back(done);
      r->budgets.push_back(r->p.budget);
      return static_cast<int>(r->done.size()) == r->cancelAt ? 0 : 1;
    };
    p.ctx = this;
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
};

// A denoiser over the given planes with every level at strength s (tile units).
inline void setStrength(vl::Denoise3DCT& d, float s, bool fast = false, float lumaBilateral = 0.0f,
                        float chromaBilateral = 0.0f) {
  const float lev[4] = {s, s, s, s}, pl[4] = {1, 1, 1, 1};
  d.setParams(fast, lev, pl, 0.0f, 0.0f, lumaBilateral, chromaBilateral);
}

}  // namespace dctfixture

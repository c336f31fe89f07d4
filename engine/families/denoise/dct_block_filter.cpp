#include "families/denoise/dct_block_filter.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "families/denoise/dct_kernels.h"
#include "prim/arith.h"
#include "prim/copy.h"
#include "prim/fill.h"

namespace vl {

int DCTBlockFilter::setup(const MatchGrid* grid, const float prof[64], float gain) {
  ready_ = false;
  width = grid->width;
  height = grid->height;
  blockSize = grid->blockSize;
  step = grid->step;
  groupSize = grid->groupSize;
  gainStrength = gain;
  if (blockSize != 8 || groupSize != 8) return 0;
  candX = width - 7;
  candY = height - 7;
  std::copy_n(prof, 64, profile);
  setSigma(sigma);
  ready_ = true;
  return 1;
}

void DCTBlockFilter::setSigma(float s) {
  sigma = s;
  for (int slice = 0; slice < 8; ++slice)
    for (int i = 0; i < 64; ++i) thresholds[slice * 64 + i] = profile[i] * s;
}

int DCTBlockFilter::filter3DCTBlock(GIMG<float>* plane, const MatchGrid* grid, float s) {
  if (!ready_ || plane->roiWidth != width || plane->roiHeight != height || grid->width != width ||
      grid->height != height || grid->candX != candX || grid->candY != candY || grid->blockSize != 8 ||
      grid->groupSize != 8)
    return 4;
  const size_t entries = static_cast<size_t>(grid->refX) * grid->refY * 8;
  if (grid->matchIndex.size() < entries) return 4;
  const int candidates = candX * candY;
  for (size_t e = 0; e < entries; ++e)
    if (grid->matchIndex[e] < 0 || grid->matchIndex[e] >= candidates) return 4;
  setSigma(s);

  // copy: the noisy tile the stacks are read from; weight: the sum of weights per pixel.
  // The plane becomes the numerator, starting at epsilon x its value.
  const prim::Size roi{width, height};
  GIMG<float> copy(width, height), weight(width, height);
  prim::copy(plane->roiOrigin, plane->step, copy.roiOrigin, copy.step, roi);
  prim::set(epsilon, weight.roiOrigin, weight.step, roi);
  prim::mulC(plane->roiOrigin, plane->step, epsilon, plane->roiOrigin, plane->step, roi);

  const bool withGain = gainStrength > 0.05f;
  float* const st = stack_;
  const int refs = grid->refX * grid->refY;
  for (int r = 0; r < refs; ++r) {
    const int32_t* match = grid->matchIndex.data() + static_cast<size_t>(r) * 8;
    for (int s8 = 0; s8 < 8; ++s8) {
      const int x = match[s8] % candX, y = match[s8] / candX;
      for (int row = 0; row < 8; ++row) {
        const float* c = copy.row(y + row) + x;
        _mm_store_ps(st + s8 * 64 + row * 8, _mm_loadu_ps(c));
        _mm_store_ps(st + s8 * 64 + row * 8 + 4, _mm_loadu_ps(c + 4));
      }
    }
    nDCT8x8x8(st);
    // Hard threshold: a coefficient goes when -t < c < t, four at a time.
    const __m128 signBits = _mm_set1_ps(-0.0f);
    __m128i keptLanes = _mm_setzero_si128();
    __m128 allLanes = _mm_setzero_ps(), keptSumLanes = _mm_setzero_ps();
    for (int i = 0; i < 512; i += 4) {
      const __m128 c = _mm_load_ps(st + i);
      const __m128 keep = _mm_cmpge_ps(_mm_andnot_ps(signBits, c), _mm_load_ps(thresholds + i));
      const __m128 kc = _mm_and_ps(keep, c);
      _mm_store_ps(st + i, kc);
      keptLanes = _mm_sub_epi32(keptLanes, _mm_castps_si128(keep));
      allLanes = _mm_add_ps(allLanes, c);
      keptSumLanes = _mm_add_ps(keptSumLanes, kc);
    }
    alignas(16) int32_t k4[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(k4), keptLanes);
    const int kept = k4[0] + k4[1] + k4[2] + k4[3];
    if (withGain) {
      alignas(16) float a4[4], s4[4];
      _mm_store_ps(a4, allLanes);
      _mm_store_ps(s4, keptSumLanes);
      const float sumAll = (a4[0] + a4[1]) + (a4[2] + a4[3]);
      const float sumKept = (s4[0] + s4[1]) + (s4[2] + s4[3]);
      const float g = std::min(gainLimit, 1.0f + gainStrength * (sumAll / (sumKept + 0.001f) - 1.0f));
      if (g > 1.05f)
        for (int i = 1; i < 512; ++i) st[i] *= g;
    }
    const float w = 1.0f / static_cast<float>(kept + 1);
    nIDCT8x8x8(st);
    for (int s8 = 0; s8 < 8; ++s8) {
      const int x = match[s8] % candX, y = match[s8] / candX;
      const __m128 wv = _mm_set1_ps(w);
      for (int row = 0; row < 8; ++row) {
        float* p = plane->roiRow(y + row) + x;
        float* q = weight.row(y + row) + x;
        const float* b = st + s8 * 64 + row * 8;
        _mm_storeu_ps(p, _mm_add_ps(_mm_loadu_ps(p), _mm_mul_ps(_mm_load_ps(b), wv)));
        _mm_storeu_ps(p + 4, _mm_add_ps(_mm_loadu_ps(p + 4), _mm_mul_ps(_mm_load_ps(b + 4), wv)));
        _mm_storeu_ps(q, _mm_add_ps(_mm_loadu_ps(q), wv));
        _mm_storeu_ps(q + 4, _mm_add_ps(_mm_loadu_ps(q + 4), wv));
      }
    }
  }
  prim::div(plane->roiOrigin, plane->step, weight.roiOrigin, weight.step, plane->roiOrigin, plane->step, roi);
  copy.release();
  weight.release();
  return 0;
}

}  // namespace vl

#include "families/denoise/dct_block_filter.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

#include "families/denoise/dct_kernels.h"
#include "foundation/parallel.h"
#include "prim/arith.h"
#include "prim/copy.h"
#include "prim/fill.h"

namespace vl {
namespace {

// With threads: groups filtered a batch at a time (2 KB of stack each; a batch holds
// every group of a 128 x 128 tile at step 2, so such a tile takes two team calls), in
// tasks of kGroupGrain groups, and added into bands of kBandRows rows.
constexpr int kBatch = 4096;
constexpr long kGroupGrain = 16;
constexpr long kBandRows = 8;

}  // namespace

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

float DCTBlockFilter::filterGroup(const GIMG<float>& copy, const int32_t* match, float* st, BlockPos* at) const {
  for (int s8 = 0; s8 < 8; ++s8) {
    const int x = match[s8] % candX, y = match[s8] / candX;
    at[s8] = {x, y};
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
  if (gainStrength > 0.05f) {
    alignas(16) float a4[4], s4[4];
    _mm_store_ps(a4, allLanes);
    _mm_store_ps(s4, keptSumLanes);
    const float sumAll = (a4[0] + a4[1]) + (a4[2] + a4[3]);
    const float sumKept = (s4[0] + s4[1]) + (s4[2] + s4[3]);
    const float g = std::min(gainLimit, 1.0f + gainStrength * (sumAll / (sumKept + 0.001f) - 1.0f));
    if (g > 1.05f)
      for (int i = 1; i < 512; ++i) st[i] *= g;
  }
  nIDCT8x8x8(st);
  return 1.0f / static_cast<float>(kept + 1);
}

void DCTBlockFilter::addGroup(GIMG<float>* plane, GIMG<float>* weight, const BlockPos* at, const float* st, float w,
                              int y0, int y1) {
  const __m128 wv = _mm_set1_ps(w);
  for (int s8 = 0; s8 < 8; ++s8) {
    const int x = at[s8].x, y = at[s8].y;
    const int first = std::max(0, y0 - y), last = std::min(8, y1 - y);
    for (int row = first; row < last; ++row) {
      float* p = plane->roiRow(y + row) + x;
      float* q = weight->row(y + row) + x;
      const float* b = st + s8 * 64 + row * 8;
      _mm_storeu_ps(p, _mm_add_ps(_mm_loadu_ps(p), _mm_mul_ps(_mm_load_ps(b), wv)));
      _mm_storeu_ps(p + 4, _mm_add_ps(_mm_loadu_ps(p + 4), _mm_mul_ps(_mm_load_ps(b + 4), wv)));
      _mm_storeu_ps(q, _mm_add_ps(_mm_loadu_ps(q), wv));
      _mm_storeu_ps(q + 4, _mm_add_ps(_mm_loadu_ps(q + 4), wv));
    }
  }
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

  const int refs = grid->refX * grid->refY;
  if (parallelThreads() <= 1) {
    for (int r = 0; r < refs; ++r) {
      BlockPos at[8];
      const float w = filterGroup(copy, grid->matchIndex.data() + static_cast<size_t>(r) * 8, stack_, at);
      addGroup(plane, &weight, at, stack_, w, 0, height);
    }
  } else {
    // Groups filtered side by side into a batch of stacks, then added into bands of rows,
    // each band taking the batch's groups in reference order: every pixel sums its
    // estimates in the order one thread adds them, so the bytes are the same.
    const size_t batch = static_cast<size_t>(std::min(refs, kBatch));
    if (groups_.size() < batch) groups_.resize(batch);
    std::vector<Group>& groups = groups_;
    for (int r0 = 0; r0 < refs; r0 += kBatch) {
      const int count = std::min(kBatch, refs - r0);
      const int32_t* matches = grid->matchIndex.data() + static_cast<size_t>(r0) * 8;
      parallelFor(count, kGroupGrain, [&](long b0, long b1) {
        for (long b = b0; b < b1; ++b) {
          Group& g = groups[static_cast<size_t>(b)];
          g.weight = filterGroup(copy, matches + b * 8, g.stack, g.at);
        }
      });
      parallelFor(height, kBandRows, [&](long y0, long y1) {
        for (int b = 0; b < count; ++b) {
          const Group& g = groups[static_cast<size_t>(b)];
          addGroup(plane, &weight, g.at, g.stack, g.weight, static_cast<int>(y0), static_cast<int>(y1));
        }
      });
    }
  }
  prim::div(plane->roiOrigin, plane->step, weight.roiOrigin, weight.step, plane->roiOrigin, plane->step, roi);
  copy.release();
  weight.release();
  return 0;
}

}  // namespace vl

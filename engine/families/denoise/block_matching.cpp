#include "families/denoise/block_matching.h"

#include <algorithm>

#include "families/denoise/dct_kernels.h"
#include "foundation/parallel.h"
#include "prim/pyramid_layer.h"

namespace vl {
namespace {

// Operations a candidate of the descriptor pass (16 loads, a 4 x 4 DCT).
constexpr double kDescriptorCost = 80.0;
// References a task of the search: a few hundred microseconds of work.
constexpr long kSearchGrain = 64;

}  // namespace

void MatchGrid::setup(int w, int h, int refStep) {
  width = w;
  height = h;
  step = std::max(1, refStep);
  candX = std::max(0, w - 7);
  candY = std::max(0, h - 7);
  refX = w >= 8 ? (w - 8) / step + 1 : 0;
  refY = h >= 8 ? (h - 8) / step + 1 : 0;
  const size_t n = static_cast<size_t>(refX) * refY * std::max(0, groupSize);
  matchIndex.assign(n, -1);
  matchDist.assign(n, 0.0f);
}

int ImBMAnn::proc(const GIMG<float>* tile, MatchGrid* grid) {
  if (grid->blockSize != blockSize || grid->step != step || grid->candX != candX || grid->candY != candY) {
    blockSize = grid->blockSize;
    step = grid->step;
    candX = grid->candX;
    candY = grid->candY;
    const size_t s = static_cast<size_t>(std::max(1, step));
    std::vector<float>(static_cast<size_t>(candX) * candY * 16).swap(candDesc);
    std::vector<float>(16 * (candX / s + 1) * (candY / s + 1)).swap(refDesc);
  }
  if (blockSize != 8) return 0;
  const int k = grid->groupSize;
  const int candidates = candX * candY;
  if (k < 1 || candidates < k || tile->roiWidth < grid->width || tile->roiHeight < grid->height) return 0;
  if (grid->matchIndex.size() < static_cast<size_t>(grid->refX) * grid->refY * k ||
      grid->matchDist.size() < grid->matchIndex.size())
    return 0;

  // The tile averaged over 2 x 2 cells; each candidate's descriptor is the 4 x 4 DCT of
  // every second sample of its block.
  GIMG<float> mean(grid->width, grid->height);
  prim::boxMean2x2_32f(tile->roiOrigin, tile->step, mean.roiOrigin, mean.step,
                       {grid->width - 1, grid->height - 1});
  parallelRows(candY, candX, kDescriptorCost, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      float* d = candDesc.data() + static_cast<size_t>(y) * candX * 16;
      for (int x = 0; x < candX; ++x, d += 16) {
        for (int j = 0; j < 4; ++j) {
          const float* r = mean.row(static_cast<int>(y) + 2 * j) + x;
          d[4 * j + 0] = r[0];
          d[4 * j + 1] = r[2];
          d[4 * j + 2] = r[4];
          d[4 * j + 3] = r[6];
        }
        nDCT4x4(d);
        d[0] *= dcWeight;
      }
    }
  });
  mean.release();

  forest_.build(candDesc.data(), candidates, trees);
  const int refs = grid->refX * grid->refY;
  for (int j = 0; j < grid->refY; ++j)
    for (int i = 0; i < grid->refX; ++i)
      std::copy_n(candDesc.data() + (static_cast<size_t>(j) * step * candX + static_cast<size_t>(i) * step) * 16,
                  16, refDesc.data() + (static_cast<size_t>(j) * grid->refX + i) * 16);
  // Every search stands alone, so the answers are the same however the references are
  // shared out; with one thread the forest's own working memory serves them all.
  const float* desc = refDesc.data();
  if (parallelThreads() <= 1) {
    for (int r = 0; r < refs; ++r)
      forest_.search(desc + static_cast<size_t>(r) * 16, k, checks, grid->matchIndex.data() + r * k,
                     grid->matchDist.data() + r * k);
  } else {
    parallelFor(refs, kSearchGrain, [&](long r0, long r1) {
      KdForest16::Query q;
      for (long r = r0; r < r1; ++r)
        forest_.search(q, desc + r * 16, k, checks, grid->matchIndex.data() + r * k, grid->matchDist.data() + r * k);
    });
  }
  return 1;
}

}  // namespace vl

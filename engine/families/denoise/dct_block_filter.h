// Collaborative 3-D DCT filter of one float tile: every reference block's group of eight
// matched blocks is stacked, transformed, hard-thresholded against a per-frequency
// noise threshold (profile x sigma), optionally raised to make up for the energy
// removed, transformed back and added into the tile weighted by the sparsity of its
// stack, 1 / (kept coefficients + 1). The tile becomes the weighted mean of all the
// estimates covering each pixel; its input value takes part with weight epsilon, so a
// pixel no block covers keeps its value.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/img.h"
#include "families/denoise/block_matching.h"

namespace vl {

class DCTBlockFilter {
 public:
  // Takes the sizes of grid (the tiles it will filter), the 8 x 8 relative noise profile
  // (index vertical x 8 + horizontal frequency) and the gain strength. Returns 1; 0 with
  // the record left unusable when the grid's block or group size is not 8.
  int setup(const MatchGrid* grid, const float profile[64], float gainStrength);

  // Filters plane (its region of interest) in place with the matches of grid at noise
  // level sigma. Returns 0; 4 with nothing read or changed when the record is not set
  // up, the plane's region or the grid differ from the set-up sizes, or a match index
  // lies outside the tile. With threads to spare the groups are filtered side by side
  // and the record keeps their stacks (about 2 KB a reference block, at most 8.6 MB)
  // for later calls; the bytes are those of one thread.
  int filter3DCTBlock(GIMG<float>* plane, const MatchGrid* grid, float sigma);

  // Stores sigma and recomputes the thresholds.
  void setSigma(float sigma);

  int width = 0, height = 0, candX = 0, candY = 0;
  int blockSize = 8, step = 0, groupSize = 8;
  float epsilon = 1e-7f;
  float sigma = 0.0f;
  float profile[64] = {};
  alignas(16) float thresholds[512] = {};  // thresholds[s x 64 + i] = profile[i] x sigma
  float gainStrength = 0.0f;
  float gainLimit = 1.25f;

 private:
  struct BlockPos {
    int x, y;
  };
  // Fills st with the filtered estimates of the group of blocks at match (from copy, the
  // noisy tile), their top-left corners into at, and returns their weight.
  float filterGroup(const GIMG<float>& copy, const int32_t* match, float* st, BlockPos at[8]) const;
  // Adds the rows y0 .. y1 - 1 of a group's estimates st (weight w) into plane and weight.
  static void addGroup(GIMG<float>* plane, GIMG<float>* weight, const BlockPos at[8], const float* st, float w,
                       int y0, int y1);

  // A group filtered ahead of being added in, when the groups are shared out.
  struct alignas(64) Group {
    float stack[512];
    BlockPos at[8];
    float weight;
  };

  bool ready_ = false;
  std::vector<Group> groups_;  // kept from call to call
  alignas(64) float stack_[512];
};

}  // namespace vl

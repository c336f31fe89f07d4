// Block matching of a float tile: for every reference 8 x 8 block (every step-th block
// position across and down) the eight most similar 8 x 8 blocks anywhere in the tile,
// found by approximate nearest-neighbour search over 16-float descriptors (the 4 x 4 DCT
// of the block averaged over 2 x 2 cells, its DC term weighted).
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/img.h"
#include "families/denoise/kd_forest.h"

namespace vl {

// The matches of one tile: built by the caller with setup, filled by ImBMAnn::proc and
// read by the block filter.
struct MatchGrid {
  int width = 0, height = 0;  // tile size
  int candX = 0, candY = 0;   // width - 7, height - 7: candidate index = y candX + x
  int blockSize = 8;          // anything else: nothing is matched
  int step = 1;               // pixels between reference blocks
  int groupSize = 8;          // matches kept per reference block
  int refX = 0, refY = 0;     // (width - 8) / step + 1, (height - 8) / step + 1
  // Row r = j refX + i (reference block at (i step, j step)): candidate indices, nearest
  // first, and their squared descriptor distances. Indices are -1 until matched.
  std::vector<int32_t> matchIndex;
  std::vector<float> matchDist;

  // Sizes for a width x height tile with reference blocks step pixels apart (at least 1).
  void setup(int width, int height, int step);
};

class ImBMAnn {
 public:
  ImBMAnn(int trees, int checks, float dcWeight) : trees(trees), checks(checks), dcWeight(dcWeight) {}

  // Fills grid's matches from the tile (its region of interest, at least the grid's
  // size). Returns 1; 0 with nothing written when the grid's block size is not 8, the
  // tile has fewer candidate positions than the group size, or the tile is smaller
  // than the grid. The descriptors and the searches are shared out over the threads the
  // call may use; the forest is built on the calling thread. The answers do not depend
  // on the thread count.
  int proc(const GIMG<float>* tile, MatchGrid* grid);

  int trees, checks;
  int patch = 4;
  // Key of the descriptor buffers: sizes of the last call.
  int candX = 0, candY = 0, blockSize = 0, step = 0;
  std::vector<float> candDesc;  // candX x candY rows of 16
  std::vector<float> refDesc;   // refX x refY rows of 16
  float dcWeight;

 private:
  KdForest16 forest_;
};

}  // namespace vl

// BlockGrid: the layout and position that every block processor walks with, and its
// stepping. A block processor is a BlockGrid plus its images and strips.
#pragma once
#include <cstdint>

struct BlockGrid {
  int32_t width = 0, height = 0;            // image size in pixels
  int32_t blockWidth = 0, blockHeight = 0;  // block lengths chosen by computeBlockLayout
  int32_t stepX = 0, stepY = 0;             // nominal distance between block origins
  int32_t blocksX = 0, blocksY = 0;         // block counts (size progress steps by their product)
  int32_t curX = 0, curY = 0;               // top-left pixel of the current block
  int32_t doneX = 0;                        // columns of this block row already in the strip
  int32_t doneY = 0;                        // destination rows written by earlier block rows
  float windowAlpha = -0.05f;               // cross-fade shape: < 0 S-shaped, >= 0 straight
  bool blockSet = false;                    // a setBlock was called since init: nextBlock advances

  // The stepping of nextBlock without a fetch: 1 after a move, 0 after the last block.
  int advanceBlock();

 protected:
  // Lays out both axes (computeBlockLayout) and goes back to the first block.
  void layOut(int width, int height, int requestedWidth, int requestedHeight, float overlap);
  // nextBlock's stepping: until the first setBlock the position stays at (0, 0); after
  // it every call advances, whether or not the block was written (so a walk whose
  // setBlock fails still ends). False after the last block.
  bool step();
  // Moves to the next block along the block row, or to the start of the next block row;
  // positions are pulled back so that the last block of a row (and the last block row)
  // ends at the image edge. False after the last block.
  bool advance();
};

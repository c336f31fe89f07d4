/*
 * Walks overlapping blocks row by row over an image: layOut sets both axes and the start, and
 * advance moves the position that the block processors fetch from and write to.
 */
#include "foundation/block_grid.h"

#include <algorithm>

#include "foundation/block_layout.h"

void BlockGrid::layOut(int w, int h, int requestedWidth, int requestedHeight, float overlap) {
  width = w;
  height = h;
  blocksX = computeBlockLayout(w, requestedWidth, &blockWidth, &stepX, overlap);
  blocksY = computeBlockLayout(h, requestedHeight, &blockHeight, &stepY, overlap);
  curX = curY = doneX = doneY = 0;
  blockSet = false;
}

bool BlockGrid::advance() {
  if (curX + blockWidth < width) {
    curX += stepX;
    if (curX + blockWidth > width) curX = width - blockWidth;
    if (curX <= 0) curX = 0;
    return true;
  }
  if (curY + blockHeight >= height) return false;
  curX = 0;
  doneX = 0;
  // Taken before curY moves: with height 2000, blocks of 1040 and step 1008, doneY becomes 1040
  // and curY 960, so 80 rows overlap.
  doneY = std::min(height, curY + blockHeight);
  curY += stepY;
  if (curY + blockHeight > height) curY = height - blockHeight;
  if (curY <= 0) curY = 0;
  return true;
}

bool BlockGrid::step() { return blockSet ? advance() : true; }

int BlockGrid::advanceBlock() { return advance() ? 1 : 0; }

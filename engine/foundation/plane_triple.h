// Internal: the centred block of a packed-buffer conversion in a plane triple.
#pragma once
#include <algorithm>

#include "foundation/img.h"

struct TripleBlock {
  short* origin[3];  // region-of-interest origin of each plane
  int step;          // plane 0's step, used for all three
  int roiWidth, roiHeight;
  int width, height;  // w' and h'
  int offX, offY;

  TripleBlock(GIMG<short>* const planes[3], int bufferWidth, int bufferHeight)
      : origin{planes[0]->roiOrigin, planes[1]->roiOrigin, planes[2]->roiOrigin},
        step(planes[0]->step),
        roiWidth(planes[0]->roiWidth),
        roiHeight(planes[0]->roiHeight),
        width(std::max(0, std::min(roiWidth, bufferWidth))),
        height(std::max(0, std::min(roiHeight, bufferHeight))),
        offX((roiWidth - width) / 2),
        offY((roiHeight - height) / 2) {}

  // First block pixel of row y in plane c.
  short* row(int c, int y) const { return prim::rowPtr(origin[c], step, offY + y) + offX; }
};

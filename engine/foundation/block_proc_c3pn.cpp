/*
 * Turns packed RGB blocks into a set of 16-bit planes: nextBlock fetches colour into the first
 * three block planes, the caller fills all outCount, and setBlock blends them into the output
 * through one strip per plane.
 */
#include "foundation/block_proc_c3pn.h"

#include <algorithm>

#include "foundation/block_fetch.h"
#include "foundation/block_walk.h"
#include "foundation/host_pixels.h"

BlockProcC3Pn::~BlockProcC3Pn() {
  for (GIMG<float>* p : blockPlanes) delete p;
  for (GuardedBuffer* s : strips) delete s;
}

void BlockProcC3Pn::release() { blockwalk::ReleaseAll()(blockPlanes)(strips).rethrow(); }

int BlockProcC3Pn::init(int type, const uint8_t* source, int sourceStep, int count, int16_t* planes[], int planeStep,
                        int w, int h, int requestedWidth, int requestedHeight, EngineAllocFn alloc, EngineFreeFn free,
                        void* ctx, float overlap) {
  pixelType = type;
  src = source;
  srcStep = sourceStep;
  outCount = count;
  // Only the pointers are copied, so the caller's planes must outlive the walk; outPlanes has room
  // for six.
  std::copy(planes, planes + count, outPlanes);
  outStep = planeStep;
  layOut(w, h, requestedWidth, requestedHeight, overlap);
  // Two bytes per sample: width 2001 needs 4002, rounded up to 4016.
  stripRowBytes = roundUp16(2 * w);
  blockwalk::makeBlocks(*this, blockPlanes, count, strips, count, alloc, free, ctx);
  return 1;
}

GIMG<float>** BlockProcC3Pn::nextBlock() {
  if (!step()) return nullptr;
  if (!fetchBlock(pixelType, src, srcStep, width, height, curX, curY, blockPlanes)) return nullptr;
  return blockPlanes;
}

int BlockProcC3Pn::setBlock() {
  blockSet = true;
  return blockwalk::setPlaneBlocks(*this, blockPlanes, outCount);
}


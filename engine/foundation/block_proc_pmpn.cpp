/*
 * Walks several 16-bit planes in blocks and writes another set of planes. Inputs and outputs share
 * the blockPlanes array, inputs first: nextBlock fills the first inCount, the caller computes the
 * outCount after them, and setBlock writes only those.
 */
#include "foundation/block_proc_pmpn.h"

#include <algorithm>

#include "foundation/block_fetch.h"
#include "foundation/block_walk.h"
#include "foundation/host_pixels.h"

BlockProcPmPn::~BlockProcPmPn() {
  for (GIMG<float>* p : blockPlanes) delete p;
  for (GuardedBuffer* s : strips) delete s;
}

void BlockProcPmPn::release() { blockwalk::ReleaseAll()(blockPlanes)(strips).rethrow(); }

int BlockProcPmPn::init(int nIn, const int16_t* in[], int inRowStep, int nOut, int16_t* out[], int outRowStep, int w,
                        int h, int requestedWidth, int requestedHeight, EngineAllocFn alloc, EngineFreeFn free,
                        void* ctx, float overlap) {
  inCount = nIn;
  std::copy(in, in + nIn, inPlanes);
  outCount = nOut;
  std::copy(out, out + nOut, outPlanes);
  inStep = inRowStep;
  outStep = outRowStep;
  layOut(w, h, requestedWidth, requestedHeight, overlap);
  stripRowBytes = roundUp16(2 * w);
  // Strips are made for the outputs alone, as inputs are not written back; the layout and
  // stripRowBytes are set beforehand because makeBlocks receives this object.
  blockwalk::makeBlocks(*this, blockPlanes, nIn + nOut, strips, nOut, alloc, free, ctx);
  return 1;
}

GIMG<float>** BlockProcPmPn::nextBlock() {
  if (!step()) return nullptr;
  // The output block planes are not filled here, so the caller must write every sample of them.
  fetchBlockPlanes16s(inPlanes, inCount, inStep, width, height, curX, curY, blockPlanes);
  return blockPlanes;
}

int BlockProcPmPn::setBlock() {
  blockSet = true;
  return blockwalk::setPlaneBlocks(*this, blockPlanes + inCount, outCount);
}


/*
 * Turns planar 16-bit input into a packed RGB image, one block at a time. After init, the caller
 * alternates nextBlock, which loads blockPlanes, and setBlock, which sends the first three planes
 * through the strip to dst. The strip holds the current block row until its last block is set.
 */
#include "foundation/block_proc_pnc3.h"

#include <algorithm>

#include "foundation/block_fetch.h"
#include "foundation/block_walk.h"
#include "foundation/host_pixels.h"

BlockProcPnC3::~BlockProcPnC3() {
  for (GIMG<float>* p : blockPlanes) delete p;
  delete strip;
}

void BlockProcPnC3::release() { blockwalk::ReleaseAll()(blockPlanes)(strip).rethrow(); }

int BlockProcPnC3::init(int nIn, const int16_t* in[], int inRowStep, int type, uint8_t* destination,
                        int destinationStep, int w, int h, int requestedWidth, int requestedHeight,
                        EngineAllocFn alloc, EngineFreeFn free, void* ctx, float overlap) {
  inCount = nIn;
  std::copy(in, in + nIn, inPlanes);
  inStep = inRowStep;
  pixelType = type;
  dst = destination;
  dstStep = destinationStep;
  layOut(w, h, requestedWidth, requestedHeight, overlap);
  // Needs the layout above, and makeBlocks below sizes the strip from it.
  stripRowBytes = roundUp16(3 * pixelTypeSampleBytes(type) * w);
  GuardedBuffer* strips[1] = {strip};
  // makeBlocks releases the old strip through the array; clearing the member first keeps the
  // destructor from deleting it again if that throws.
  strip = nullptr;
  blockwalk::makeBlocks(*this, blockPlanes, nIn, strips, 1, alloc, free, ctx);
  strip = strips[0];
  return 1;
}

GIMG<float>** BlockProcPnC3::nextBlock() {
  if (!step()) return nullptr;
  fetchBlockPlanes16s(inPlanes, inCount, inStep, width, height, curX, curY, blockPlanes);
  return blockPlanes;
}

int BlockProcPnC3::setBlock() {
  blockSet = true;
  const auto planes = [this](int c, int r, int x) { return blockPlanes[c]->row(r) + x; };
  switch (pixelType) {
    case kHostRgb8:
      // A sample of 1.0 becomes 256 and saturates to 255.
      return blockwalk::setPackedBlock<uint8_t, 1>(*this, 256.0f, planes);
    case kHostRgb16:
      return blockwalk::setPackedBlock<uint16_t, 1>(*this, 32768.0f, planes);
    default:
      return 0;
  }
}


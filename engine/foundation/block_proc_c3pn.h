// BlockProcC3Pn: walks a packed RGB host image (pixel type 1 or 3) in overlapping blocks
// like BlockProcC3P3 and writes up to six signed 16-bit planes: nextBlock fills block
// planes 0, 1, 2 with the colour channels ((v + 0.49) / 256 or / 32768); the caller
// fills all outCount block planes (3..6) with values of about -1..1; setBlock writes
// them times 32768, rounded and saturated, cross-fading the overlaps.
#pragma once
#include <cstdint>

#include "foundation/block_grid.h"
#include "foundation/guarded_buffer.h"
#include "foundation/img.h"
#include "vlisorbel30.h"

class BlockProcC3Pn : public BlockGrid {
 public:
  int32_t pixelType = 0;
  const uint8_t* src = nullptr;
  int32_t outCount = 0;
  int16_t* outPlanes[6] = {};  // the caller's planes
  int32_t srcStep = 0, outStep = 0;
  GIMG<float>* blockPlanes[6] = {};
  GuardedBuffer* strips[6] = {};  // one per output plane
  int32_t stripRowBytes = 0;

  BlockProcC3Pn() = default;
  BlockProcC3Pn(const BlockProcC3Pn&) = delete;
  BlockProcC3Pn& operator=(const BlockProcC3Pn&) = delete;
  ~BlockProcC3Pn();  // frees quietly; call release() for the guard checks

  // As BlockProcC3P3::init with outCount (3..6) output planes of one row step outStep.
  int init(int pixelType, const uint8_t* src, int srcStep, int outCount, int16_t* outPlanes[], int outStep,
           int width, int height, int blockWidth, int blockHeight, EngineAllocFn alloc, EngineFreeFn free,
           void* ctx, float overlap);
  // Block planes, or null after the last block or for a pixel type other than 1 and 3.
  GIMG<float>** nextBlock();
  int setBlock();
  void release();
};

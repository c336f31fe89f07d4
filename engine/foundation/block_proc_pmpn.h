// BlockProcPmPn: walks up to six signed 16-bit input planes in overlapping blocks and
// writes up to six signed 16-bit output planes. nextBlock returns the inCount input
// blocks (v / 32768, padded by edge replication) followed by the outCount output blocks;
// setBlock writes the output blocks times 32768, rounded and saturated, cross-fading the
// overlaps. Layout and stepping as BlockProcC3P3.
#pragma once
#include <cstdint>

#include "foundation/block_grid.h"
#include "foundation/guarded_buffer.h"
#include "foundation/img.h"
#include "vlisorbel30.h"

class BlockProcPmPn : public BlockGrid {
 public:
  int32_t inCount = 0;
  const int16_t* inPlanes[6] = {};
  int32_t outCount = 0;
  int16_t* outPlanes[6] = {};
  int32_t inStep = 0, outStep = 0;
  GIMG<float>* blockPlanes[12] = {};  // inputs first, then outputs
  GuardedBuffer* strips[6] = {};
  int32_t stripRowBytes = 0;

  BlockProcPmPn() = default;
  BlockProcPmPn(const BlockProcPmPn&) = delete;
  BlockProcPmPn& operator=(const BlockProcPmPn&) = delete;
  ~BlockProcPmPn();  // frees quietly; call release() for the guard checks

  // inCount and outCount up to 6 each; planes of each kind share one row step.
  int init(int inCount, const int16_t* inPlanes[], int inStep, int outCount, int16_t* outPlanes[], int outStep,
           int width, int height, int blockWidth, int blockHeight, EngineAllocFn alloc, EngineFreeFn free,
           void* ctx, float overlap);
  GIMG<float>** nextBlock();
  int setBlock();
  void release();
};

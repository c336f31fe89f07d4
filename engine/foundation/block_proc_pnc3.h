// BlockProcPnC3: walks 3..6 signed 16-bit input planes in overlapping blocks and writes
// a packed RGB host image (pixel type 1 or 3). nextBlock returns the input blocks
// (v / 32768, padded by edge replication); setBlock converts block planes 0, 1, 2 times
// 256 (type 1) or 32768 (type 3), rounded and saturated, into the host image,
// cross-fading the overlaps. Layout and stepping as BlockProcC3P3.
#pragma once
#include <cstdint>

#include "foundation/block_grid.h"
#include "foundation/guarded_buffer.h"
#include "foundation/img.h"
#include "vlisorbel30.h"

class BlockProcPnC3 : public BlockGrid {
 public:
  int32_t pixelType = 0;  // of the output
  int32_t inCount = 0;
  const int16_t* inPlanes[6] = {};
  uint8_t* dst = nullptr;
  int32_t inStep = 0, dstStep = 0;
  GIMG<float>* blockPlanes[6] = {};
  GuardedBuffer* strip = nullptr;
  int32_t stripRowBytes = 0;

  BlockProcPnC3() = default;
  BlockProcPnC3(const BlockProcPnC3&) = delete;
  BlockProcPnC3& operator=(const BlockProcPnC3&) = delete;
  ~BlockProcPnC3();  // frees quietly; call release() for the guard checks

  int init(int inCount, const int16_t* inPlanes[], int inStep, int pixelType, uint8_t* dst, int dstStep, int width,
           int height, int blockWidth, int blockHeight, EngineAllocFn alloc, EngineFreeFn free, void* ctx,
           float overlap);
  GIMG<float>** nextBlock();
  // 0 for a pixel type other than 1 and 3 (the destination stays untouched).
  int setBlock();
  void release();
};

/*
 * Drains the tile dispenser batch by batch: positions are collected on the calling thread,
 * processed in parallel, then saved in the order collected. The next batch starts only after the
 * last save, so the slots' working objects can be reused.
 */
#include "families/denoise/tile_batches.h"

#include <algorithm>
#include <vector>

#include "foundation/parallel.h"

namespace vl {

// A grid of 5 x 4 tiles with batch 32 gives 20 slots; an empty grid still gives 1.
int tileSlots(const BlockProcPmPnT& proc, int batch) {
  const long tiles = static_cast<long>(proc.blocksX) * proc.blocksY;
  return static_cast<int>(std::clamp<long>(tiles, 1, std::max(1, batch)));
}

int runTileBatches(BlockProcPmPnT& proc, int slots, const std::function<void(int, TilePos)>& process,
                   const std::function<bool(int, TilePos)>& save) {
  slots = std::max(1, slots);
  std::vector<TilePos> batch;
  batch.reserve(static_cast<size_t>(slots));
  for (;;) {
    batch.clear();
    TilePos p;
    while (static_cast<int>(batch.size()) < slots && proc.getABlockLoc(&p.x, &p.y)) batch.push_back(p);
    if (batch.empty()) return 0;
    const long n = static_cast<long>(batch.size());
    // Few large tiles: let each use a share of the threads the batch leaves idle.
    const int inner = std::max(1, parallelThreads() / static_cast<int>(n));
    // With 16 threads and 3 tiles, inner is 5.
    parallelTeams(n, 1, inner, [&](long, long begin, long end) {
      for (long i = begin; i < end; ++i) process(static_cast<int>(i), batch[static_cast<size_t>(i)]);
    });
    for (long i = 0; i < n; ++i)
      if (!save(static_cast<int>(i), batch[static_cast<size_t>(i)])) return -1;
  }
}

}  // namespace vl

// Tiles of a block dispenser worked on side by side, saved one by one: the dispenser
// hands out positions in batches of a fixed size (the same for any thread count), the
// tiles of a batch are processed on the thread team, each on working objects of its own
// slot, and the calling thread then saves them in tile order. Results and progress
// therefore never depend on the team, and a stop requested while saving leaves the
// later tiles unsaved, as a one-tile-at-a-time loop would.
#pragma once
#include <functional>

#include "foundation/block_proc_pmpn_t.h"

namespace vl {

struct TilePos {
  int x, y;
};

constexpr int kTileBatch = 32;  // tiles in flight

// Working-object slots a run over proc needs: min(batch, tile count), at least 1.
int tileSlots(const BlockProcPmPnT& proc, int batch = kTileBatch);

// Runs every tile proc hands out: process(slot, at) on the team (slot < slots), then
// save(slot, at) on the calling thread in tile order; save returns false to stop.
// Returns 0 when every tile was saved, -1 when save stopped the run. The exception of
// the lowest failed tile of a batch reaches the caller, unchanged, once every tile of
// that batch has stopped.
int runTileBatches(BlockProcPmPnT& proc, int slots, const std::function<void(int slot, TilePos at)>& process,
                   const std::function<bool(int slot, TilePos at)>& save);

}  // namespace vl

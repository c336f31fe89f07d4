// The tile loop shared by the 3-D DCT denoiser's stages: every tile a block dispenser
// hands out is matched on one input (the luma or a guide plane) and the matches serve
// the 3-D DCT filtering of each plane's tile, which is saved into that plane's output.
//
// Tiles go in batches of a fixed size (the same for any thread count), the tiles of a
// batch side by side, each on its own matcher, grid, filter record and tile images;
// then the calling thread saves them in tile order and ticks the progress record, so
// results and progress never depend on the team. A cancel stops before the next save.
#pragma once
#include "foundation/block_proc_pmpn_t.h"
#include "families/denoise/denoise_3dct.h"

namespace vl {

struct DctTileSettings {
  int trees = 2, checks = 32, step = 3;  // matcher and reference step
  const float* profile = nullptr;        // 64 relative noise amplitudes
  float gainStrength = 0.0f;
};

// Adds amount to done (clamped to total) and reports it when callback and ctx are set.
// Returns 0 when the callback asks to cancel, else 1; a null record does nothing.
int dnProgressTick(DnProgress* progress, int amount);

// Runs every tile of proc (set up by the caller): matched on input matchInput, inputs
// 0 .. planes - 1 filtered at sigma[c] and saved into outputs 0 .. planes - 1. After each
// tilesPerTick tiles, and after the last one, progress is ticked by amount. Returns 0,
// or -1 when the progress callback cancelled. Exceptions of a tile (allocation) reach
// the caller after every tile of its batch has stopped.
int runDctTiles(BlockProcPmPnT& proc, int matchInput, int planes, const float sigma[], const DctTileSettings& settings,
                DnProgress* progress, int tilesPerTick, int amount);

}  // namespace vl

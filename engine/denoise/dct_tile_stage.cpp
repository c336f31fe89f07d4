/*
 * Filters an image tile by tile: positions are drawn from the block processor in batches, each
 * tile is matched and filtered in parallel in its own work slot, and the calling thread then saves
 * the batch in order. Saving and progress therefore stay on one thread. The slots are reused from
 * batch to batch, which bounds the memory.
 */
#include "denoise/dct_tile_stage.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/parallel.h"
#include "denoise/dct_block_filter.h"

namespace vl {
namespace {

constexpr int kBatch = 32;  // tiles in flight

struct Position {
  int x, y;
};

// Everything one tile in flight works on.
struct TileWork {
  TileWork(const DctTileSettings& s, int w, int h, int planes) : matcher(s.trees, s.checks, 0.5f), guide(w, h) {
    grid.setup(w, h, s.step);
    for (int c = 0; c < planes; ++c) tiles.push_back(std::make_unique<GIMG<float>>(w, h));
  }
  MatchGrid grid;
  ImBMAnn matcher;
  DCTBlockFilter filter;
  GIMG<float> guide;
  std::vector<std::unique_ptr<GIMG<float>>> tiles;
};

}  // namespace

// Returns 1 to go on and 0 to cancel. A null record, or one without callback or ctx, never
// cancels.
int dnProgressTick(DnProgress* p, int amount) {
  if (!p) return 1;
  p->done = std::min(p->total, p->done + amount);
  if (p->callback && p->ctx && p->callback(p->done, p->total, p->ctx) == 0) return 0;
  return 1;
}

int runDctTiles(BlockProcPmPnT& proc, int matchInput, int planes, const float sigma[], const DctTileSettings& s,
                DnProgress* progress, int tilesPerTick, int amount) {
  const int w = proc.blockWidth, h = proc.blockHeight;
  const long total = static_cast<long>(proc.blocksX) * proc.blocksY;
  std::vector<std::unique_ptr<TileWork>> work;
  const int slots = static_cast<int>(std::min<long>(kBatch, total));
  for (int i = 0; i < slots; ++i) {
    work.push_back(std::make_unique<TileWork>(s, w, h, planes));
    // The filter is given the grid's address, so each TileWork sits on the heap, where growing the
    // vector does not move it.
    work.back()->filter.setup(&work.back()->grid, s.profile, s.gainStrength);
  }
  tilesPerTick = std::max(1, tilesPerTick);
  long saved = 0;
  std::vector<Position> batch;
  for (;;) {
    batch.clear();
    Position p;
    while (static_cast<int>(batch.size()) < slots && proc.getABlockLoc(&p.x, &p.y)) batch.push_back(p);
    if (batch.empty()) return 0;
    parallelFor(static_cast<long>(batch.size()), 1, [&](long begin, long end) {
      for (long i = begin; i < end; ++i) {
        TileWork& t = *work[i];
        const Position at = batch[i];
        for (int c = 0; c < planes; ++c) proc.getBlockPlane(at.x, at.y, c, t.tiles[c].get());
        proc.getBlockPlane(at.x, at.y, matchInput, &t.guide);
        if (!t.matcher.proc(&t.guide, &t.grid)) continue;  // too small to match: saved as it came
        for (int c = 0; c < planes; ++c) t.filter.filter3DCTBlock(t.tiles[c].get(), &t.grid, sigma[c]);
      }
    });
    for (size_t i = 0; i < batch.size(); ++i) {
      for (int c = 0; c < planes; ++c) proc.saveOutBlock(batch[i].x, batch[i].y, c, work[i]->tiles[c].get());
      ++saved;
      // Ticks after every tilesPerTick saved tiles and after the last: 10 tiles at 4 a tick report
      // at 4, 8 and 10. Cancelling leaves the remaining tiles unsaved.
      if ((saved % tilesPerTick == 0 || saved == total) && !dnProgressTick(progress, amount)) return -1;
    }
  }
}

}  // namespace vl

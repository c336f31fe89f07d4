/*
 * Runs a plane set through matching and 3-D DCT filtering one tile at a time. Each batch slot owns
 * a TileWork, built before the loop starts and used again by later batches. The work step loads,
 * matches and filters tiles inside its slot only, while the save step writes them out, counts them
 * and can end the run.
 */
#include "families/denoise/dct_tile_stage.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "families/denoise/dct_block_filter.h"
#include "families/denoise/tile_batches.h"

namespace vl {
namespace {

// Everything one tile in flight works on.
struct TileWork {
  TileWork(const DctTileSettings& s, int w, int h, int planes, bool ownGuide) : matcher(s.trees, s.checks, 0.5f) {
    grid.setup(w, h, s.step);
    if (ownGuide) guide = std::make_unique<GIMG<float>>(w, h);
    for (int c = 0; c < planes; ++c) tiles.push_back(std::make_unique<GIMG<float>>(w, h));
  }
  MatchGrid grid;
  ImBMAnn matcher;
  DCTBlockFilter filter;
  std::unique_ptr<GIMG<float>> guide;  // when the matches come from an input not filtered
  std::vector<std::unique_ptr<GIMG<float>>> tiles;
};

}  // namespace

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
  // Inputs below planes are filtered as well as read, so matching on one of them can share its
  // tile; an index at or past planes needs a buffer of its own.
  const bool ownGuide = matchInput >= planes;
  std::vector<std::unique_ptr<TileWork>> work;
  const int slots = tileSlots(proc);
  for (int i = 0; i < slots; ++i) {
    work.push_back(std::make_unique<TileWork>(s, w, h, planes, ownGuide));
    work.back()->filter.setup(&work.back()->grid, s.profile, s.gainStrength);
  }
  // Keeps the modulo in the save step from dividing by zero.
  tilesPerTick = std::max(1, tilesPerTick);
  long saved = 0;
  return runTileBatches(
      proc, slots,
      [&](int slot, TilePos at) {
        TileWork& t = *work[slot];
        GIMG<float>* guide = ownGuide ? t.guide.get() : t.tiles[matchInput].get();
        proc.getBlockPlane(at.x, at.y, matchInput, guide);
        const bool matched = t.matcher.proc(guide, &t.grid) != 0;  // too small to match: saved as it came
        for (int c = 0; c < planes; ++c) {
          // The match input is already in its tile, and the matches were found before filtering
          // changes that tile.
          if (c != matchInput) proc.getBlockPlane(at.x, at.y, c, t.tiles[c].get());
          if (matched) t.filter.filter3DCTBlock(t.tiles[c].get(), &t.grid, sigma[c]);
        }
      },
      [&](int slot, TilePos at) {
        for (int c = 0; c < planes; ++c) proc.saveOutBlock(at.x, at.y, c, work[slot]->tiles[c].get());
        ++saved;
        // With tilesPerTick 2 and 5 tiles, ticks follow tiles 2, 4 and 5.
        return !((saved % tilesPerTick == 0 || saved == total) && !dnProgressTick(progress, amount));
      });
}

}  // namespace vl

// The effect's tile working memory, as the effect sizes it and as the host's memory check
// counts it. Header-only and free of every other engine header, so that the ipc library
// reads these figures from here instead of copying them.
#pragma once
#include <algorithm>
#include <cstdint>

namespace vleffect {

// Requested tile length: a pass walks the image in tiles of this size plus their borders.
constexpr int kTileLength = 1024;

// Threads per lane when the tiles of a pass are worked on side by side: small teams lose
// little at the end of each stage, even when other programs take cores, and the last
// tiles of a pass take over the threads of the lanes that ended; each lane holds the
// working memory of one tile.
constexpr int kThreadsPerLane = 3;
// Teams of at most kSmallTeam threads (a thread limit a user set) take a lane for every
// kThreadsPerSmallLane threads instead: one lane would fetch and write back each tile on
// the calling thread alone while the others wait (8 threads rendered 24 MP 15 % slower).
constexpr int kSmallTeam = 8;
constexpr int kThreadsPerSmallLane = 2;

// Lanes (tiles filtered side by side, each with its own working memory) for a team of
// `threads` and a pass of `tiles` tiles: at most a lane for kThreadsPerLane threads (for
// kThreadsPerSmallLane in a small team), and
// no more than give every lane the same number of tiles as far as the count allows (24
// tiles on at most 10 lanes go to 8 lanes of 3 tiles, each lane with a larger team, not
// to 10 lanes of which 4 take a third tile while the others end).
constexpr int effectLanes(int threads, int tiles) {
  const int perLane = threads <= kSmallTeam ? kThreadsPerSmallLane : kThreadsPerLane;
  const int64_t most = std::min(tiles, std::max(1, threads / perLane));
  if (most <= 1) return 1;
  const int64_t tilesPerLane = (int64_t(tiles) + most - 1) / most;
  return static_cast<int>((int64_t(tiles) + tilesPerLane - 1) / tilesPerLane);
}

// Threads each of `lanes` lanes is given out of a team of `threads`: every thread works,
// so lanes that do not divide the team evenly get one more each (the call's thread limit
// still holds them to `threads`): 32 threads on 6 lanes run 32, not 6 x 5.
constexpr int laneThreads(int threads, int lanes) {
  return lanes <= 1 ? std::max(1, threads) : std::max(1, (threads + lanes - 1) / lanes);
}

// Working memory a pixel of a tile takes at most over every setting (fine threshold and
// many passes take the most: the smoothing grid's bands): the tile's three float planes,
// its luma and accent planes, and per guide the filtered tile and the grid. The grid's
// bands depend on the range sampling and the team, so the figure is a measured one for a
// 1024 x 1024 tile, not a sum of fixed sizes: the most measured when each guide also held
// a detail and an energy plane, and kept, above what a lane takes now, with the editor's
// peaks measured against it (run_memory).
constexpr int64_t kTileBytesPerPixel = 110;

// Bytes of one lane's working memory for a tile of w x h pixels (borders included).
constexpr int64_t effectTileBytes(int64_t w, int64_t h) { return w * h * kTileBytesPerPixel; }

}  // namespace vleffect

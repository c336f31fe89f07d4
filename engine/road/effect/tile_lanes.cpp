#include "road/effect/tile_lanes.h"

#include <algorithm>

#include "foundation/parallel.h"

int tileSlots(int tiles, int lanes) {
  if (lanes <= 1 || tiles <= 1) return 1;
  return tiles > lanes ? 2 * lanes : lanes;
}

bool runTileLanes(int tiles, int lanes, int threadsPerLane, const std::function<bool(int)>& admit,
                  const std::function<void(int, int)>& work, const std::function<void(int)>& finish) {
  if (lanes <= 1 || tiles <= 1) {
    for (int t = 0; t < tiles; ++t) {
      if (!admit(t)) return false;
      work(0, t);
      finish(t);
    }
    return true;
  }
  const int threads = lanes * std::max(1, threadsPerLane);
  int worked = 0, finished = 0;  // tiles [finished, worked) are worked on and not yet taken back
  const auto finishWorked = [&] {
    for (; finished < worked; ++finished) finish(finished);
  };
  for (int first = 0; first < tiles; first += lanes) {
    const int count = std::min(lanes, tiles - first);
    for (int t = first; t < first + count; ++t)
      if (!admit(t)) {
        finishWorked();
        return false;
      }
    // Chunk 0 takes back the last wave (the lowest chunk: its failure is the earliest
    // tile's); the others work on this wave's tiles.
    const int back = finished < worked ? 1 : 0;
    vl::parallelTeams(
        count + back, 1, std::max(1, threads / count),
        [&](long chunk, long, long) {
          if (chunk < back)
            finishWorked();
          else
            work(static_cast<int>(chunk) - back, first + static_cast<int>(chunk) - back);
        },
        count + back);
    worked = first + count;
  }
  finishWorked();
  return true;
}

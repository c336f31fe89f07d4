/*
 * Runs the tiles one by one, or in waves whose parallel work ends before the next wave is
 * admitted.
 */
#include "effect/tile_lanes.h"

#include <algorithm>

#include "core/parallel.h"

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
  // With 4 lanes of 2 threads, 8 in all, 6 tiles make waves of 4 and 2, whose teams get 2 and 4
  // threads.
  const int threads = lanes * std::max(1, threadsPerLane);
  for (int first = 0; first < tiles; first += lanes) {
    const int count = std::min(lanes, tiles - first);
    // A refusal drops the whole wave: tiles admitted before it get neither work nor finish.
    for (int t = first; t < first + count; ++t)
      if (!admit(t)) return false;
    vl::parallelTeams(
        count, 1, std::max(1, threads / count),
        [&](long lane, long, long) { work(static_cast<int>(lane), first + static_cast<int>(lane)); }, count);
    for (int t = first; t < first + count; ++t) finish(t);
  }
  return true;
}

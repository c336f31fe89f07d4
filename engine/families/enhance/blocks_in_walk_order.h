// The blocks of a block processor's walk worked on side by side and written back in walk
// order. The block processors cross-fade each block's overlaps with what the blocks
// before it wrote, so blocks written back one after the other in walk order give the same
// bytes whatever ran at the same time.
#pragma once
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/block_proc_pmpn.h"  // the walks it runs (and their BlockGrid)
#include "foundation/tile_walk.h"

// The origins of a walk's blocks, in walk order.
inline std::vector<std::pair<int, int>> blockOrigins(BlockGrid walker) {
  std::vector<std::pair<int, int>> origins;
  do origins.emplace_back(walker.curX, walker.curY);
  while (walker.advanceBlock());
  return origins;
}

// For every block i of the walk over `origins`, on the engine's threads (vl::walkTiles):
// run(i, x, y, work, result) with a Work and a Result of its own (made by makeWork() and
// makeResult(), kept and handed to later blocks: the Work as soon as the block ends, the
// Result once it was written back), then, under the walk's lock, one call at a time:
// ended(), and write(i, result) for each block whose blocks before it were all written
// back, in walk order. go() (under the lock too) is asked before a block starts; false
// starts no more blocks (those running end and are written back as far as they can be).
// An exception (the one of the lowest block that threw) reaches the caller once the
// running blocks have ended; the Works and Results are freed then. On the way out without
// one, release(works, results) gets every Work and Result made (for the guard checks)
// before they are freed.
template <class Work, class Result, class MakeWork, class MakeResult, class Go, class Run, class Write, class Ended,
          class Release>
void runBlocksInWalkOrder(const std::vector<std::pair<int, int>>& origins, MakeWork makeWork, MakeResult makeResult,
                          Go go, Run run, Write write, Ended ended, Release release) {
  const long count = static_cast<long>(origins.size());
  const std::size_t n = origins.size();
  // Under the walk's lock: the blocks started and written back, what was made and what is
  // free to take, and for the walk's task k the block it runs (-1: none) and its sets.
  long started = 0, written = 0;
  std::vector<std::unique_ptr<Work>> works;
  std::vector<std::unique_ptr<Result>> results;
  std::vector<Work*> freeWorks;
  std::vector<Result*> freeResults;
  std::vector<long> blockOf(n, -1);
  std::vector<Work*> workOf(n, nullptr);
  std::vector<Result*> resultOf(n, nullptr), ready(n, nullptr);
  const auto take = [](auto& made, auto& free, auto make) {
    if (free.empty()) {
      made.push_back(make());
      return made.back().get();
    }
    auto* p = free.back();
    free.pop_back();
    return p;
  };
  vl::walkTiles(
      count,
      [&](long k) {
        if (!go()) return false;
        workOf[static_cast<std::size_t>(k)] = take(works, freeWorks, makeWork);
        resultOf[static_cast<std::size_t>(k)] = take(results, freeResults, makeResult);
        blockOf[static_cast<std::size_t>(k)] = started++;
        return true;
      },
      [&](long k) {
        const std::size_t t = static_cast<std::size_t>(k);
        const std::pair<int, int>& at = origins[static_cast<std::size_t>(blockOf[t])];
        run(blockOf[t], at.first, at.second, *workOf[t], *resultOf[t]);
      },
      [&](long k) {
        const std::size_t t = static_cast<std::size_t>(k);
        if (blockOf[t] < 0) return;
        freeWorks.push_back(workOf[t]);
        ready[static_cast<std::size_t>(blockOf[t])] = resultOf[t];
        ended();
        for (; written < count && ready[static_cast<std::size_t>(written)]; ++written) {
          Result* r = ready[static_cast<std::size_t>(written)];
          write(written, *r);
          freeResults.push_back(r);
        }
      });
  release(works, results);
}

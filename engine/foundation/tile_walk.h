// Blocks of an image worked on side by side under a progress callback that may cancel the
// walk: one coarse task a block on the engine's parallel helper, and the walk's own state
// (progress made, a cancel seen) kept by callbacks that run one at a time.
#pragma once
#include <mutex>

#include "foundation/parallel.h"

namespace vl {

// For each block k of 0 .. count - 1, on the engine's threads: before(k), which says
// whether the block runs (false once the walk was cancelled, or for a block with nothing
// to do); work(k) if it does; then after(k). before and after run one call at a time
// (under one lock, blocks in no set order), work side by side. An exception reaches the
// caller as parallelFor passes it on.
template <class Before, class Work, class After>
void walkTiles(long count, Before&& before, Work&& work, After&& after) {
  std::mutex lock;
  parallelFor(count, 1, [&](long begin, long end) {
    for (long k = begin; k < end; ++k) {
      bool go;
      {
        std::lock_guard<std::mutex> hold(lock);
        go = before(k);
      }
      if (go) work(k);
      std::lock_guard<std::mutex> hold(lock);
      after(k);
    }
  });
}

}  // namespace vl

// The block loop of the frame processors: blocks of a grid run in parallel, and before
// each block the node's progress callback is called, one call at a time, until it returns
// nonzero; that value is recorded, later blocks are skipped, and it is returned (0 when
// every block ran). Blocks whose origin lies outside width x height are skipped.
#pragma once
#include <mutex>

#include "foundation/library_setup.h"
#include "foundation/parallel.h"
#include "families/video/deinterlace_steps.h"
#include "families/video/frame_graph.h"

// block(x, y, bw, bh) for every block; traceProgress hands each callback result to the
// disabled progress trace.
template <class Block>
int runNodeBlocks(Frame& node, const DeinterlaceGrid& g, int width, int height, bool traceProgress, Block&& block) {
  std::mutex progressLock;
  int stop = 0;
  vl::parallelFor(g.count(), 1, [&](long begin, long end) {
    for (long k = begin; k < end; ++k) {
      int stopNow;
      {
        std::lock_guard<std::mutex> lock(progressLock);
        if (stop == 0 && node.progress) {
          stop = node.progress(node.progressContext);
          if (traceProgress) returnZero("CB: Progress  rc=", stop);
        }
        stopNow = stop;
      }
      const int x = static_cast<int>(k % g.bx) * g.bw, y = static_cast<int>(k / g.bx) * g.bh;
      if (stopNow == 0 && x < width && y < height) block(x, y, g.bw, g.bh);
    }
  });
  return stop;
}

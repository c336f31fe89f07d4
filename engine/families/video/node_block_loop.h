// The block loop of the frame processors: blocks of a grid run in parallel, and before
// each block the node's progress callback is called, one call at a time, until it returns
// nonzero; that value is recorded, later blocks are skipped, and it is returned (0 when
// every block ran). Blocks whose origin lies outside width x height are skipped.
#pragma once
#include "foundation/library_setup.h"
#include "foundation/tile_walk.h"
#include "families/video/deinterlace_steps.h"
#include "families/video/frame_graph.h"

// block(x, y, bw, bh) for every block; traceProgress hands each callback result to the
// disabled progress trace.
template <class Block>
int runNodeBlocks(Frame& node, const DeinterlaceGrid& g, int width, int height, bool traceProgress, Block&& block) {
  int stop = 0;
  const auto xOf = [&g](long k) { return static_cast<int>(k % g.bx) * g.bw; };
  const auto yOf = [&g](long k) { return static_cast<int>(k / g.bx) * g.bh; };
  vl::walkTiles(
      g.count(),
      [&](long k) {
        if (stop == 0 && node.progress) {
          stop = node.progress(node.progressContext);
          if (traceProgress) returnZero("CB: Progress  rc=", stop);
        }
        return stop == 0 && xOf(k) < width && yOf(k) < height;
      },
      [&](long k) { block(xOf(k), yOf(k), g.bw, g.bh); }, [](long) {});
  return stop;
}

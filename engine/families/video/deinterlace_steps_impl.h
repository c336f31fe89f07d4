// Template bodies of families/video/deinterlace_steps.h.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/parallel.h"

namespace deintsteps {

namespace detail {
// The buffers come from malloc, so they must go back through free, not delete.
struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

// Blocks may run at the same time on one shared block object and one output, so the callable must
// bear concurrent calls and keep its writes apart from those of other blocks.
template <class Block>
void runBlocks(Block& block, uint8_t* const* window, uint8_t* out, int width, int height, int currentIsEven,
               int topFieldFirst, float strength) {
  const DeinterlaceGrid g = deinterlaceBlockGrid(width, height, 1);
  vl::parallelFor(g.count(), 1, [&](long begin, long end) {
    for (long i = begin; i < end; ++i) {
      const int x = static_cast<int>(i % g.bx) * g.bw, y = static_cast<int>(i / g.bx) * g.bh;
      // Rounded-up block sizes can push a block wholly outside the frame: width 2 gives two
      // columns of width 2, and the second starts at x = 2.
      if (x < width && y < height)
        block(window, out, x, y, g.bw, g.bh, currentIsEven, topFieldFirst, strength);
    }
  });
}
}  // namespace detail

template <class Block>
int deinterlaceFrames(Block&& block, uint8_t* const* frames, int stride, int width, int height, const float* noise,
                      int mode, VideoProgressFn progress, void* ctx, int startPerMille, int endPerMille) {
  if (mode == 0 || mode == 1 || mode == 4) return 1;
  if (mode != 2 && mode != 3) return mode;
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  detail::Buffer out[7];
  // All seven buffers are obtained before any pass runs, so a failure returns with the frames
  // untouched and the earlier buffers freed by their owners.
  for (auto& b : out) {
    b.reset(static_cast<uint8_t*>(std::malloc(bytes)));
    if (!b) return -1;
  }
  const float strength = std::min(8.0f, std::max(5.0f, noise[0]));
  // Integer division drops the remainder: from 0 to 1000 the step is 142 and the last report is
  // 994.
  const int step = (endPerMille - startPerMille) / 7;
  for (int k = 0; k < 7; ++k) {
    // Two passes share each window: k = 0 and 1 use frames 0..4, and k = 6 uses frames 3..7.
    uint8_t* const* window = frames + k / 2;
    // What the blocks do not rebuild comes from the window's middle frame.
    std::memcpy(out[k].get(), window[2], bytes);
    const bool earlier = (k % 2) == 0;
    // In mode 2 the flag runs 0, 1, 0, 1, 0, 1, 0 over the passes; in mode 3 it is the opposite.
    const int currentIsEven = (earlier && mode == 3) || (!earlier && mode == 2) ? 1 : 0;
    detail::runBlocks(block, window, out[k].get(), width, height, currentIsEven, mode == 3 ? 1 : 0, strength);
    if (progress && progress(ctx, startPerMille + (k + 1) * step) == 0) return 1;
  }
  // Written back only after the last pass, because later windows still read the original frames;
  // pass 2, for instance, starts at frame 1.
  for (int k = 0; k < 7; ++k) std::memcpy(frames[k], out[k].get(), bytes);
  return 1;
}

template <class Block>
int deinterlace5Frames(Block&& block, uint8_t* const* frames, int count, int width, int height, uint8_t* dst,
                       int oddFirst, int earlierField, float strength) {
  if (count != 5) return 0;
  const int currentIsEven = earlierField ? (oddFirst == 0) : (oddFirst != 0);
  // Unlike deinterlaceFrames, nothing is copied into dst beforehand, so bytes the blocks do not
  // write keep what dst held.
  detail::runBlocks(block, frames, dst, width, height, currentIsEven ? 1 : 0, oddFirst == 0 ? 1 : 0, strength);
  return 1;
}

}  // namespace deintsteps

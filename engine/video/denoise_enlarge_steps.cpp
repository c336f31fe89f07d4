// Multi-frame denoise and denoise-and-2x of a video frame, block by block in parallel.
#include "video/denoise_enlarge_steps.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/parallel.h"
#include "video/sr_packed_front_ends.h"

// Derives the parameters of one run from the strength and three noise figures. With strength 1 and
// noise {2, 1, 1}, c is 3, level is raised to its floor of 4, candidates is 3, ownWeight is 0.5 /
// 4 = 0.125 and noise4 becomes {3, 4, 4, 4}: its first entry skips the floor.
DenoiseSettings denoiseSettings(float strength, const float* noise) {
  DenoiseSettings s;
  const float c = noise[0] + 0.5f * (noise[1] + noise[2]);
  s.level = std::max(4.0f, strength * c);
  s.candidates = strength < 0.5f ? 2 : strength < 1.5f ? 3 : 4;
  s.ownWeight = 0.5f / static_cast<float>(s.candidates + 1);
  const float m = std::max(c, s.level);
  s.noise4[0] = strength * c;
  s.noise4[1] = s.noise4[2] = s.noise4[3] = m;
  return s;
}

// Splits the frame into at least 2 x 2 blocks. The division truncates, so extra is added for the
// blocks to reach the far edge: width 1000 without enlarging gives bx = 10 and bw = 101, made even
// as 102, and 10 x 102 covers 1000.
DenoiseGrid denoiseBlockGrid(int width, int height, bool enlarge) {
  DenoiseGrid g;
  g.bx = std::max(2, width / (enlarge ? 192 : 96));
  g.by = std::max(2, height / (enlarge ? 128 : 96));
  const int extra = enlarge ? 2 : 1;
  g.bw = std::min(width, width / g.bx + extra);
  g.bh = std::min(height, height / g.by + extra);
  g.bw += g.bw & 1;
  g.bh += g.bh & 1;
  return g;
}

namespace {

// Runs block(x, y, bw, bh) over the grid in parallel and reports progress after every
// block; 1, or 0 when the callback cancelled.
template <class Block>
int runBlocks(const DenoiseGrid& g, int width, int height, VideoProgressFn progress, void* ctx, int startPerMille,
              int endPerMille, Block&& block) {
  const int step = std::max(1, (endPerMille - startPerMille) / g.count());
  std::mutex lock;
  int done = startPerMille;
  int result = 1;
  vl::parallelFor(g.count(), 1, [&](long begin, long end) {
    for (long i = begin; i < end; ++i) {
      // Blocks are numbered row by row: with bx = 10, block 23 is column 3 of row 2.
      const int x = static_cast<int>(i % g.bx) * g.bw, y = static_cast<int>(i / g.bx) * g.bh;
      bool go;
      {
        std::lock_guard<std::mutex> hold(lock);
        go = result == 1;
      }
      // Rounded-up block sizes can push the last columns or rows wholly outside the frame; those
      // are skipped, yet still count as progress. The block runs without the lock, otherwise the
      // threads would take turns.
      if (go && x < width && y < height) block(x, y, g.bw, g.bh);
      std::lock_guard<std::mutex> hold(lock);
      done += step;
      // Calling back under the lock keeps the calls one at a time with rising values. After a 0
      // the callback is not called again and blocks not yet started are skipped, while running
      // ones finish.
      if (result == 1 && progress && progress(ctx, done) == 0) result = 0;
    }
  });
  return result;
}

// Frame pointers as the ARGB front ends take them: one byte before the first pixel, so
// that the colour of a pixel lies at its bytes 1..3.
std::vector<const uint8_t*> argbFrames(uint8_t* const* frames, int n) {
  std::vector<const uint8_t*> p(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = frames[i] - 1;
  return p;
}

}  // namespace

int denoiseAndEnhance_v5(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                         int dstStride, const float* noise, VideoProgressFn progress, void* ctx, int startPerMille,
                         int endPerMille, float strength, float enhance) {
  // An even count is raised to the next odd one, 4 to 5, and argbFrames reads that many pointers,
  // so frames must hold them.
  const int F = count | 1;
  const DenoiseSettings s = denoiseSettings(strength, noise);
  const int pairK[2] = {s.candidates, s.candidates};
  const std::vector<const uint8_t*> in = argbFrames(frames, F);
  const std::vector<int> strides(static_cast<std::size_t>(F), srcStride);
  return runBlocks(denoiseBlockGrid(width, height, false), width, height, progress, ctx, startPerMille, endPerMille,
                   [&](int x, int y, int bw, int bh) {
                     // The output pointer is shifted back by one byte like the inputs, so both
                     // sides share the same pixel layout.
                     srDenoiseFrontARGB(0, in.data(), strides.data(), width, height, F, x, y, bw, bh, dst - 1,
                                        dstStride, pairK, 0, s.level, enhance, s.ownWeight, 1.0f, 0.62f);
                   });
}

int denoiseAnd2X_v5(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                    int dstStride, const float* noise, VideoProgressFn progress, void* ctx, int startPerMille,
                    int endPerMille, float strength, float enhance) {
  const int F = count | 1;
  const DenoiseSettings s = denoiseSettings(strength, noise);
  const int pairK[2] = {s.candidates, s.candidates};
  const std::vector<const uint8_t*> in = argbFrames(frames, F);
  const std::vector<int> strides(static_cast<std::size_t>(F), srcStride);
  return runBlocks(denoiseBlockGrid(width, height, true), width, height, progress, ctx, startPerMille, endPerMille,
                   [&](int x, int y, int bw, int bh) {
                     // Strength acts here through noise4 and pairK; level and ownWeight are not
                     // passed. denoiseSettings leaves scale4, gain4 and blend4 unassigned, so they
                     // arrive as the construction of DenoiseSettings left them.
                     srDenoise2XFrontARGB(in.data(), strides.data(), width, height, F, x, y, bw, bh, dst - 1,
                                          dstStride, s.noise4, s.scale4, s.gain4, pairK, s.blend4, 0, enhance);
                   });
}

// Multi-frame denoise and denoise-and-2x of a video frame, block by block in parallel.
#include "families/video/denoise_enlarge_steps.h"

#include <algorithm>
#include <vector>

#include "foundation/tile_walk.h"
#include "families/video/sr_packed_front_ends.h"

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
  int done = startPerMille;
  int result = 1;
  const auto xOf = [&g](long i) { return static_cast<int>(i % g.bx) * g.bw; };
  const auto yOf = [&g](long i) { return static_cast<int>(i / g.bx) * g.bh; };
  vl::walkTiles(
      g.count(), [&](long i) { return result == 1 && xOf(i) < width && yOf(i) < height; },
      [&](long i) { block(xOf(i), yOf(i), g.bw, g.bh); },
      [&](long) {
        done += step;
        if (result == 1 && progress && progress(ctx, done) == 0) result = 0;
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

// What the ARGB front ends take of the frames and the settings, the same for every block.
struct ArgbCall {
  int F;  // frame count, made odd
  DenoiseSettings s;
  int pairK[2];
  std::vector<const uint8_t*> in;
  std::vector<int> strides;
};

// Runs block(call, x, y, bw, bh) over the denoise block grid (the enlarging one when
// enlarge); 1, or 0 when the callback cancelled.
template <class Block>
int runArgbBlocks(uint8_t* const* frames, int count, int srcStride, int width, int height, const float* noise,
                  float strength, bool enlarge, VideoProgressFn progress, void* ctx, int startPerMille,
                  int endPerMille, Block&& block) {
  ArgbCall c;
  c.F = count | 1;
  c.s = denoiseSettings(strength, noise);
  c.pairK[0] = c.pairK[1] = c.s.candidates;
  c.in = argbFrames(frames, c.F);
  c.strides.assign(static_cast<std::size_t>(c.F), srcStride);
  return runBlocks(denoiseBlockGrid(width, height, enlarge), width, height, progress, ctx, startPerMille,
                   endPerMille, [&](int x, int y, int bw, int bh) { block(c, x, y, bw, bh); });
}

}  // namespace

int denoiseAndEnhance_v5(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                         int dstStride, const float* noise, VideoProgressFn progress, void* ctx, int startPerMille,
                         int endPerMille, float strength, float enhance) {
  return runArgbBlocks(frames, count, srcStride, width, height, noise, strength, false, progress, ctx, startPerMille,
                       endPerMille, [&](const ArgbCall& c, int x, int y, int bw, int bh) {
                         srDenoiseFrontARGB(0, c.in.data(), c.strides.data(), width, height, c.F, x, y, bw, bh,
                                            dst - 1, dstStride, c.pairK, 0, c.s.level, enhance, c.s.ownWeight, 1.0f,
                                            0.62f);
                       });
}

int denoiseAnd2X_v5(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                    int dstStride, const float* noise, VideoProgressFn progress, void* ctx, int startPerMille,
                    int endPerMille, float strength, float enhance) {
  return runArgbBlocks(frames, count, srcStride, width, height, noise, strength, true, progress, ctx, startPerMille,
                       endPerMille, [&](const ArgbCall& c, int x, int y, int bw, int bh) {
                         srDenoise2XFrontARGB(c.in.data(), c.strides.data(), width, height, c.F, x, y, bw, bh,
                                              dst - 1, dstStride, c.s.noise4, c.s.scale4, c.s.gain4, c.pairK,
                                              c.s.blend4, 0, enhance);
                       });
}

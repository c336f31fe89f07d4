// Denoise, denoise-and-2x and five-frame deinterlacing of a video frame, tile by tile
// through 3-byte RGB tile buffers: the denoise with its tiles side by side, the others on
// the calling thread.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/tile_walk.h"
#include "families/video/denoise_enlarge_steps.h"
#include "families/video/frame_field_drivers.h"
#include "families/video/frame_tiler.h"
#include "families/video/sr_packed_front_ends.h"

namespace {

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

// n buffers of the given size, or none when one cannot be had.
std::vector<Buffer> allocBuffers(int n, std::size_t bytes) {
  std::vector<Buffer> b(static_cast<std::size_t>(n));
  for (Buffer& p : b) {
    p.reset(static_cast<uint8_t*>(std::malloc(bytes)));
    if (!p) return {};
  }
  return b;
}

int even(int v) { return v + (v & 1); }

// Tile side for a frame side n: the wanted size limited to n, raised to even, and never
// without an inner part (a tile may then reach past the frame; the fetch repeats edges).
int tileSide(int wanted, int n, int margin) { return std::max(even(std::min(n, wanted)), 2 * margin + 2); }

// Walks the tiles of a frame: fetches the window of each of the n frames into tiles[k],
// runs process() and, when it succeeded, stores its result from `out` (scale 1 or 2)
// into dst. Progress after each tile, in steps that reach endPerMille with the last
// tile; 0 when cancelled, else 1.
template <class Process>
int walkTiles(uint8_t* const* frames, int n, int srcStride, int width, int height, uint8_t* dst, int dstStride,
              int tw, int th, int mx, int my, int scale, const std::vector<Buffer>& tiles, const uint8_t* out,
              int outStep, VideoProgressFn progress, void* ctx, int startPerMille, int endPerMille,
              Process&& process) {
  FrameTiler t;
  frameTilerInit(&t, tw, th, mx, my, 0, 0, width, height);
  const int step = std::max(1, (endPerMille - startPerMille) / (t.cols * t.rows));
  int done = startPerMille;
  do {
    for (int k = 0; k < n; ++k)
      frameTileFetch(tiles[static_cast<std::size_t>(k)].get(), 3 * tw, tw, th, frames[k], srcStride, width, height,
                     t.x, t.y);
    if (process())
      frameTileStore(dst, dstStride, scale * (t.x + mx), scale * (t.y + my), scale * t.curW, scale * t.curH, out,
                     outStep, scale * mx, scale * my);
    done += step;
    if (progress && progress(ctx, done) == 0) return 0;
  } while (frameTilerNext(&t));
  return 1;
}

std::vector<uint8_t*> pointers(const std::vector<Buffer>& b) {
  std::vector<uint8_t*> p;
  for (const Buffer& x : b) p.push_back(x.get());
  return p;
}

// A tile window of the walk (margin included) and the inner block it stores.
struct Tile {
  int x, y, w, h;
};

std::vector<Tile> tilesOf(int tw, int th, int mx, int my, int width, int height) {
  FrameTiler t;
  frameTilerInit(&t, tw, th, mx, my, 0, 0, width, height);
  std::vector<Tile> tiles;
  do tiles.push_back({t.x, t.y, t.curW, t.curH});
  while (frameTilerNext(&t));
  return tiles;
}

// As walkTiles at scale 1, the tiles side by side (one task a tile): each fetches the
// windows of the n frames into buffers of its own, runs process(buffers) and, when it
// succeeded, stores the inner block of buffer `out` into dst. A tile reads only the
// frames (dst is none of them) and writes only its own block of dst, so the tiles' order
// does not change the result. Progress after each tile, one call at a time, in steps
// that reach endPerMille with the last tile; a return of 0 (or a tile whose buffers
// cannot be had) skips the tiles not yet started and the walk returns 0, else 1.
template <class Process>
int walkTilesSideBySide(uint8_t* const* frames, int n, int srcStride, int width, int height, uint8_t* dst,
                        int dstStride, int tw, int th, int mx, int my, int out, VideoProgressFn progress, void* ctx,
                        int startPerMille, int endPerMille, Process&& process) {
  const std::vector<Tile> tiles = tilesOf(tw, th, mx, my, width, height);
  const long count = static_cast<long>(tiles.size());
  const int step = std::max(1, (endPerMille - startPerMille) / static_cast<int>(count));
  int done = startPerMille, result = 1;
  std::vector<char> refused(tiles.size(), 0);
  vl::walkTiles(
      count, [&](long) { return result == 1; },
      [&](long k) {
        const Tile& t = tiles[static_cast<std::size_t>(k)];
        const std::vector<Buffer> buffers = allocBuffers(n, 3 * static_cast<std::size_t>(tw) * th);
        if (buffers.empty()) {
          refused[static_cast<std::size_t>(k)] = 1;
          return;
        }
        const std::vector<uint8_t*> p = pointers(buffers);
        for (int i = 0; i < n; ++i)
          frameTileFetch(p[static_cast<std::size_t>(i)], 3 * tw, tw, th, frames[i], srcStride, width, height, t.x,
                         t.y);
        if (process(p.data()))
          frameTileStore(dst, dstStride, t.x + mx, t.y + my, t.w, t.h, p[static_cast<std::size_t>(out)], 3 * tw, mx,
                         my);
      },
      [&](long k) {
        if (refused[static_cast<std::size_t>(k)]) result = 0;
        done += step;
        if (result == 1 && progress && progress(ctx, done) == 0) result = 0;
      });
  return result;
}

}  // namespace

int denoiseAndEnhanceTiled(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                           int dstStride, const float* noise, VideoProgressFn progress, void* ctx, int startPerMille,
                           int endPerMille, float strength, float enhance) {
  const int F = count | 1, radius = F / 2;
  if (count < 1 || radius > 4) return 0;  // the denoise front end takes 1..9 frames
  const DenoiseSettings s = denoiseSettings(strength, noise);
  const int pairK[2] = {s.candidates, s.candidates};
  static constexpr float kCostSigma[2] = {4.5f, 4.5f};
  const int m = 4 * radius + 12, t = 96 - 2 * m;
  const int nx = std::max(1, width / t), ny = std::max(1, height / t);
  const int tw = tileSide(2 * m + width / nx + 1, width, m), th = tileSide(2 * m + height / ny + 1, height, m);
  return walkTilesSideBySide(frames, F, srcStride, width, height, dst, dstStride, tw, th, m, m, radius, progress, ctx,
                             startPerMille, endPerMille, [&](uint8_t* const* p) {
                               return srDenoiseFront(p, radius, tw, th, pairK, kCostSigma, 0, s.level, enhance,
                                                     s.ownWeight, 1.0f, 0.62f);
                             });
}

int denoiseAnd2XTiled(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                      int dstStride, const float* noise, VideoProgressFn progress, void* ctx, int startPerMille,
                      int endPerMille, float strength, float enhance) {
  const int F = count | 1;
  const DenoiseSettings s = denoiseSettings(strength, noise);
  const int pairK[2] = {s.candidates, s.candidates};
  static constexpr float kCostSigma[4] = {4.5f, 4.5f, 4.5f, 4.5f};
  constexpr int m = 26;
  const int nx = std::max(1, width / 140), ny = std::max(1, height / 76);
  const int tw = tileSide(width / nx + 53, width, m), th = tileSide(height / ny + 53, height, m);
  const std::vector<Buffer> tiles = allocBuffers(F, 3 * static_cast<std::size_t>(tw) * th);
  const std::vector<Buffer> out = allocBuffers(1, 12 * static_cast<std::size_t>(tw) * th);
  if (tiles.empty() || out.empty()) return 0;
  const std::vector<uint8_t*> p = pointers(tiles);
  return walkTiles(frames, F, srcStride, width, height, dst, dstStride, tw, th, m, m, 2, tiles, out[0].get(), 6 * tw,
                   progress, ctx, startPerMille, endPerMille, [&] {
                     return srDenoise2XFront(p.data(), F / 2, tw, th, out[0].get(), s.noise4, s.scale4, s.gain4,
                                             pairK, s.blend4, kCostSigma, kCostSigma, 0, enhance);
                   });
}

int deinterlace5FramesTiled(uint8_t* const* frames, int count, int srcStride, int width, int height, uint8_t* dst,
                            int dstStride, int oddFirst, int earlierField, float strength) {
  if (count != 5) return 0;
  const int W = std::abs(width), H = std::abs(height);
  constexpr int mx = 38, my = 76;
  const int tw = tileSide(W / std::max(1, W / 180) + 77, W, mx);
  const int th = tileSide(H / std::max(1, H / 104) + 153, H, my);
  const std::vector<Buffer> tiles = allocBuffers(5, 3 * static_cast<std::size_t>(tw) * th);
  if (tiles.empty()) return 0;
  const std::vector<uint8_t*> p = pointers(tiles);
  const int currentIsEven = earlierField != 0 ? (oddFirst == 0) : (oddFirst != 0);
  static constexpr float kTuning[2] = {4.0f, 4.0f};
  return walkTiles(frames, 5, srcStride, W, H, dst, dstStride, tw, th, mx, my, 1, tiles, p[2], 3 * tw, nullptr,
                   nullptr, 0, 0, [&] {
                     return deinterlaceYCbCr5Driver(p.data(), tw, th, currentIsEven,
                                             oddFirst == 0 ? 1 : 0, 2, kTuning, 0, strength, 0.05f, 1.0f, 0.62f);
                   });
}

/*
 * Walks a region of a packed frame in tiles whose windows overlap by their margins, and moves
 * pixels between four-sample frames and three-sample tiles. frameTilerInit works out the grid, and
 * place turns the current column and row into a window and an inner size, again after each step of
 * frameTilerNext. The fetch and store functions do not look at the tiler record; the caller passes
 * them positions, and each hands fetchTile or storeTile the first frame sample to move and a
 * conversion. A fetch also reads margin pixels, so storing into the frame being read feeds
 * processed pixels to later tiles.
 */
#include "families/video/frame_tiler.h"

#include <algorithm>
#include <stdexcept>

#include "families/video/window_span.h"

namespace {

// With a single column or row the first tile is also the last and takes the last size.
int innerOf(int index, int count, int inner, int last) { return index == count - 1 ? last : inner; }

// The window starts one margin before the inner block. With inner width 48, margin 8 and origin 0,
// column 0 starts at x = -8 and column 1 at 40, whose inner block begins at 48.
void place(FrameTiler* t) {
  t->curW = innerOf(t->col, t->cols, t->innerW, t->lastW);
  t->curH = innerOf(t->row, t->rows, t->innerH, t->lastH);
  t->x = t->col * t->innerW + t->originX - t->marginX;
  t->y = t->row * t->innerH + t->originY - t->marginY;
}

// A frame of four samples a pixel and a tile of three, steps in samples; the moved
// samples start at `first` in the frame pixel.
template <class F, class T, class In>
int fetchTile(T* tile, long tileStep, int tileW, int tileH, const F* frame, long frameStep, int W, int H, int x, int y,
              int first, In in) {
  // An empty tile or frame leaves the tile buffer untouched and still returns 1.
  if (tileW <= 0 || tileH <= 0 || W <= 0 || H <= 0) return 1;
  const WindowSpan xs = windowSpan(x, tileW, W), ys = windowSpan(y, tileH, H);
  forWindowRows(xs, ys, [&](int ty, int tx, int fy, int fx, int n) {
    // The long factors keep the offsets from being computed in int where long is wider. Each call
    // copies a run of n pixels that lie inside the frame.
    const F* s = frame + fy * frameStep + 4L * fx + first;
    T* d = tile + ty * tileStep + 3L * tx;
    for (int j = 0; j < n; ++j)
      for (int c = 0; c < 3; ++c) d[3 * j + c] = in(s[4 * j + c]);
  });
  // Must follow the copy: it is given only the tile, so the parts outside the frame are filled
  // from pixels already fetched. It takes its step in bytes, hence the sizeof(T).
  replicateWindowBands<T, 3>(tile, static_cast<int>(tileStep * sizeof(T)), tileW, tileH, xs, ys);
  return 1;
}

template <class F, class T, class Out>
int storeTile(F* frame, long frameStep, int x, int y, int w, int h, const T* tile, long tileStep, int tx, int ty,
              int first, Out out) {
  // There is no clipping here, so the block must lie inside both buffers. The frame sample that is
  // not moved keeps its value.
  for (int i = 0; i < h; ++i) {
    const T* s = tile + (ty + i) * tileStep + 3L * tx;
    F* d = frame + (y + i) * frameStep + 4L * x + first;
    for (int j = 0; j < w; ++j)
      for (int c = 0; c < 3; ++c) d[4 * j + c] = out(s[3 * j + c]);
  }
  return 1;
}

template <class V>
V same(V v) {
  return v;
}
// Limits before narrowing: 40000 becomes 32767, where a bare cast would give -25536.
int16_t toSigned(uint16_t v) { return static_cast<int16_t>(std::min<int>(v, 32767)); }
// The opposite direction: -5 is stored as 0 instead of 65531.
uint16_t toUnsigned(int16_t v) { return static_cast<uint16_t>(std::max<int>(v, 0)); }

}  // namespace

int frameTilerInit(FrameTiler* t, int tileW, int tileH, int marginX, int marginY, int originX, int originY, int width,
                   int height) {
  // A tile of exactly two margins would make innerW or innerH 0, the divisor of the grid counts
  // below. Both checks come before the first assignment, so a throw leaves the record unchanged.
  if (marginX < 0 || marginY < 0 || tileW <= 2 * marginX || tileH <= 2 * marginY)
    throw std::invalid_argument("frame tiler: a tile must be larger than its two margins");
  if (width <= 0 || height <= 0) throw std::invalid_argument("frame tiler: the region is empty");
  t->marginX = marginX;
  t->marginY = marginY;
  t->originX = originX;
  t->originY = originY;
  t->col = t->row = 0;
  t->innerW = tileW - 2 * marginX;
  t->innerH = tileH - 2 * marginY;
  // Rounded up, so a partial tile gets its own column. Width 100 with inner width 48 gives 147 /
  // 48 = 3 columns, and lastW below is 100 - 2 * 48 = 4.
  t->cols = (width + t->innerW - 1) / t->innerW;
  t->rows = (height + t->innerH - 1) / t->innerH;
  t->lastW = width - (t->cols - 1) * t->innerW;
  t->lastH = height - (t->rows - 1) * t->innerH;
  // Comes last because place reads the grid, the margins, the origin and the last sizes.
  place(t);
  return 1;
}

int frameTilerNext(FrameTiler* t) {
  if (t->col + 1 < t->cols) {
    ++t->col;
  } else {
    if (t->row + 1 >= t->rows) {
      // place is not called here, so x, y, curW and curH still hold the last tile's values; the
      // loop must stop at this 0.
      t->col = 0;
      t->row = t->rows;
      return 0;
    }
    t->col = 0;
    ++t->row;
  }
  place(t);
  return 1;
}

// Moves frame bytes 0..2, so byte 3 is the one left out; the ARGB pair below starts at 1 and
// leaves out byte 0.
int frameTileFetch(uint8_t* tile, int tileStep, int tileW, int tileH, const uint8_t* frame, int frameStep, int W, int H,
                   int x, int y) {
  return fetchTile(tile, tileStep, tileW, tileH, frame, frameStep, W,
                                                                     H, x, y, 0, same<uint8_t>);
}
int frameTileStore(uint8_t* frame, int frameStep, int x, int y, int w, int h, const uint8_t* tile, int tileStep, int tx,
                   int ty) {
  return storeTile(frame, frameStep, x, y, w, h, tile, tileStep, tx, ty, 0, same<uint8_t>);
}
int frameTileFetchARGB(uint8_t* tile, int tileStep, int tileW, int tileH, const uint8_t* frame, int frameStep, int W,
                       int H, int x, int y) {
  return fetchTile(tile, tileStep, tileW, tileH, frame, frameStep, W,
                                                                     H, x, y, 1, same<uint8_t>);
}
int frameTileStoreARGB(uint8_t* frame, int frameStep, int x, int y, int w, int h, const uint8_t* tile, int tileStep,
                       int tx, int ty) {
  return storeTile(frame, frameStep, x, y, w, h, tile, tileStep, tx, ty, 1, same<uint8_t>);
}
// Steps are in 16-bit samples, not bytes: a frame row of 1920 pixels needs a step of at least
// 7680.
int frameTileFetch16(uint16_t* tile, int tileStep, int tileW, int tileH, const uint16_t* frame, int frameStep, int W,
                     int H, int x, int y) {
  return fetchTile(tile, tileStep, tileW, tileH, frame,
                                                                          frameStep, W, H, x, y, 1, same<uint16_t>);
}
int frameTileStore16(uint16_t* frame, int frameStep, int x, int y, int w, int h, const uint16_t* tile, int tileStep,
                     int tx, int ty) {
  return storeTile(frame, frameStep, x, y, w, h, tile, tileStep, tx, ty, 1, same<uint16_t>);
}
int frameTileFetch16s(int16_t* tile, int tileStep, int tileW, int tileH, const uint16_t* frame, int frameStep, int W,
                      int H, int x, int y) {
  return fetchTile(tile, tileStep, tileW, tileH, frame, frameStep,
                                                                       W, H, x, y, 1, toSigned);
}
// Counterpart of frameTileFetch16s: processing may leave negative tile values, and toUnsigned
// stores them as 0.
int frameTileStore16s(uint16_t* frame, int frameStep, int x, int y, int w, int h, const int16_t* tile, int tileStep,
                      int tx, int ty) {
  return storeTile(frame, frameStep, x, y, w, h, tile, tileStep, tx, ty, 1, toUnsigned);
}

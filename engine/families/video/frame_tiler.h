// Walking a large packed frame in overlapping tiles: each tile window is cut out of the
// frame with a margin on every side, processed, and only its inner part is written back.
// The inner blocks of all tiles cover the region (originX, originY) .. (originX + width,
// originY + height) exactly once, columns first, then rows.
//
// Typical loop: frameTilerInit; do { frameTileFetch of the window (x, y) into the tile;
// process; frameTileStore of the tile's inner block (marginX, marginY, curW x curH) to
// (x + marginX, y + marginY) } while (frameTilerNext).
#pragma once
#include <cstdint>

struct FrameTiler {
  int32_t x, y;              // current tile window (margin included; may be negative)
  int32_t marginX, marginY;  // margin of every tile
  int32_t curW, curH;        // inner size of the current tile
  int32_t cols, rows;        // grid size
  int32_t col, row;          // current tile
  int32_t originX, originY;  // where the grid starts in the frame
  int32_t innerW, innerH;    // inner size of a full tile: tile size - 2 margins
  int32_t lastW, lastH;      // inner size of the last column and row
};

// Sets up the grid for tiles of tileW x tileH with the given margins over width x height
// pixels from (originX, originY); the first tile is current. Returns 1. Throws
// std::invalid_argument when a tile has no inner part (tileW <= 2 marginX, tileH <= 2
// marginY), a margin is negative or the region is empty.
int frameTilerInit(FrameTiler* t, int tileW, int tileH, int marginX, int marginY, int originX, int originY, int width,
                   int height);
// Moves to the next tile: 1, or 0 when the grid is done (the record then describes no
// tile until the next frameTilerInit).
int frameTilerNext(FrameTiler* t);

// Tile buffers hold tileW x tileH pixels of three samples (8-bit or 16-bit), frames four
// samples a pixel. A fetch fills the whole tile from the frame window at (x, y), pixels
// outside the W x H frame taking the nearest frame pixel; a store writes the w x h block
// at tile pixel (tx, ty) into the frame at (x, y) (the caller keeps it inside the frame;
// nothing is written when w or h is below 1). Only the moved samples of a frame pixel
// are read or written. All return 1.
//   frameTileFetch / frameTileStore          8-bit, frame bytes 0..2; steps in bytes
//   frameTileFetchARGB / frameTileStoreARGB  8-bit, frame bytes 1..3; steps in bytes
//   frameTileFetch16 / frameTileStore16      16-bit, frame samples 1..3; steps in samples
//   frameTileFetch16s / frameTileStore16s    as the 16-bit pair, the tile signed: frame
//                                            values above 32767 fetch as 32767, tile
//                                            values below 0 store as 0
int frameTileFetch(uint8_t* tile, int tileStep, int tileW, int tileH, const uint8_t* frame, int frameStep, int W, int H,
                   int x, int y);
int frameTileStore(uint8_t* frame, int frameStep, int x, int y, int w, int h, const uint8_t* tile, int tileStep, int tx,
                   int ty);
int frameTileFetchARGB(uint8_t* tile, int tileStep, int tileW, int tileH, const uint8_t* frame, int frameStep, int W,
                       int H, int x, int y);
int frameTileStoreARGB(uint8_t* frame, int frameStep, int x, int y, int w, int h, const uint8_t* tile, int tileStep,
                       int tx, int ty);
int frameTileFetch16(uint16_t* tile, int tileStep, int tileW, int tileH, const uint16_t* frame, int frameStep, int W,
                     int H, int x, int y);
int frameTileStore16(uint16_t* frame, int frameStep, int x, int y, int w, int h, const uint16_t* tile, int tileStep,
                     int tx, int ty);
int frameTileFetch16s(int16_t* tile, int tileStep, int tileW, int tileH, const uint16_t* frame, int frameStep, int W,
                      int H, int x, int y);
int frameTileStore16s(uint16_t* frame, int frameStep, int x, int y, int w, int h, const int16_t* tile, int tileStep,
                      int tx, int ty);

// Block fetch of the tiled block processors: fills a block from an image at (x, y),
// scaled to about 0..1, and fills the part of the block beyond the image's right and
// bottom edges by repeating the last copied column and row (the corner repeats the
// last copied pixel).
#pragma once
#include <cstdint>
#include <functional>

#include "foundation/img.h"

// From a packed RGB host image (pixel type 1: 8 bits, 3: 16 bits) of width x height
// into three planes (fetchBlock) or one three-channel image (fetchBlockC3) whose size is
// the block size: each sample becomes (v + 0.49) / 256 or (v + 0.49) / 32768. Returns 1,
// or 0 for another pixel type (nothing written). rowsDone (if given) is called once for
// each band of rows as the band is final (padding included), from the fetch's parallel
// chunks while the rows are warm.
using FetchRowsDone = std::function<void(int r0, int r1)>;
int fetchBlock(int pixelType, const uint8_t* src, int srcStep, int width, int height, int x, int y,
               GIMG<float>* planes[3], const FetchRowsDone* rowsDone = nullptr);
int fetchBlockC3(int pixelType, const uint8_t* src, int srcStep, int width, int height, int x, int y,
                 IMG3<float>* block);

// From `count` signed 16-bit planes of width x height sharing the row step `step` into
// the block planes: each sample becomes v / 32768.
void fetchBlockPlanes16s(const int16_t* const* planes, int count, int step, int width, int height, int x, int y,
                         GIMG<float>* const* blocks);

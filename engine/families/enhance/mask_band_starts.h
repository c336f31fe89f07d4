// Where each band of rows starts among the zero pixels of a mask, in row-major order:
// the matting system numbers its variables, and the drivers write its result back,
// band by band side by side.
#pragma once
#include <vector>

#include "foundation/img.h"
#include "foundation/parallel.h"

// start[b] is the number of zero pixels of `mask` in the bands before band b (bands of
// `grain` rows of `width` pixels); start[bands] is their count. Each band counts its own
// side by side; the starts are then summed in band order.
inline std::vector<long> zeroPixelBandStarts(const GIMG<unsigned char>* mask, int width, int height, long grain) {
  const long bands = vl::chunkCount(height, grain);
  std::vector<long> start(static_cast<std::size_t>(bands) + 1, 0);
  vl::parallelChunks(height, grain, [&](long b, long y0, long y1) {
    long n = 0;
    for (long y = y0; y < y1; ++y) {
      const unsigned char* m = mask->roiRow(static_cast<int>(y));
      for (int x = 0; x < width; ++x) n += m[x] == 0;
    }
    start[static_cast<std::size_t>(b) + 1] = n;
  });
  for (long b = 0; b < bands; ++b) start[static_cast<std::size_t>(b) + 1] += start[static_cast<std::size_t>(b)];
  return start;
}

// Pyramid layer steps of float planes with a symmetric 5-tap kernel k (k[0] = k[4],
// k[1] = k[3]; the usual one is 0.05, 0.25, 0.4, 0.25, 0.05), and the 2 x 2 box mean.
//
//   reduce: dst(x, y) = sum_{j,i} k[j] k[i] src(c(2x + i - 2), c(2y + j - 2))
//   expand: dst(x, y) = 4 sum_{j,i} k[j] k[i] src(c((x - i + 2) / 2), c((y - j + 2) / 2)),
//           the sum over the taps whose (x - i + 2) and (y - j + 2) are even
// where c() clamps an index into the source (the border sample repeats). A reduced side
// is half the source side rounded up (at least 1). Both filter along columns, then along rows, in
// single precision, taps in index order. Steps in bytes; source and destination must
// not overlap. Each returns kOk, kNullPtrErr or kSizeErr.
#pragma once
#include "prim/core.h"

namespace prim {

inline Size pyramidDownSize(Size s) {
  return {s.width > 1 ? (s.width + 1) / 2 : 1, s.height > 1 ? (s.height + 1) / 2 : 1};
}

// dst (pyramidDownSize(srcSize)) := src reduced by two.
Status pyramidReduce32f(const float* src, int srcStep, Size srcSize, float* dst, int dstStep, const float kernel[5]);

// dst (dstSize, each side 2 x the source side or one less) := src expanded by two.
Status pyramidExpand32f(const float* src, int srcStep, Size srcSize, float* dst, int dstStep, Size dstSize,
                        const float kernel[5]);

// The same for the destination rows y0 .. y1 - 1 only (each row depends on the source
// alone, so bands of rows may run side by side).
Status pyramidReduce32fRows(const float* src, int srcStep, Size srcSize, float* dst, int dstStep,
                            const float kernel[5], int y0, int y1);
Status pyramidExpand32fRows(const float* src, int srcStep, Size srcSize, float* dst, int dstStep, Size dstSize,
                            const float kernel[5], int y0, int y1);

// dst(x, y) := (src(x, y) + src(x + 1, y) + src(x, y + 1) + src(x + 1, y + 1)) / 4 over roi;
// reads one column and one row beyond it.
Status boxMean2x2_32f(const float* src, int srcStep, float* dst, int dstStep, Size roi);

}  // namespace prim

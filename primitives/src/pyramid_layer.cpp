/*
 * Shrinks float images by filtering and keeping every second sample, enlarges them with the
 * matching interpolation, and averages 2 x 2 neighbourhoods. Each pyramid step filters vertically
 * into a one-row scratch buffer, repeats its end samples as padding, then filters horizontally
 * into the output row. The whole-image calls hand the full height to the Rows variants, where
 * output rows do not depend on each other, so bands computed separately match a single call.
 */
#include "prim/pyramid_layer.h"

#include <algorithm>
#include <vector>

namespace prim {
namespace {

inline int clampIndex(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

const float* row(const float* base, int step, int y) { return rowPtr(base, step, y); }

}  // namespace

Status pyramidReduce32f(const float* src, int srcStep, Size srcSize, float* dst, int dstStep, const float kernel[5]) {
  return pyramidReduce32fRows(src, srcStep, srcSize, dst, dstStep, kernel, 0, pyramidDownSize(srcSize).height);
}

// Writes output rows [y0, y1) clipped to the image; dst still points at row 0 of the whole output,
// not at the band.
Status pyramidReduce32fRows(const float* src, int srcStep, Size srcSize, float* dst, int dstStep,
                            const float kernel[5], int y0, int y1) {
  if (!src || !dst || !kernel) return kNullPtrErr;
  if (isEmpty(srcSize)) return kSizeErr;
  const Size d = pyramidDownSize(srcSize);
  const int w = srcSize.width, h = srcSize.height;
  std::vector<float> tmp(static_cast<std::size_t>(w) + 4);
  float* t = tmp.data() + 2;  // t[-2..w+1], borders repeated
  for (int y = std::max(0, y0); y < std::min(d.height, y1); ++y) {
    const float* r[5];
    // Output row y is centred on source row 2y: for y = 0 the wanted rows -2 to 2 become 0, 0, 0,
    // 1, 2 when h is at least 3.
    for (int j = 0; j < 5; ++j) r[j] = row(src, srcStep, clampIndex(2 * y + j - 2, h));
    for (int x = 0; x < w; ++x)
      t[x] = kernel[0] * r[0][x] + kernel[1] * r[1][x] + kernel[2] * r[2][x] + kernel[3] * r[3][x] +
             kernel[4] * r[4][x];
    t[-2] = t[-1] = t[0];
    t[w] = t[w + 1] = t[w - 1];
    float* o = rowPtr(dst, dstStep, y);
    for (int x = 0; x < d.width; ++x) {
      const float* s = t + 2 * x - 2;
      o[x] = kernel[0] * s[0] + kernel[1] * s[1] + kernel[2] * s[2] + kernel[3] * s[3] + kernel[4] * s[4];
    }
  }
  return kOk;
}

Status pyramidExpand32f(const float* src, int srcStep, Size srcSize, float* dst, int dstStep, Size dstSize,
                        const float kernel[5]) {
  return pyramidExpand32fRows(src, srcStep, srcSize, dst, dstStep, dstSize, kernel, 0, dstSize.height);
}

Status pyramidExpand32fRows(const float* src, int srcStep, Size srcSize, float* dst, int dstStep, Size dstSize,
                            const float kernel[5], int y0, int y1) {
  if (!src || !dst || !kernel) return kNullPtrErr;
  if (isEmpty(srcSize) || isEmpty(dstSize)) return kSizeErr;
  const int w = srcSize.width, h = srcSize.height;
  std::vector<float> tmp(static_cast<std::size_t>(w) + 2);
  float* t = tmp.data() + 1;  // t[-1..w], borders repeated
  // Source samples sit at even output positions, so an output meets either taps 0, 2, 4 or taps 1,
  // 3. Doubling restores the gain: for {1, 4, 6, 4, 1} / 16 both subsets then sum to 1.
  const float e0 = 2 * kernel[0], e1 = 2 * kernel[1], e2 = 2 * kernel[2], e3 = 2 * kernel[3], e4 = 2 * kernel[4];
  for (int y = std::max(0, y0); y < std::min(dstSize.height, y1); ++y) {
    const int m = y >> 1;
    if ((y & 1) == 0) {
      const float* a = row(src, srcStep, clampIndex(m + 1, h));
      const float* b = row(src, srcStep, clampIndex(m, h));
      const float* c = row(src, srcStep, clampIndex(m - 1, h));
      for (int x = 0; x < w; ++x) t[x] = e0 * a[x] + e2 * b[x] + e4 * c[x];
    } else {
      const float* a = row(src, srcStep, clampIndex(m + 1, h));
      const float* b = row(src, srcStep, clampIndex(m, h));
      for (int x = 0; x < w; ++x) t[x] = e1 * a[x] + e3 * b[x];
    }
    t[-1] = t[0];
    t[w] = t[w - 1];
    float* o = rowPtr(dst, dstStep, y);
    for (int x = 0; x < dstSize.width; ++x) {
      // The cap keeps t[n + 1] inside the padding when dstSize.width exceeds 2 * w.
      const int n = std::min(x >> 1, w - 1);
      o[x] = (x & 1) == 0 ? e0 * t[n + 1] + e2 * t[n] + e4 * t[n - 1] : e1 * t[n + 1] + e3 * t[n];
    }
  }
  return kOk;
}

// Reads one column and one row past roi, so src must hold roi.width + 1 by roi.height + 1 samples.
Status boxMean2x2_32f(const float* src, int srcStep, float* dst, int dstStep, Size roi) {
  if (!src || !dst) return kNullPtrErr;
  if (isEmpty(roi)) return kSizeErr;
  for (int y = 0; y < roi.height; ++y) {
    const float* __restrict a = row(src, srcStep, y);
    const float* __restrict b = row(src, srcStep, y + 1);
    float* __restrict o = rowPtr(dst, dstStep, y);
    for (int x = 0; x < roi.width; ++x) o[x] = (a[x] + a[x + 1] + b[x] + b[x + 1]) * 0.25f;
  }
  return kOk;
}

}  // namespace prim

// Mean and value range of a float plane, per-chunk partials combined in chunk order.
#include "foundation/plane_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/parallel.h"

// Splits a plane's region into bands of rows, has each chunk write its result to its own slot, and
// folds the slots on the calling thread after parallelChunks returns. No two chunks share a slot,
// so no lock is needed. The mean adds samples into row sums and those into chunk sums, and the
// band layout follows from the region's size alone, which keeps its rounding repeatable.
double planeMean32f(const GIMG<float>& plane) {
  const int w = plane.roiWidth, h = plane.roiHeight;
  if (w <= 0 || h <= 0) return 0.0;
  const long grain = vl::rowGrain(h, w);
  std::vector<double> partial(static_cast<std::size_t>(vl::chunkCount(h, grain)), 0.0);
  vl::parallelChunks(h, grain, [&](long chunk, long y0, long y1) {
    double sum = 0.0;
    for (long y = y0; y < y1; ++y) {
      const float* p = plane.roiRow(static_cast<int>(y));
      double row = 0.0;
      for (int x = 0; x < w; ++x) row += p[x];
      sum += row;
    }
    partial[static_cast<std::size_t>(chunk)] = sum;
  });
  double sum = 0.0;
  for (double s : partial) sum += s;
  return sum / (static_cast<double>(w) * h);
}

void planeMinMax32f(const GIMG<float>& plane, float* minValue, float* maxValue) {
  const int w = plane.roiWidth, h = plane.roiHeight;
  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  if (w > 0 && h > 0) {
    const long grain = vl::rowGrain(h, w);
    const std::size_t n = static_cast<std::size_t>(vl::chunkCount(h, grain));
    // Slots start at +infinity and -infinity, so a chunk of only NaN samples does not affect the
    // fold.
    std::vector<float> los(n, lo), his(n, hi);
    vl::parallelChunks(h, grain, [&](long chunk, long y0, long y1) {
      float a = los[static_cast<std::size_t>(chunk)], b = his[static_cast<std::size_t>(chunk)];
      for (long y = y0; y < y1; ++y) {
        const float* p = plane.roiRow(static_cast<int>(y));
        for (int x = 0; x < w; ++x) {
          // The running value must come first: std::min(p[x], a) would return a NaN sample.
          a = std::min(a, p[x]);  // a NaN sample compares false and is passed over
          b = std::max(b, p[x]);
        }
      }
      los[static_cast<std::size_t>(chunk)] = a;
      his[static_cast<std::size_t>(chunk)] = b;
    });
    for (std::size_t i = 0; i < n; ++i) {
      lo = std::min(lo, los[i]);
      hi = std::max(hi, his[i]);
    }
  }
  if (!(lo <= hi)) lo = hi = 0.0f;
  *minValue = lo;
  *maxValue = hi;
}

#include "viewer_reduce.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/parallel.h"

namespace {

// One output pixel's source pixels along an axis: the first and their count, with the
// first and last weights (the inner ones weigh `inner`); the weights sum to 1 << 14.
struct Taps {
  int first = 0, count = 0;
  uint32_t firstWeight = 0, lastWeight = 0;
};

// Output pixel i starts at source position i x s / d (16.16 fixed point, each step rounded
// down); a whole source pixel weighs d / s of 1 << 14, rounded up.
struct Axis {
  std::vector<Taps> taps;
  uint32_t inner = 0;
  Axis(int s, int d) : taps(static_cast<size_t>(d)) {
    const int64_t step = (int64_t(s) << 16) / d;
    inner = static_cast<uint32_t>(((int64_t(d) << 14) + s - 1) / s);
    int64_t position = 0;
    for (Taps& t : taps) {
      t.first = static_cast<int>(position >> 16);
      t.firstWeight = static_cast<uint32_t>(((0x10000 - (position & 0xffff)) * inner) >> 16);
      int64_t left = (1 << 14) - int64_t(t.firstWeight);
      t.count = 1;
      while (left > inner) {
        left -= inner;
        ++t.count;
      }
      t.lastWeight = static_cast<uint32_t>(left);
      ++t.count;
      // The last source pixel of the axis is the last one read.
      t.count = std::min(t.count, s - t.first);
      position += step;
    }
  }
};

typedef uint32_t Lanes __attribute__((vector_size(16)));

inline Lanes pixel(const unsigned char* p) { return Lanes{p[0], p[1], p[2], p[3]}; }

// One source row across: each output pixel's weighted sum of its source pixels, a sixteenth.
__attribute__((target_clones("avx2", "default"))) void across(const unsigned char* __restrict row, const Axis& axis,
                                                              int width, Lanes* __restrict out) {
  const Taps* taps = axis.taps.data();
  const uint32_t inner = axis.inner;
  for (int x = 0; x < width; ++x) {
    const Taps t = taps[x];
    const unsigned char* p = row + static_cast<ptrdiff_t>(t.first) * 4;
    Lanes sum = pixel(p) * t.firstWeight;
    for (int k = 1; k + 1 < t.count; ++k) sum += pixel(p + 4 * k) * inner;
    if (t.count > 1) sum += pixel(p + 4 * (t.count - 1)) * t.lastWeight;
    out[x] = sum >> 4;
  }
}

__attribute__((target_clones("avx2", "default"))) void addWeighted(const Lanes* __restrict row, uint32_t weight,
                                                                   int width, bool first, Lanes* __restrict sum) {
  if (first)
    for (int x = 0; x < width; ++x) sum[x] = row[x] * weight;
  else
    for (int x = 0; x < width; ++x) sum[x] += row[x] * weight;
}

}  // namespace

bool reduceAsViewer(const unsigned char* src, int srcRowBytes, int srcW, int srcH, unsigned char* dst,
                    int dstRowBytes, int dstW, int dstH) {
  if (dstW < 1 || dstH < 1 || dstW >= srcW || dstH >= srcH) return false;
  const Axis horizontal(srcW, dstW), vertical(srcH, dstH);
  const double rowsPerOutput = double(srcH) / dstH + 1;
  vl::parallelRows(dstH, srcW, 2.0 * rowsPerOutput, [&](long y0, long y1) {
    std::vector<Lanes> row(static_cast<size_t>(dstW)), sum(static_cast<size_t>(dstW));
    int rowMade = -1;  // the source row whose sums `row` holds
    for (long y = y0; y < y1; ++y) {
      const Taps& t = vertical.taps[static_cast<size_t>(y)];
      for (int k = 0; k < t.count; ++k) {
        const int r = t.first + k;
        if (r != rowMade) across(src + static_cast<ptrdiff_t>(r) * srcRowBytes, horizontal, dstW, row.data());
        rowMade = r;
        const uint32_t w = k == 0 ? t.firstWeight : k + 1 == t.count ? t.lastWeight : vertical.inner;
        addWeighted(row.data(), w, dstW, k == 0, sum.data());
      }
      unsigned char* out = dst + static_cast<ptrdiff_t>(y) * dstRowBytes;
      for (int x = 0; x < dstW; ++x) {
        const Lanes s = sum[static_cast<size_t>(x)] >> 24;
        out[4 * x] = static_cast<unsigned char>(s[0]);
        out[4 * x + 1] = static_cast<unsigned char>(s[1]);
        out[4 * x + 2] = static_cast<unsigned char>(s[2]);
        out[4 * x + 3] = 255;
      }
    }
  });
  return true;
}

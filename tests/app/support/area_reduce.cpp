#include "area_reduce.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "foundation/parallel.h"

namespace {

// The source pixels under each output pixel along one axis and their weights (summing
// to 1): output i covers source [i x n / m, (i + 1) x n / m).
struct Span {
  int first = 0, count = 0;
  size_t weights = 0;  // index of the first weight
};

struct Axis {
  std::vector<Span> spans;
  std::vector<float> weights;
  Axis(int n, int m) : spans(static_cast<size_t>(m)) {
    const double ratio = double(n) / double(m);
    for (int i = 0; i < m; ++i) {
      const double begin = i * ratio, end = std::min(double(n), (i + 1) * ratio);
      const int first = std::min(n - 1, int(std::floor(begin)));
      const int last = std::max(first, std::min(n - 1, int(std::ceil(end)) - 1));
      Span& s = spans[static_cast<size_t>(i)];
      s.first = first;
      s.count = last - first + 1;
      s.weights = weights.size();
      for (int k = first; k <= last; ++k)
        weights.push_back(float((std::min(end, k + 1.0) - std::max(begin, double(k))) / (end - begin)));
    }
  }
};

// column[i] (+)= w x row[i]: one source row's share of an output row, down.
__attribute__((target_clones("avx2", "default"))) void weighDown(const unsigned char* __restrict row, float w, int n,
                                                                 bool first, float* __restrict column) {
  if (first)
    for (int i = 0; i < n; ++i) column[i] = w * row[i];
  else
    for (int i = 0; i < n; ++i) column[i] += w * row[i];
}

// Four lanes of floats: the four bytes of a pixel.
typedef float Lanes __attribute__((vector_size(16)));

// The output row from the weighted sum of its source rows: each pixel the weighted sum of
// the pixels of its span across, rounded.
__attribute__((target_clones("avx2", "default"))) void reduceAcross(const float* __restrict column, const Axis& across,
                                                                    int width, unsigned char* __restrict out) {
  const Span* spans = across.spans.data();
  const float* weights = across.weights.data();
  for (int x = 0; x < width; ++x) {
    const Span h = spans[x];
    const float* p = column + static_cast<ptrdiff_t>(h.first) * 4;
    const float* wx = weights + h.weights;
    Lanes sum = {0, 0, 0, 0};
    for (int k = 0; k < h.count; ++k) {
      Lanes pixel;
      std::memcpy(&pixel, p + 4 * k, sizeof pixel);
      sum += wx[k] * pixel;
    }
    for (int c = 0; c < 4; ++c) out[4 * x + c] = static_cast<unsigned char>(std::min(255.0f, sum[c] + 0.5f));
  }
}

}  // namespace

void reduceByArea(const unsigned char* src, int srcRowBytes, int srcW, int srcH, unsigned char* dst, int dstRowBytes,
                  int dstW, int dstH) {
  if (srcW < 1 || srcH < 1 || dstW < 1 || dstH < 1) return;
  const Axis across(srcW, dstW), down(srcH, dstH);
  const double rowsPerOutput = double(srcH) / dstH + 1;
  vl::parallelRows(dstH, srcW, 4.0 * rowsPerOutput, [&](long y0, long y1) {
    std::vector<float> column(static_cast<size_t>(srcW) * 4);
    for (long y = y0; y < y1; ++y) {
      const Span& v = down.spans[static_cast<size_t>(y)];
      for (int j = 0; j < v.count; ++j)
        weighDown(src + static_cast<ptrdiff_t>(v.first + j) * srcRowBytes, down.weights[v.weights + j], srcW * 4,
                  j == 0, column.data());
      reduceAcross(column.data(), across, dstW, dst + static_cast<ptrdiff_t>(y) * dstRowBytes);
    }
  });
}

// Field-mode detection of the video pipeline: progressive, or which field comes first.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "foundation/parallel.h"
#include "families/video/deinterlace_steps.h"

namespace {

// Luma (1225 b0 + 2404 b1 + 467 b2 + 2048) >> 12 of each 4-byte pixel.
void frameLuma(const uint8_t* frame, int stride, int width, int height, uint8_t* out) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = frame + static_cast<std::ptrdiff_t>(y) * stride;
    uint8_t* o = out + static_cast<std::ptrdiff_t>(y) * width;
    for (int x = 0; x < width; ++x, in += 4) o[x] = static_cast<uint8_t>((1225 * in[0] + 2404 * in[1] + 467 * in[2] + 2048) >> 12);
  }
}

// Each field of L smoothed by the 5 x 5 Gaussian (weights summing to 571) into T: the
// even field from row 4, the odd field from row 5, from column 2, over (width - 4) x
// (height / 2 - 6) field pixels; T is zero elsewhere.
void smoothFields(const uint8_t* L, uint8_t* T, int width, int height) {
  static constexpr int k[5][5] = {{2, 7, 12, 7, 2},
                                  {7, 31, 52, 31, 7},
                                  {12, 52, 127, 52, 12},
                                  {7, 31, 52, 31, 7},
                                  {2, 7, 12, 7, 2}};
  std::fill(T, T + static_cast<std::size_t>(width) * height, uint8_t(0));
  const int rows = height / 2 - 6, cols = width - 4;
  const std::ptrdiff_t step = 2 * static_cast<std::ptrdiff_t>(width);
  for (int first = 4; first <= 5; ++first)
    for (int i = 0; i < rows; ++i) {
      const uint8_t* c = L + (first + 2 * i) * static_cast<std::ptrdiff_t>(width) + 2;
      uint8_t* o = T + (first + 2 * i) * static_cast<std::ptrdiff_t>(width) + 2;
      for (int x = 0; x < cols; ++x) {
        int s = 0;
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx) s += k[dy + 2][dx + 2] * c[dy * step + x + dx];
        o[x] = static_cast<uint8_t>((static_cast<int64_t>(s + 286) * 29382) >> 24);
      }
    }
}

inline int mean2(int a, int b) {
  const int s = a + b;
  return (s + ((s >> 1) & 1)) >> 1;
}

}  // namespace

int fieldMatchNorms(const uint8_t* A, const uint8_t* B, int step, int width, int height, double out[6]) {
  const int hh = height / 2;
  auto row = [step](const uint8_t* p, int y) { return p + static_cast<std::ptrdiff_t>(y) * step; };
  // Field rows j of the half-height images, the window rows 4 .. hh - 5, columns 8 .. width - 9.
  for (int odd = 0; odd < 2; ++odd) {
    double sum[3] = {0, 0, 0};
    for (int j = 4; j < hh - 4; ++j) {
      // even pass: T0 = A row 2 + 2 j, T1 = mean(A rows 2 j + 1, 2 j + 3); odd pass: T0 = A
      // row 1 + 2 j, T1 = mean(A rows 2 j, 2 j + 2).
      const int own = odd ? 1 + 2 * j : 2 + 2 * j;
      const uint8_t* a = row(A, own);
      const uint8_t* b = row(B, own);
      const uint8_t* u = row(A, odd ? 2 * j : 2 * j + 1);
      const uint8_t* d = row(A, odd ? 2 * j + 2 : 2 * j + 3);
      int64_t s0 = 0, s1 = 0, s2 = 0;
      for (int x = 8; x < width - 8; ++x) {
        const int t1 = mean2(u[x], d[x]);
        const int e0 = a[x] - t1, e1 = b[x] - t1, e2 = b[x] - a[x];
        s0 += e0 * e0;
        s1 += e1 * e1;
        s2 += e2 * e2;
      }
      sum[0] += static_cast<double>(s0);
      sum[1] += static_cast<double>(s1);
      sum[2] += static_cast<double>(s2);
    }
    for (int k = 0; k < 3; ++k) out[3 * odd + k] = std::sqrt(sum[k]);
  }
  return 1;
}

int detectFieldMode(uint8_t* const* frames, int count, int stride, int width, int height, double threshold) {
  if (width < 500 || height < 400) return 1;
  if (count < 4) return -1;
  const std::size_t area = static_cast<std::size_t>(width) * height;
  std::vector<uint8_t> luma, work;
  try {
    luma.resize(4 * area);
    work.resize(4 * area);  // one smoothing buffer per frame, so the frames run side by side
  } catch (const std::bad_alloc&) {
    return -1;
  }
  vl::parallelFor(4, 1, [&](long begin, long end) {
    for (long k = begin; k < end; ++k) {
      uint8_t* L = luma.data() + k * area;
      frameLuma(frames[k], stride, width, height, L);
      smoothFields(L, work.data() + k * area, width, height);
      std::copy(work.data() + k * area, work.data() + (k + 1) * area, L);
    }
  });
  double r[3][6];
  for (int p = 0; p < 3; ++p)
    fieldMatchNorms(luma.data() + p * area, luma.data() + (p + 1) * area, width, width, height, r[p]);
  double own = 0, next = 0, motion = 1e-15;
  for (int p = 0; p < 3; ++p) {
    own += r[p][1] - r[p][0];
    next += r[p][4] - r[p][3];
    motion += r[p][2] + r[p][5];
  }
  const double v = 2 * (std::fabs(own) - std::fabs(next)) / motion;
  if (v > threshold) return 2;
  if (v < -threshold) return 3;
  return 1;
}

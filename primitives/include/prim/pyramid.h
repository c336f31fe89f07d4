// Gaussian pyramid steps of float planes with the 5-tap kernel (1, 4, 6, 4, 1) / 16:
//   down: smooth, keep every second pixel of every second row (w x h -> w / 2 x h / 2);
//   up:   insert zeros to twice the size and smooth with the kernel scaled by 4
//         (per axis: even outputs (a + 6 b + c) / 8, odd outputs (b + c) / 2).
// Samples beyond the plane mirror about the edge sample (reflection without repeat).
// Both work on a range of output rows [y0, y1) so that callers may spread the rows over
// threads; every output sample is computed the same way whatever the range. Steps in
// bytes. kOk, kNullPtrErr, or kSizeErr for a plane under 2 x 2 (down) or an empty one.
#pragma once
#include <algorithm>
#include <vector>

#include "prim/detail.h"

namespace prim {

namespace pyrdetail {
inline int mirror(int i, int n) { return i < 0 ? std::min(-i, n - 1) : (i >= n ? std::max(2 * n - 2 - i, 0) : i); }
}  // namespace pyrdetail

// Output rows [y0, y1) of pyramid-down of src (srcSize) into dst (srcSize / 2).
inline Status pyrDownRows32f(const float* src, int srcStep, Size srcSize, float* dst, int dstStep, int y0, int y1) {
  if (Status st = detail::check(srcSize, src, dst)) return st;
  const int w = srcSize.width, h = srcSize.height, ow = w / 2;
  if (ow < 1 || h / 2 < 1) return kSizeErr;
  std::vector<float> col(static_cast<std::size_t>(w) + 4);
  for (int y = y0; y < y1; ++y) {
    const float* r[5];
    for (int j = 0; j < 5; ++j) r[j] = rowPtr(src, srcStep, pyrdetail::mirror(2 * y + j - 2, h));
    float* __restrict c = col.data() + 2;
    for (int x = 0; x < w; ++x)
      c[x] = ((r[0][x] + r[4][x]) + 4.0f * (r[1][x] + r[3][x]) + 6.0f * r[2][x]) * (1.0f / 16.0f);
    c[-1] = c[pyrdetail::mirror(-1, w)];
    c[-2] = c[pyrdetail::mirror(-2, w)];
    c[w] = c[pyrdetail::mirror(w, w)];
    c[w + 1] = c[pyrdetail::mirror(w + 1, w)];
    float* __restrict d = rowPtr(dst, dstStep, y);
    for (int x = 0; x < ow; ++x) {
      const float* p = c + 2 * x;
      d[x] = ((p[-2] + p[2]) + 4.0f * (p[-1] + p[1]) + 6.0f * p[0]) * (1.0f / 16.0f);
    }
  }
  return kOk;
}

// Output rows [y0, y1) of pyramid-up of src (srcSize) into dst (2 x srcSize).
inline Status pyrUpRows32f(const float* src, int srcStep, Size srcSize, float* dst, int dstStep, int y0, int y1) {
  if (Status st = detail::check(srcSize, src, dst)) return st;
  const int w = srcSize.width, h = srcSize.height;
  std::vector<float> row(static_cast<std::size_t>(w) + 1);
  for (int y = y0; y < y1; ++y) {
    // Vertical: even rows (a + 6 b + c) / 8, odd rows (b + c) / 2, of the source rows.
    const int i = y / 2;
    float* __restrict t = row.data();
    if (y % 2 == 0) {
      const float* a = rowPtr(src, srcStep, pyrdetail::mirror(i - 1, h));
      const float* b = rowPtr(src, srcStep, i);
      const float* c = rowPtr(src, srcStep, pyrdetail::mirror(i + 1, h));
      for (int x = 0; x < w; ++x) t[x] = ((a[x] + c[x]) + 6.0f * b[x]) * 0.125f;
    } else {
      const float* b = rowPtr(src, srcStep, i);
      const float* c = rowPtr(src, srcStep, pyrdetail::mirror(i + 1, h));
      for (int x = 0; x < w; ++x) t[x] = (b[x] + c[x]) * 0.5f;
    }
    t[w] = t[pyrdetail::mirror(w, w)];
    float* __restrict d = rowPtr(dst, dstStep, y);
    for (int x = 0; x < w; ++x) {
      const float left = t[pyrdetail::mirror(x - 1, w)];
      d[2 * x] = ((left + t[x + 1]) + 6.0f * t[x]) * 0.125f;
      d[2 * x + 1] = (t[x] + t[x + 1]) * 0.5f;
    }
  }
  return kOk;
}

}  // namespace prim

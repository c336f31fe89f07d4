/*
 * Computes Sobel gradients of 8-bit images and turns a pair of gradient planes into a binary Canny
 * edge map. The gradient step writes the 16-bit dx and dy planes that the edge step takes as
 * input. The edge step works entirely in a caller-supplied buffer, which must hold at least
 * cannyBufferSize bytes for the same region. It thins the gradient magnitude to ridges, then grows
 * edges from strong pixels through connected weak ones.
 */
#include "prim/edge_detect.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "prim/detail.h"

namespace prim {

// Both kernels are separable, so each row is first reduced to column sums and then filtered along
// x. On a ramp rising by 1 per column, mask 3 gives dx = 4 * 2 = 8 and dy = 0 away from the
// borders.
Status sobel8u16s(const uint8_t* src, int srcStep, int16_t* dx, int dxStep, int16_t* dy, int dyStep, Size roi,
                  int mask) {
  if (Status st = detail::check(roi, src, dx, dy)) return st;
  if (mask != 3 && mask != 5) return kSizeErr;
  static const int kDeriv3[3] = {-1, 0, 1}, kSmooth3[3] = {1, 2, 1};
  static const int kDeriv5[5] = {-1, -2, 0, 2, 1}, kSmooth5[5] = {1, 4, 6, 4, 1};
  const int r = mask / 2;
  const int* deriv = mask == 3 ? kDeriv3 : kDeriv5;
  const int* smooth = mask == 3 ? kSmooth3 : kSmooth5;
  const int w = roi.width, h = roi.height;
  // Column sums of the rows around y over the padded width: vs smoothed, vd differentiated.
  std::vector<int32_t> vs(static_cast<std::size_t>(w + 2 * r)), vd(vs.size());
  std::vector<const uint8_t*> rows(static_cast<std::size_t>(mask));
  for (int y = 0; y < h; ++y) {
    // Clamping repeats the edge rows, so nothing outside the region is read: for y = 0 and mask 3
    // the rows are 0, 0, 1.
    for (int j = 0; j < mask; ++j) rows[j] = rowPtr(src, srcStep, std::clamp(y + j - r, 0, h - 1));
    for (int i = 0; i < w + 2 * r; ++i) {
      const int x = std::clamp(i - r, 0, w - 1);
      int32_t s = 0, d = 0;
      for (int j = 0; j < mask; ++j) {
        s += smooth[j] * rows[j][x];
        d += deriv[j] * rows[j][x];
      }
      vs[i] = s;
      vd[i] = d;
    }
    int16_t* ox = rowPtr(dx, dxStep, y);
    int16_t* oy = rowPtr(dy, dyStep, y);
    for (int x = 0; x < w; ++x) {
      int32_t gx = 0, gy = 0;
      for (int j = 0; j < mask; ++j) {
        // Entry x + j of the padded sums belongs to column x + j - r, which centres the taps on x.
        gx += deriv[j] * vs[x + j];
        gy += smooth[j] * vd[x + j];
      }
      // The cast loses nothing: the largest magnitude, for mask 5, is 3 * 16 * 255 = 12240.
      ox[x] = static_cast<int16_t>(gx);
      oy[x] = static_cast<int16_t>(gy);
    }
  }
  return kOk;
}

std::size_t cannyBufferSize(Size roi) {
  if (isEmpty(roi)) return 0;
  const std::size_t padded = static_cast<std::size_t>(roi.width + 2) * static_cast<std::size_t>(roi.height + 2);
  const std::size_t pixels = static_cast<std::size_t>(roi.width) * static_cast<std::size_t>(roi.height);
  // Magnitudes and states have a one-pixel frame, the stack has one entry per pixel. A 4 x 3
  // region needs 30 * 4 + 30 + 12 * 4 = 198 bytes.
  return padded * sizeof(int32_t) + padded + pixels * sizeof(int32_t);
}

Status canny16s8u(const int16_t* dx, int dxStep, const int16_t* dy, int dyStep, uint8_t* dst, int dstStep,
                  Size roi, float low, float high, uint8_t* buffer) {
  if (Status st = detail::check(roi, dx, dy, dst, buffer)) return st;
  const int w = roi.width, h = roi.height, pw = w + 2;
  const std::size_t padded = static_cast<std::size_t>(pw) * static_cast<std::size_t>(h + 2);
  int32_t* mag = reinterpret_cast<int32_t*>(buffer);
  uint8_t* state = buffer + padded * sizeof(int32_t);  // 0 none, 1 candidate, 2 edge
  int32_t* stack = reinterpret_cast<int32_t*>(state + padded);
  // The zeroed frame lets the neighbour accesses below skip bounds checks: its magnitude is 0 and
  // its state is not a candidate.
  std::fill(mag, mag + padded, 0);
  std::fill(state, state + padded, uint8_t{0});
  for (int y = 0; y < h; ++y) {
    const int16_t* gx = rowPtr(dx, dxStep, y);
    const int16_t* gy = rowPtr(dy, dyStep, y);
    int32_t* m = mag + (y + 1) * pw + 1;
    // Widening first keeps abs(-32768) valid and leaves room for a sum of up to 65536.
    for (int x = 0; x < w; ++x) m[x] = std::abs(static_cast<int32_t>(gx[x])) + std::abs(static_cast<int32_t>(gy[x]));
  }
  constexpr float kTan22 = 0.41421356f, kTan67 = 2.41421356f;
  long top = 0;
  for (int y = 0; y < h; ++y) {
    const int16_t* gx = rowPtr(dx, dxStep, y);
    const int16_t* gy = rowPtr(dy, dyStep, y);
    for (int x = 0; x < w; ++x) {
      const int p = (y + 1) * pw + x + 1;
      const int32_t m = mag[p];
      if (!(static_cast<float>(m) > low)) continue;
      const float ax = std::abs(static_cast<float>(gx[x])), ay = std::abs(static_cast<float>(gy[x]));
      int step;  // offset of the neighbour ahead along the gradient
      // The tangents of 22.5 and 67.5 degrees split directions into four sectors without an
      // arctangent. For gx = 100, gy = 60, 60 lies between 41.4 and 241.4 and the signs agree, so
      // the neighbour is down and right (pw + 1).
      if (ay < ax * kTan22)
        step = 1;
      else if (ay > ax * kTan67)
        step = pw;
      else
        step = (gx[x] > 0) == (gy[x] > 0) ? pw + 1 : pw - 1;
      // Strict on one side only, so of two equal neighbours along the gradient the first survives
      // instead of both or neither.
      if (!(m > mag[p - step] && m >= mag[p + step])) continue;
      if (static_cast<float>(m) > high) {
        state[p] = 2;
        stack[top++] = p;
      } else {
        state[p] = 1;
      }
    }
  }
  const int around[8] = {-pw - 1, -pw, -pw + 1, -1, 1, pw - 1, pw, pw + 1};
  // A pixel is pushed only when its state becomes 2, hence at most once, which bounds the stack by
  // the pixel count. Candidates not reached stay at 1 and come out as 0.
  while (top > 0) {
    const int p = stack[--top];
    for (int d : around)
      if (state[p + d] == 1) {
        state[p + d] = 2;
        stack[top++] = p + d;
      }
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = state + (y + 1) * pw + 1;
    uint8_t* d = rowPtr(dst, dstStep, y);
    for (int x = 0; x < w; ++x) d[x] = s[x] == 2 ? 255 : 0;
  }
  return kOk;
}

}  // namespace prim

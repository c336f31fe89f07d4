// Shared pieces of the multi-frame front ends: the block window and records that release
// themselves (in reverse order) on every way out.
#pragma once
#include <algorithm>

#include "foundation/plane_image.h"

namespace srfront {

// The windows of the multi-frame 2x zoom front ends: seven frames around the centre one,
// each block widened by 38 pixels on every side.
constexpr int kZoomMargin = 38;
constexpr int kZoomFrames = 7;
constexpr int kZoomCentre = 3;

// A block clipped to the frame and widened by a margin on every side.
struct BlockWindow {
  int cw = 0, ch = 0;      // the block clipped to the frame
  int x0 = 0, y0 = 0;      // window origin (x - margin, y - margin)
  int padW = 0, padH = 0;  // window size
  bool empty() const { return cw <= 0 || ch <= 0; }
};

// evenHeight: the window height rounded up to an even number. A block whose origin lies
// outside the frame or whose size is not positive gives an empty window.
inline BlockWindow blockWindow(int width, int height, int x, int y, int blockWidth, int blockHeight, int margin,
                               bool evenHeight) {
  BlockWindow b;
  if (x < 0 || y < 0 || x >= width || y >= height || blockWidth <= 0 || blockHeight <= 0) return b;
  b.cw = std::min(blockWidth, width - x);
  b.ch = std::min(blockHeight, height - y);
  b.x0 = x - margin;
  b.y0 = y - margin;
  b.padW = b.cw + 2 * margin;
  b.padH = b.ch + 2 * margin;
  if (evenHeight && b.padH % 2 != 0) ++b.padH;
  return b;
}

// N records of one kind, allocated one by one and released in reverse order.
template <class Rec, int N>
struct Records {
  Rec rec[N] = {};
  Records() = default;
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;
  ~Records() {
    for (int i = N - 1; i >= 0; --i) releaseRecord(&rec[i]);
  }
  Rec& operator[](int i) { return rec[i]; }
  Rec* data() { return rec; }
};

template <class T>
bool anyNull(T* const* p, int n) {
  if (!p) return true;
  for (int i = 0; i < n; ++i)
    if (!p[i]) return true;
  return false;
}

}  // namespace srfront

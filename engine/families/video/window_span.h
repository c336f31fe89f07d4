// Where a window of w samples at a signed origin x meets a frame of W samples (one
// axis): the `count` frame samples from `src` land at window position `off`; the `off`
// positions before and the `after` positions behind them repeat the nearest of those.
// A window wholly outside the frame takes the one nearest frame sample. Needs w, W >= 1.
#pragma once
#include <algorithm>

#include "foundation/borders.h"

struct WindowSpan {
  int src, off, count, after;
};

inline WindowSpan windowSpan(int x, int w, int W) {
  WindowSpan s{x, 0, w, 0};
  if (x < 0) {
    s.off = -x;
    s.count = w + x;
    s.src = 0;
  }
  if (s.src + s.count > W) s.count = W - s.src;
  if (s.count <= 0) {  // wholly before (x + w <= 0) or behind (x >= W) the frame
    const bool before = x < 0;
    s.src = before ? 0 : W - 1;
    s.off = before ? w - 1 : 0;
    s.count = 1;
  }
  s.after = w - s.off - s.count;
  return s;
}

// Calls put(windowRow, windowColumn, frameRow, frameColumn, count) for each window row
// that holds frame pixels; the caller then replicates the bands (top = ys.off, bottom =
// ys.after, left = xs.off, right = xs.after).
template <class Put>
void forWindowRows(const WindowSpan& xs, const WindowSpan& ys, Put put) {
  for (int i = 0; i < ys.count; ++i) put(ys.off + i, xs.off, ys.src + i, xs.src, xs.count);
}

// The bands of a window plane of N interleaved samples a pixel filled from the copied block.
template <class T, int N = 1>
void replicateWindowBands(T* data, int step, int w, int h, const WindowSpan& xs, const WindowSpan& ys) {
  replicateEdges<T, N>(data, step, {w, h}, ys.off, ys.after, xs.off, xs.after);
}

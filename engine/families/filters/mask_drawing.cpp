/*
 * Reduces every shape to horizontal spans: a line becomes a run of discs, a disc becomes a stack
 * of rows, and the row writer clips each span and fills it with memset. That writer holds the null
 * check and the final clipping, so the loops above it trim their ranges only to save work.
 * Overlapping discs rewrite pixels with the same value, which makes the drawing order irrelevant.
 */
#include "families/filters/mask_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "prim/core.h"

int drawHLine8u(uint8_t* data, int step, int width, int height, int x0, int x1, int y,
                uint8_t value) {
  if (!data || y < 0 || y >= height) return 0;
  const int lo = std::max(std::min(x0, x1), 0);
  const int hi = std::min(std::max(x0, x1), width - 1);
  // Also catches a span wholly to one side and a width of 0, where hi is -1 and lo is 0.
  if (lo > hi) return 0;
  std::memset(prim::rowPtr(data, step, y) + lo, value, static_cast<size_t>(hi - lo + 1));
  return 1;
}

int drawDisc8u(uint8_t* data, int step, int width, int height, int cx, int cy, int radius,
               uint8_t value) {
  if (radius < 0) return 0;
  if (radius == 0) return drawHLine8u(data, step, width, height, cx, cx, cy, value);
  const int64_t r = radius;
  // Only rows inside the mask can receive a span.
  const int64_t first = std::max<int64_t>(-r, -static_cast<int64_t>(cy));
  // With radius 5 and cy = -3, dy runs from 3, which is mask row 0.
  const int64_t last = std::min<int64_t>(r, static_cast<int64_t>(height) - 1 - cy);
  for (int64_t dy = first; dy <= last; ++dy) {
    // Radius 2 gives half-widths 0, 2, 2, 2, 0 from top to bottom, since sqrt(3) + 0.49 truncates
    // to 2. The 64-bit r keeps r * r from overflowing.
    const int64_t half =
        static_cast<int64_t>(std::sqrt(static_cast<double>(r * r - dy * dy)) + 0.49);
    // A centre near the int limits can push the span ends past them, so they are clamped before
    // the casts.
    const int64_t left = std::max<int64_t>(cx - half, INT32_MIN);
    const int64_t right = std::min<int64_t>(cx + half, INT32_MAX);
    drawHLine8u(data, step, width, height, static_cast<int>(left), static_cast<int>(right),
                static_cast<int>(cy + dy), value);
  }
  return 1;
}

int drawLine8u(uint8_t* data, int step, int width, int height, int x0, int y0, int x1, int y1,
               int radius, uint8_t value) {
  if (radius < 0) return 1;
  drawDisc8u(data, step, width, height, x0, y0, radius, value);
  if (x0 == x1 && y0 == y1) return 1;
  // Stepping along the longer axis keeps the slope within -1..1, so neighbouring discs leave no
  // gap. It also makes m1 - m0 nonzero, because equal end points have already returned.
  const bool alongY = std::abs(static_cast<int64_t>(x1) - x0) <= std::abs(static_cast<int64_t>(y1) - y0);
  const int m0 = alongY ? y0 : x0, m1 = alongY ? y1 : x1;
  const int o0 = alongY ? x0 : y0, o1 = alongY ? x1 : y1;
  const float slope = static_cast<float>(static_cast<int64_t>(o1) - o0) /
                      static_cast<float>(static_cast<int64_t>(m1) - m0);
  const float intercept = static_cast<float>(o0) - static_cast<float>(m0) * slope;
  // Steps whose disc cannot reach the mask along the main axis are skipped.
  const int64_t extent = alongY ? height : width;
  const int64_t lo = std::max<int64_t>(std::min(m0, m1), -static_cast<int64_t>(radius));
  const int64_t hi = std::min<int64_t>(std::max(m0, m1), extent - 1 + radius);
  const int64_t dir = m1 > m0 ? 1 : -1;
  const int64_t from = dir > 0 ? lo : hi, to = dir > 0 ? hi : lo;
  for (int64_t t = from; dir > 0 ? t <= to : t >= to; t += dir) {
    // From (0, 0) to (4, 2), t = 1, 2, 3, 4 gives y = 0, 1, 1, 2: a positive half falls to the
    // lower pixel.
    const float v = slope * static_cast<float>(t) + intercept + 0.49999f;
    // Casting a float outside int's range is undefined, hence the clamp.
    const int other = static_cast<int>(std::clamp(v, -2.0e9f, 2.0e9f));
    if (alongY)
      drawDisc8u(data, step, width, height, other, static_cast<int>(t), radius, value);
    else
      drawDisc8u(data, step, width, height, static_cast<int>(t), other, radius, value);
  }
  return 1;
}

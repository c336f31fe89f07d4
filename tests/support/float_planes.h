// Float test planes (GIMG<float>) made from a function of (x, y), and comparisons.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "foundation/img.h"

using Plane = std::unique_ptr<GIMG<float>>;

inline Plane makePlane(int w, int h, const std::function<float(int, int)>& f) {
  auto p = std::make_unique<GIMG<float>>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p->row(y)[x] = f(x, y);
  return p;
}

inline Plane copyOf(const GIMG<float>& src) {
  return makePlane(src.width, src.height, [&](int x, int y) { return src.row(y)[x]; });
}

// Largest difference between a plane and f(x, y).
inline float worstDiff(const GIMG<float>& p, const std::function<float(int, int)>& f) {
  float worst = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) worst = std::max(worst, std::fabs(p.row(y)[x] - f(x, y)));
  return worst;
}

inline bool samePixels(const GIMG<float>& a, const GIMG<float>& b) {
  for (int y = 0; y < a.height; ++y)
    if (std::memcmp(a.row(y), b.row(y), sizeof(float) * a.width) != 0) return false;
  return true;
}

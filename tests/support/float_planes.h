// Float test planes (GIMG<float>) made from a function of (x, y), and comparisons.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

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

// Waves plus uniform noise in [0, 0.3) drawn from `seed`: level sets of every size, for
// the morphological filters.
inline Plane wavyNoisePlane(int w, int h, float phase, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(0.0f, 0.3f);
  return makePlane(w, h, [&](int x, int y) {
    return 0.35f + 0.3f * std::sin(x * 0.05f + phase) * std::cos(y * 0.07f) + noise(rng);
  });
}

// The samples of planes as bytes, plane after plane and row after row.
inline std::vector<uint8_t> planeBytes(const Plane* planes, int count) {
  std::vector<uint8_t> bytes;
  for (int c = 0; c < count; ++c)
    for (int y = 0; y < planes[c]->height; ++y) {
      const auto* row = reinterpret_cast<const uint8_t*>(planes[c]->row(y));
      bytes.insert(bytes.end(), row, row + sizeof(float) * planes[c]->width);
    }
  return bytes;
}

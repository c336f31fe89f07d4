// Seeded Gaussian noise for video frames and planes: the same seed gives the same noise
// on every machine.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "prim/core.h"

namespace vnoise {

// Standard normal deviates from a seeded 64-bit generator (splitmix64 with the polar
// Box-Muller method): the same seed gives the same sequence on every machine.
class NormalSource {
 public:
  explicit NormalSource(uint32_t seed) : state_(0x9E3779B97F4A7C15ull ^ seed) {}
  double next() {
    if (hasSpare_) {
      hasSpare_ = false;
      return spare_;
    }
    double u, v, s;
    do {
      u = 2.0 * uniform() - 1.0;
      v = 2.0 * uniform() - 1.0;
      s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double m = std::sqrt(-2.0 * std::log(s) / s);
    spare_ = v * m;
    hasSpare_ = true;
    return u * m;
  }

 private:
  double uniform() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
  }
  uint64_t state_;
  double spare_ = 0.0;
  bool hasSpare_ = false;
};

// Adds rounded noise of `deviation` to `channels` samples every `pixelStride` samples
// of each row, saturated to [lo, hi].
template <class S>
inline void addNoise(S* base, int stepBytes, int width, int height, int channels, int pixelStride, double deviation,
              uint32_t seed, int lo, int hi) {
  NormalSource normal(seed);
  for (int y = 0; y < height; ++y) {
    S* row = prim::rowPtr(base, stepBytes, y);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        S& s = row[static_cast<std::ptrdiff_t>(x) * pixelStride + c];
        const long v = static_cast<long>(s) + std::lrint(deviation * normal.next());
        s = static_cast<S>(std::clamp<long>(v, lo, hi));
      }
  }
}


}  // namespace vnoise

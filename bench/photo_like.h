// A photograph-like RGB test image for the effect's benchmarks: shading, hard-edged
// shapes, fine texture and noise, as 16-bit (0..32768) or 8-bit samples.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Fills the rows in parallel, each with a noise sequence seeded from its own y, so the image
// doesn't depend on the thread count. rowBytes must hold 3 * w samples; any padding stays zero.
inline std::vector<uint8_t> photoLike(int w, int h, bool sixteen, int rowBytes) {
  std::vector<uint8_t> img(static_cast<std::size_t>(rowBytes) * h);
#pragma omp parallel for schedule(static)
  for (int y = 0; y < h; ++y) {
    uint32_t seed = 2654435761u * static_cast<uint32_t>(y + 1);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits over 2^24 lie in 0..1, so the noise spans -600 to 600.
        const float noise = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 1200.0f;
        float v = 9000 + 6000 * std::sin(0.003f * x + c) * std::cos(0.004f * y) + 900 * std::sin(1.3f * x + 0.7f * y);
        if ((x / 211 + y / 137) % 3 == 0) v += 9000 - 2000 * c;
        v = std::fmin(32768.0f, std::fmax(0.0f, v + noise));
        uint8_t* row = img.data() + static_cast<std::size_t>(rowBytes) * y;
        if (sixteen) {
          const uint16_t s = static_cast<uint16_t>(v);
          std::memcpy(row + 2 * (3 * x + c), &s, 2);
        } else {
          // The terms of v sum to about 25500 at most, so the shift gives at most 199 and fits a
          // byte.
          row[3 * x + c] = static_cast<uint8_t>(static_cast<int>(v) >> 7);
        }
      }
  }
  return img;
}

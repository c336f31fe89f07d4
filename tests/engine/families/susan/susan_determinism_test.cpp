// The SUSAN front ends give the same bytes for every thread count and run: the region
// smoothers run in bands of rows and replace the reference in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "families/susan/susan_front_ends.h"
#include "thread_count_table.h"

namespace {

// Blocks of three levels with noise, packed three samples a pixel, in 0..hi.
template <class T>
std::vector<T> noisyBlocks(int width, int height, unsigned seed, int hi) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, hi / 40.0f);
  std::vector<T> v(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        const float level = static_cast<float>(((x / 13 + y / 9 + c) % 3) * hi / 3 + hi / 8);
        const float s = std::min(static_cast<float>(hi), std::max(0.0f, level + noise(rng)));
        v[(static_cast<std::size_t>(y) * width + x) * 3 + c] = static_cast<T>(s);
      }
  return v;
}

template <class T>
std::vector<uint8_t> bytesOf(const std::vector<T>& v) {
  std::vector<uint8_t> b(v.size() * sizeof(T));
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// Three frames of a sequence; the middle one is smoothed. `is16Bit` as the front end takes it.
template <class T>
std::vector<uint8_t> smoothFrames(int is16Bit, int hi, unsigned options, bool eightBitKernel) {
  const int w = 320, h = 240;
  std::vector<std::vector<T>> frames;
  for (unsigned k = 0; k < 3; ++k) frames.push_back(noisyBlocks<T>(w, h, 7 + k, hi));
  const float unit = hi / 255.0f;
  const float thresholds[3] = {20 * unit, 24 * unit, 24 * unit}, sigmas[3] = {2.0f, 1.5f, 1.5f};
  int rc;
  if (eightBitKernel) {
    uint8_t* p[3];  // 8-bit frames only
    for (int k = 0; k < 3; ++k) p[k] = reinterpret_cast<uint8_t*>(frames[k].data());
    rc = snSmoothFramesRGB8u(p, 3, 1, w, h, 6, 6, w - 12, h - 12, thresholds, sigmas, 1, options);
  } else {
    void* p[3] = {frames[0].data(), frames[1].data(), frames[2].data()};
    rc = snSmoothFramesRGB32f(is16Bit, p, 3, 1, w, h, 6, 6, w - 12, h - 12, thresholds, sigmas, 1, options);
  }
  EXPECT_EQ(rc, 1);
  return bytesOf(frames[1]);
}

TEST(SusanDeterminism, SameBytesForEveryThreadCountAndRun) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> render;
  };
  const Case cases[] = {
      {"frames, float kernel, 8-bit RGB, classic", [] { return smoothFrames<uint8_t>(0, 255, 16, false); }},
      {"frames, float kernel, 16-bit YUV, all frames",
       [] { return smoothFrames<uint16_t>(1, 32767, 1 | 2 | 4, false); }},
      {"frames, 8-bit kernel, YUV, all frames, classic",
       [] { return smoothFrames<uint8_t>(0, 255, 1 | 2 | 4 | 16, true); }},
      {"image, float YUV, two passes with the edge accent",
       [] {
         const int w = 320, h = 240;
         std::vector<int16_t> image = noisyBlocks<int16_t>(w, h, 3, 32767);
         float thresholds[2] = {2000, 2400};
         const float sigmas[2] = {2.0f, 1.5f};
         EXPECT_EQ(snSmoothImageYUV16s(image.data(), w, h, 16, 16, w - 32, h - 32, thresholds, sigmas, 1, 1.5f, 1.5f,
                                       0.5f),
                   1);
         return bytesOf(image);
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(firstRunThatDiffers(c.render), "") << c.what;
}

}  // namespace

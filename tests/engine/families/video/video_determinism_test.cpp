// The video kernels whose bands of rows, phases or tiles run in parallel give the same
// bytes for every thread count and run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "thread_count_table.h"
#include "families/video/denoise_enlarge_steps.h"
#include "families/video/half_pel_motion_search.h"
#include "families/video/plane_resample.h"
#include "families/video/sr_packed_front_ends.h"
#include "families/video/wavelet_front_ends.h"

namespace {

// Smooth shapes with noise, `channels` samples a pixel, in 0..hi; shifted by (dx, dy).
template <class T>
std::vector<T> texture(int width, int height, int channels, int hi, int dx = 0, int dy = 0) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> noise(-0.03f, 0.03f);
  std::vector<T> v(static_cast<std::size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) {
        const float u = 0.5f + 0.3f * std::sin(0.07f * (x + dx) + c) * std::cos(0.05f * (y + dy)) +
                        ((((x + dx) / 17 + (y + dy) / 11) % 2) ? 0.1f : -0.1f) + noise(rng);
        v[(static_cast<std::size_t>(y) * width + x) * channels + c] =
            static_cast<T>(std::lround(std::min(1.0f, std::max(0.0f, u)) * hi));
      }
  return v;
}

template <class T>
std::vector<uint8_t> bytesOf(const std::vector<T>& v) {
  std::vector<uint8_t> b(v.size() * sizeof(T));
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

template <class T>
std::vector<uint8_t> resampled(int channels, double f, ResampleKind kind) {
  const int w = 300, h = 220, ow = static_cast<int>(w * f), oh = static_cast<int>(h * f);
  const std::vector<T> src = texture<T>(w, h, channels, sizeof(T) == 1 ? 255 : 65535);
  std::vector<T> dst(static_cast<std::size_t>(ow) * oh * channels);
  const int size = static_cast<int>(sizeof(T)) * channels;
  resamplePlane(src.data(), w * size, {w, h}, dst.data(), ow * size, {ow, oh}, channels, f, f, kind);
  return bytesOf(dst);
}

std::vector<uint8_t> motionField(int mode) {
  const int w = 320, h = 240, bx = 17, by = 12;
  const std::vector<uint8_t> ref = texture<uint8_t>(w, h, 1, 255), cur = texture<uint8_t>(w, h, 1, 255, 3, -2);
  std::vector<int32_t> mvX(bx * by, 0), mvY(bx * by, 0);
  EXPECT_EQ(motionSearchFrame(mvX.data(), mvY.data(), ref.data(), cur.data(), w, 24, 24, bx, by, 8, 8, mode), 1);
  std::vector<uint8_t> b = bytesOf(mvX), more = bytesOf(mvY);
  b.insert(b.end(), more.begin(), more.end());
  return b;
}

// The multi-frame 2x front ends, whose four phases run side by side: seven frames of a
// texture moving a pixel right a frame, packed (RGB8, ARGB8 with `bpp` 4) or one plane.
std::vector<uint8_t> zoomed(int which) {
  const int w = 96, h = 80;
  const float noise[4] = {8, 8, 8, 8}, self[4] = {1, 0.5f, 1, 0.2f}, chroma[4] = {0.5f, 0.3f, 0.5f, 1};
  const float bias[4] = {0.5f, 0.2f, 0.8f, 0.5f}, sigmas[4] = {1, 0.5f, 1.3f, 1};
  const int counts[2] = {3, 4};
  const int bpp = which == 0 ? 3 : 4;
  std::vector<std::vector<uint8_t>> f;
  const uint8_t* ptrs[7];
  int steps[7];
  for (int k = 0; k < 7; ++k) {
    f.push_back(texture<uint8_t>(w, h, bpp, 255, k, 0));
    ptrs[k] = f.back().data();
    steps[k] = bpp * w;
  }
  std::vector<uint8_t> dst(static_cast<std::size_t>(4) * w * h * bpp, 7);
  if (which == 0)
    srDenoise2XFront(ptrs, 3, w, h, dst.data(), noise, self, chroma, counts, bias, sigmas, sigmas, 1, 1.2f);
  else if (which == 1)
    srDenoise2XFrontARGB(ptrs, steps, w, h, 7, 8, 4, 72, 64, dst.data(), 8 * w, noise, self, chroma, counts, bias,
                         0, 1.2f);
  else
    srZoom2XFrontARGB(ptrs, steps, w, h, 7, 8, 4, 72, 64, dst.data(), 8 * w, noise, self, counts, bias, 0, 1.2f);
  return dst;
}

// The multi-frame 1x denoise: the whole-frame and block front ends, whose bands of rows
// run side by side (each band's cost maps reach past it by what their smoothing reads),
// and the tiled step, whose tiles do. Five frames of the texture moving a pixel right a
// frame; cost sigmas whose nine taps all count, so a band short of a row shows.
std::vector<uint8_t> denoised(int which) {
  const int w = which == 3 ? 200 : 96, h = which == 3 ? 150 : 80, bpp = which == 0 || which == 1 ? 3 : 4;
  const int counts[2] = {3, 4};
  const float costSigmas[2] = {1.3f, 1.6f}, noise[3] = {4, 2, 2};
  std::vector<std::vector<uint8_t>> f;
  uint8_t* ptrs[5];
  int steps[5];
  for (int k = 0; k < 5; ++k) {
    f.push_back(texture<uint8_t>(w, h, bpp, 255, k, 0));
    ptrs[k] = f.back().data();
    steps[k] = bpp * w;
  }
  if (which <= 1) {
    srDenoiseFront(ptrs, 2, w, h, counts, costSigmas, which, 8, 1.2f, 0.5f, 0.5f, 0.5f);
    return f[2];
  }
  std::vector<uint8_t> dst(static_cast<std::size_t>(4) * w * h, 7);
  if (which == 2)
    srDenoiseFrontARGB(0, ptrs, steps, w, h, 5, 4, 4, 88, 72, dst.data(), 4 * w, counts, 0, 8, 1.2f, 0.5f, 0.5f,
                       0.5f);
  else
    denoiseAndEnhanceTiled(ptrs, 5, 4 * w, w, h, dst.data(), 4 * w, noise, nullptr, nullptr, 0, 1000, 1.0f, 1.2f);
  return dst;
}

// The wavelet enhance front end on packed RGB, whose colour round trip, conversions and
// chroma sharpening run in bands of rows: 8-bit in luma and colour difference with the
// chroma stage, 16-bit kept in luma and colour difference, and 16-bit back to RGB.
std::vector<uint8_t> enhanced(int which) {
  const int w = 180, h = 150;
  const float sigma[2] = {1.5f, 1.5f}, chroma[2] = {1.0f, 1.3f};
  const float weights[8] = {0.5f, 1, 1, 1, 0.5f, 1, 1, 1};
  const int flags = kEnhanceInYuv | kEnhanceFilter | (which == 1 ? kEnhanceKeepYuv : 0);
  if (which == 0) {
    std::vector<uint8_t> image = texture<uint8_t>(w, h, 3, 255);
    waveletEnhanceRGB(0, image.data(), w, h, 9, 11, w - 20, h - 23, 0, sigma, 8, flags, chroma, 2.0f, 1, weights, 4.0f,
                      1.5f, 0.7f, 0.0f, 1.5f, 2.0f, 1.0f, 1.2f);
    return image;
  }
  std::vector<uint16_t> image = texture<uint16_t>(w, h, 3, 32767);
  waveletEnhanceRGB(1, image.data(), w, h, 9, 11, w - 20, h - 23, 2, sigma, 8, flags, chroma, 2.0f, which == 1, weights,
                    300.0f, 1.5f, 0.7f, 0.0f, 1.5f, 2.0f, 1.0f, 0.8f);
  return bytesOf(image);
}

TEST(VideoDeterminism, SameBytesForEveryThreadCountAndRun) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> render;
  };
  const Case cases[] = {
      {"Lanczos enlargement, packed 8-bit", [] { return resampled<uint8_t>(3, 1.7, ResampleKind::Lanczos3); }},
      {"cubic reduction, 16-bit plane", [] { return resampled<uint16_t>(1, 0.6, ResampleKind::Cubic); }},
      {"supersampled reduction, packed 8-bit", [] { return resampled<uint8_t>(4, 0.45, ResampleKind::Supersample); }},
      {"motion field, exhaustive search", [] { return motionField(0); }},
      {"motion field, diamond search and cost-model step", [] { return motionField(1); }},
      {"denoise-and-2x, whole RGB8 frame, with confidence maps", [] { return zoomed(0); }},
      {"denoise-and-2x, ARGB8 block", [] { return zoomed(1); }},
      {"2x zoom with sharpening, ARGB8 block", [] { return zoomed(2); }},
      {"1x denoise, whole RGB8 frame", [] { return denoised(0); }},
      {"1x denoise, whole RGB8 frame, with the weight map", [] { return denoised(1); }},
      {"1x denoise, ARGB8 block", [] { return denoised(2); }},
      {"1x denoise, tiled frame", [] { return denoised(3); }},
      {"wavelet enhance, RGB8 in luma and colour difference", [] { return enhanced(0); }},
      {"wavelet enhance, 16-bit kept in luma and colour difference", [] { return enhanced(1); }},
      {"wavelet enhance, 16-bit back to RGB, serial variant", [] { return enhanced(2); }},
  };
  for (const Case& c : cases) EXPECT_EQ(firstRunThatDiffers(c.render), "") << c.what;
}

}  // namespace

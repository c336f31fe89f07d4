// Test photographs as float luma planes, seeded Gaussian noise and PSNR.
#pragma once
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vlimageio.h"

struct LumaPhoto {
  int width = 0, height = 0;
  std::vector<float> y;  // 0..255, row-major
  float at(int x, int r) const { return y[static_cast<size_t>(r) * width + x]; }
};

inline std::string testPhotoPath(const char* name) {
  const char* dir = std::getenv("VL_PHOTO_DIR");
  if (dir) return std::string(dir) + "/" + name;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.cache/vlisorbel/photos/" + name;
}

// The photo's luma (0.299 R + 0.587 G + 0.114 B); empty when it cannot be loaded.
inline LumaPhoto loadLumaPhoto(const char* name) {
  LumaPhoto p;
  ImageFileRecord rec{};
  if (vlImageLoad(testPhotoPath(name).c_str(), &rec, nullptr, 0) != VL_IMAGEIO_OK || rec.bitsPerChannel != 8) {
    vlImageRelease(&rec);
    return p;
  }
  p.width = rec.width;
  p.height = rec.height;
  p.y.resize(static_cast<size_t>(p.width) * p.height);
  for (int r = 0; r < p.height; ++r) {
    const unsigned char* s = rec.pixels8 + static_cast<size_t>(rec.rowBytes) * r;
    for (int x = 0; x < p.width; ++x)
      p.y[static_cast<size_t>(r) * p.width + x] = 0.299f * s[3 * x] + 0.587f * s[3 * x + 1] + 0.114f * s[3 * x + 2];
  }
  vlImageRelease(&rec);
  return p;
}

// v + N(0, sigma^2) for each sample, from a fixed seed.
inline std::vector<float> withNoise(const std::vector<float>& v, float sigma, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> n(0.0f, sigma);
  std::vector<float> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) out[i] = v[i] + n(rng);
  return out;
}

// PSNR in dB of b against a for a signal range of peak.
inline double psnr(const std::vector<float>& a, const std::vector<float>& b, double peak = 255.0) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return 10.0 * std::log10(peak * peak / (se / static_cast<double>(a.size())));
}

// A small luma-chroma test image for the denoise pipelines: a smooth luma pattern with
// steps around 0.5 and two slowly varying chroma planes centred on 0, with optional
// seeded Gaussian noise; and a bit-exact comparison of plane triples.
#pragma once
#include <cmath>
#include <cstring>

#include "noisy_photo.h"

namespace noisyphoto {

inline Rgb yccPattern(int w, int h, double sigma8, unsigned seed) {
  Rgb out;
  out.width = w;
  out.height = h;
  for (int c = 0; c < 3; ++c) out.p[c] = newPlane(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      out.p[0]->row(y)[x] =
          0.5f + 0.2f * std::sin(0.17f * x) * std::cos(0.11f * y) + ((x / 11 + y / 9) % 2 ? 0.1f : -0.1f);
      out.p[1]->row(y)[x] = 0.05f * std::sin(0.05f * y);
      out.p[2]->row(y)[x] = -0.04f * std::cos(0.07f * x);
    }
  if (sigma8 > 0) addNoise(out, sigma8, seed);
  return out;
}

inline bool samePlane(const GIMG<float>& a, const GIMG<float>& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    if (std::memcmp(a.row(y), b.row(y), sizeof(float) * a.width) != 0) return false;
  return true;
}

inline bool samePlanes(const Rgb& a, const Rgb& b) {
  for (int c = 0; c < 3; ++c)
    if (!samePlane(*a.p[c], *b.p[c])) return false;
  return true;
}

}  // namespace noisyphoto

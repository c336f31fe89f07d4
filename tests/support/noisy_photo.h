// Real photographs as float planes for the denoiser tests and benchmarks: loading a
// cached photo (values 0 .. 1), enlarging and cropping it, adding seeded Gaussian noise
// of a given 8-bit sigma (as floats, or clipped and rounded to 8-bit samples as a
// photograph holds them), and measuring PSNR against the clean planes (peak 1).
//
// Photos come from $VL_PHOTO_DIR, else ~/.cache/vlisorbel/photos (filled by
// scripts/install-deps.sh). Programs that include this link vlImageIO.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "foundation/img.h"
#include "prim/resize.h"
#include "vlimageio.h"

namespace noisyphoto {

using Plane = std::unique_ptr<GIMG<float>>;

// Three planes (R, G, B) of one size.
struct Rgb {
  Plane p[3];
  int width = 0;
  int height = 0;

  bool empty() const { return !p[0]; }
  GIMG<float>* const* ptrs() {
    for (int c = 0; c < 3; ++c) raw[c] = p[c].get();
    return raw;
  }

 private:
  GIMG<float>* raw[3] = {};
};

inline std::string photoPath(const std::string& name) {
  const char* dir = std::getenv("VL_PHOTO_DIR");
  if (dir && *dir) return std::string(dir) + "/" + name;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.cache/vlisorbel/photos/" + name;
}

inline Plane newPlane(int w, int h, float value = 0.0f) {
  auto p = std::make_unique<GIMG<float>>(w, h);
  for (int y = 0; y < h; ++y) std::fill(p->row(y), p->row(y) + w, value);
  return p;
}

inline Plane clonePlane(const GIMG<float>& src) {
  auto p = std::make_unique<GIMG<float>>(src.width, src.height);
  for (int y = 0; y < src.height; ++y) std::copy(src.row(y), src.row(y) + src.width, p->row(y));
  return p;
}

inline Rgb cloneRgb(const Rgb& src) {
  Rgb out;
  out.width = src.width;
  out.height = src.height;
  for (int c = 0; c < 3; ++c) out.p[c] = clonePlane(*src.p[c]);
  return out;
}

// The photo as R, G, B planes in 0 .. 1; empty when it cannot be loaded.
inline Rgb loadPhoto(const std::string& name) {
  Rgb out;
  ImageFileRecord rec{};
  if (vlImageLoad(photoPath(name).c_str(), &rec, nullptr, 0) != VL_IMAGEIO_OK) return out;
  out.width = rec.width;
  out.height = rec.height;
  for (int c = 0; c < 3; ++c) out.p[c] = newPlane(rec.width, rec.height);
  for (int y = 0; y < rec.height; ++y)
    for (int x = 0; x < rec.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const float v = rec.bitsPerChannel == 8
                            ? rec.pixels8[static_cast<std::size_t>(y) * rec.rowBytes + 3 * x + c] / 255.0f
                            : reinterpret_cast<const uint16_t*>(rec.pixels16 + static_cast<std::size_t>(y) *
                                                                                   rec.rowBytes)[3 * x + c] /
                                  32768.0f;
        out.p[c]->row(y)[x] = v;
      }
  vlImageRelease(&rec);
  return out;
}

// Luma of a photo (0.299 R + 0.587 G + 0.114 B) as one plane, for gray photos too.
inline Plane lumaOf(const Rgb& rgb) {
  Plane y = newPlane(rgb.width, rgb.height);
  for (int r = 0; r < rgb.height; ++r)
    for (int x = 0; x < rgb.width; ++x)
      y->row(r)[x] =
          0.299f * rgb.p[0]->row(r)[x] + 0.587f * rgb.p[1]->row(r)[x] + 0.114f * rgb.p[2]->row(r)[x];
  return y;
}

// R, G, B planes -> Y, Cb, Cr in place (0.299 R + 0.587 G + 0.114 B and the usual
// colour differences, centred on 0).
inline void toYCbCr(Rgb& rgb) {
  for (int y = 0; y < rgb.height; ++y)
    for (int x = 0; x < rgb.width; ++x) {
      const float r = rgb.p[0]->row(y)[x], g = rgb.p[1]->row(y)[x], b = rgb.p[2]->row(y)[x];
      rgb.p[0]->row(y)[x] = 0.299f * r + 0.587f * g + 0.114f * b;
      rgb.p[1]->row(y)[x] = -0.1687f * r - 0.3313f * g + 0.5f * b;
      rgb.p[2]->row(y)[x] = 0.5f * r - 0.4187f * g - 0.0813f * b;
    }
}

// Cubic enlargement by `factor`, clamped to 0 .. 1.
inline Plane enlargePlane(const GIMG<float>& src, double factor) {
  const int w = static_cast<int>(src.width * factor), h = static_cast<int>(src.height * factor);
  Plane out = newPlane(w, h);
  prim::resizeCubic32f(src.base, src.step, {src.width, src.height}, out->base, out->step, {w, h}, factor, factor);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out->row(y)[x] = std::clamp(out->row(y)[x], 0.0f, 1.0f);
  return out;
}

inline Rgb enlarge(const Rgb& src, double factor) {
  Rgb out;
  for (int c = 0; c < 3; ++c) out.p[c] = enlargePlane(*src.p[c], factor);
  out.width = out.p[0]->width;
  out.height = out.p[0]->height;
  return out;
}

inline Plane cropPlane(const GIMG<float>& src, int x0, int y0, int w, int h) {
  Plane out = newPlane(w, h);
  for (int y = 0; y < h; ++y) std::copy(src.row(y0 + y) + x0, src.row(y0 + y) + x0 + w, out->row(y));
  return out;
}

inline Rgb crop(const Rgb& src, int x0, int y0, int w, int h) {
  Rgb out;
  for (int c = 0; c < 3; ++c) out.p[c] = cropPlane(*src.p[c], x0, y0, w, h);
  out.width = w;
  out.height = h;
  return out;
}

// Adds Gaussian noise of standard deviation sigma8 / 255, the same for a given seed on
// every platform (Box-Muller over the 32-bit Mersenne twister).
inline void addNoise(GIMG<float>& plane, double sigma8, uint32_t seed) {
  std::mt19937 gen(seed);
  const double sigma = sigma8 / 255.0;
  auto uniform = [&gen] { return (static_cast<double>(gen()) + 0.5) / 4294967296.0; };
  bool have = false;
  double spare = 0;
  for (int y = 0; y < plane.height; ++y)
    for (int x = 0; x < plane.width; ++x) {
      double n;
      if (have) {
        n = spare;
      } else {
        const double r = std::sqrt(-2.0 * std::log(uniform())), a = 6.283185307179586 * uniform();
        n = r * std::cos(a);
        spare = r * std::sin(a);
      }
      have = !have;
      plane.row(y)[x] = static_cast<float>(plane.row(y)[x] + sigma * n);
    }
}

inline void addNoise(Rgb& rgb, double sigma8, uint32_t seed) {
  for (int c = 0; c < 3; ++c) addNoise(*rgb.p[c], sigma8, seed + 7919u * c);
}

// Noise as a photograph carries it: Gaussian noise as addNoise adds it, then every
// sample clipped to low .. low + 1 and rounded to an 8-bit step (1/255), as a camera
// file stores it. low is 0 for R, G, B and luma, -0.5 for centred colour differences.
inline void addSampleNoise(GIMG<float>& plane, double sigma8, uint32_t seed, float low = 0.0f) {
  addNoise(plane, sigma8, seed);
  for (int y = 0; y < plane.height; ++y)
    for (int x = 0; x < plane.width; ++x) {
      float& v = plane.row(y)[x];
      v = std::round((std::clamp(v - low, 0.0f, 1.0f)) * 255.0f) / 255.0f + low;
    }
}

inline void addSampleNoise(Rgb& rgb, double sigma8, uint32_t seed) {
  for (int c = 0; c < 3; ++c) addSampleNoise(*rgb.p[c], sigma8, seed + 7919u * c);
}

// The same for Y, Cb, Cr planes (toYCbCr's ranges: luma 0 .. 1, colour differences
// -0.5 .. 0.5), as a JPEG file stores them.
inline void addSampleNoiseYCbCr(Rgb& ycc, double sigma8, uint32_t seed) {
  for (int c = 0; c < 3; ++c) addSampleNoise(*ycc.p[c], sigma8, seed + 7919u * c, c ? -0.5f : 0.0f);
}

// Mean squared difference over the planes' common area, leaving out `border` pixels.
inline double meanSquaredError(const GIMG<float>& a, const GIMG<float>& b, int border = 0) {
  double sum = 0;
  long n = 0;
  for (int y = border; y < std::min(a.height, b.height) - border; ++y)
    for (int x = border; x < std::min(a.width, b.width) - border; ++x) {
      const double d = static_cast<double>(a.row(y)[x]) - b.row(y)[x];
      sum += d * d;
      ++n;
    }
  return n ? sum / n : 0.0;
}

inline double psnrOf(double mse) { return mse > 0 ? 10.0 * std::log10(1.0 / mse) : 99.0; }

inline double psnr(const GIMG<float>& a, const GIMG<float>& b, int border = 0) {
  return psnrOf(meanSquaredError(a, b, border));
}

inline double psnr(const Rgb& a, const Rgb& b, int border = 0) {
  double mse = 0;
  for (int c = 0; c < 3; ++c) mse += meanSquaredError(*a.p[c], *b.p[c], border);
  return psnrOf(mse / 3.0);
}

}  // namespace noisyphoto

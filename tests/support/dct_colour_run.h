// A colour photo through the 3-D DCT denoiser, for its tests and benchmarks: 8-bit RGB
// into the engine's Y, U, V planes (times 128, vlRGBToYUV), a whole run, and back.
//
// Settings for Gaussian RGB noise of 8-bit sigma s (the same on every channel), in tile
// units (16-bit sample / 32768), tuned on coffee, astronaut and chelsea at s = 10, 25, 50:
//   luma noise      sY = s x 128 x 0.668 / 32768   (0.668 = |(0.299, 0.587, 0.114)|)
//   levelStrength   {2.64, 2.2, 2.2, 2.2} x sY     (levels 0 .. 3)
//   planeStrength   {1, 0.32, 0.48}                (0.4 x each chroma plane's noise against
//                                                    the luma's: 0.81 for U, 1.21 for V)
//   gain strength   0.5;  chroma bilateral  0.02 x s / 25;  white noise (a = 0), no luma
//   bilateral.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/base_conversions.h"
#include "families/denoise/denoise_3dct.h"
#include "noisy_photo.h"

namespace dctcolour {

constexpr float kLevel[4] = {2.64f, 2.2f, 2.2f, 2.2f};
constexpr float kPlane[4] = {1.0f, 0.32f, 0.48f, 1.0f};

inline void setFor(vl::Denoise3DCT& d, double sigma8, bool fast) {
  const float sY = static_cast<float>(sigma8 * 128.0 * 0.668 / 32768.0);
  float lev[4], pl[4];
  for (int i = 0; i < 4; ++i) {
    lev[i] = kLevel[i] * sY;
    pl[i] = kPlane[i];
  }
  d.setParams(fast, lev, pl, 0.0f, 0.5f, 0.0f, static_cast<float>(0.02 * sigma8 / 25.0));
}

using Planes = std::array<std::unique_ptr<GIMG<short>>, 3>;

inline Planes toPlanes(const noisyphoto::Rgb& rgb) {
  const int w = rgb.width, h = rgb.height;
  std::vector<uint8_t> packed(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        packed[(static_cast<size_t>(y) * w + x) * 3 + c] =
            static_cast<uint8_t>(std::lround(std::clamp(rgb.p[c]->row(y)[x], 0.0f, 1.0f) * 255.0f));
  Planes p;
  GIMG<short>* raw[3];
  for (int c = 0; c < 3; ++c) raw[c] = (p[c] = std::make_unique<GIMG<short>>(w, h)).get();
  vlRGBToYUV(packed.data(), w * 3, w, h, raw);
  return p;
}

inline noisyphoto::Rgb toRgb(Planes& p) {
  const int w = p[0]->width, h = p[0]->height;
  std::vector<uint8_t> packed(static_cast<size_t>(w) * h * 3);
  GIMG<short>* raw[3] = {p[0].get(), p[1].get(), p[2].get()};
  vlYUVToRGB(raw, packed.data(), w * 3, w, h);
  noisyphoto::Rgb out;
  out.width = w;
  out.height = h;
  for (int c = 0; c < 3; ++c) {
    out.p[c] = noisyphoto::newPlane(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.p[c]->row(y)[x] = packed[(static_cast<size_t>(y) * w + x) * 3 + c] / 255.0f;
  }
  return out;
}

// The noisy photo denoised for sigma8; the run's result code in *result.
inline noisyphoto::Rgb denoise(const noisyphoto::Rgb& noisy, double sigma8, bool fast, int* result = nullptr) {
  Planes p = toPlanes(noisy);
  vl::Denoise3DCT d;
  for (auto& plane : p) d.addPlane(plane.get());
  setFor(d, sigma8, fast);
  const int r = d.denoise();
  if (result) *result = r;
  return toRgb(p);
}

}  // namespace dctcolour

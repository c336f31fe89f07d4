// A video sequence made from a real photograph by known motion, for the multi-frame 2x
// kernels: the photo (luma, or Y, Cb, Cr on the 0 .. 255 scale with chroma centred on
// 128) is the high-resolution scene, and pixel (x, y) of frame k of n is scene pixel
// (2x + sx (k - n / 2), 2y + sy (k - n / 2)): with a step of 1 the scene moves by half a
// frame pixel per frame interval along that axis, so the neighbours of the centre frame
// hold its missing half-pixel samples.
// The truth of phase (dx, dy) of the centre frame at (x, y) is scene(2x + dx, 2y + dy).
// Programs that include this link vlImageIO.
#pragma once
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "noisy_photo.h"

struct ShiftedSequence {
  int width = 0, height = 0, frames = 0, planes = 0;
  std::vector<std::vector<float>> frame[3];  // [plane][frame] -> width x height, row-major
  std::vector<std::vector<float>> truth[3];  // [plane][phase] of the centre frame

  bool empty() const { return frames == 0; }
  float at(int k, int x, int y, int c = 0) const { return frame[c][k][static_cast<std::size_t>(y) * width + x]; }
  float truthAt(int phase, int x, int y, int c = 0) const {
    return truth[c][phase][static_cast<std::size_t>(y) * width + x];
  }
};

// Frames of w x h from the photo `name`, enlarged by `scale` first, the scene window
// starting at (x0, y0) of the enlarged photo, steps (sx, sy) in scene pixels; one plane
// (luma) or three (YCbCr). Empty when the photo is missing or too small.
inline ShiftedSequence makeShiftedSequence(const std::string& name, int w, int h, int frames, double scale = 1.0,
                                           int x0 = 8, int y0 = 8, bool ycbcr = false, int sx = 1, int sy = 1) {
  ShiftedSequence s;
  noisyphoto::Rgb rgb = noisyphoto::loadPhoto(name);
  if (rgb.empty()) return s;
  if (scale != 1.0) rgb = noisyphoto::enlarge(rgb, scale);
  const int half = frames / 2;
  const int reachX = std::abs(sx) * half, reachY = std::abs(sy) * half;
  if (x0 < reachX || y0 < reachY || x0 + 2 * w + reachX + 1 > rgb.width || y0 + 2 * h + reachY + 1 > rgb.height)
    return s;
  noisyphoto::Plane scene[3];
  if (ycbcr) {
    noisyphoto::toYCbCr(rgb);
    for (int c = 0; c < 3; ++c) scene[c] = std::move(rgb.p[c]);
  } else {
    scene[0] = noisyphoto::lumaOf(rgb);
  }
  s.planes = ycbcr ? 3 : 1;
  auto sceneAt = [&](int c, int x, int y) {
    return std::clamp(255.0f * scene[c]->row(y0 + y)[x0 + x] + (c ? 128.0f : 0.0f), 0.0f, 255.0f);
  };
  s.width = w;
  s.height = h;
  s.frames = frames;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  for (int c = 0; c < s.planes; ++c) {
    s.frame[c].assign(frames, std::vector<float>(n));
    s.truth[c].assign(4, std::vector<float>(n));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        for (int k = 0; k < frames; ++k) s.frame[c][k][i] = sceneAt(c, 2 * x + sx * (k - half), 2 * y + sy * (k - half));
        for (int p = 0; p < 4; ++p) s.truth[c][p][i] = sceneAt(c, 2 * x + (p & 1), 2 * y + (p >> 1));
      }
  }
  return s;
}

// Interlaced video frames made from a real photograph by known motion: the scene is the
// photo moved by (vx, vy) pixels per field time; field time t is the photo shifted by
// (t vx, t vy) (positions outside the photo repeat its edge). Frame f interlaces field
// times 2 f (its earlier field) and 2 f + 1: with topFieldFirst the even rows come from
// the earlier time, else the odd rows do. Pixels are 4 bytes with R, G, B at
// `colourByte` .. `colourByte` + 2 and the remaining byte set to `fill`.
//
// Photos come from $VL_PHOTO_DIR, else ~/.cache/vlisorbel/photos (filled by
// scripts/install-deps.sh). Programs that include this link vlImageIO.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vlimageio.h"

namespace interlaced {

struct Photo {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows of 3 x width
  bool empty() const { return rgb.empty(); }
  const uint8_t* at(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
  }
};

inline Photo loadPhoto(const std::string& name) {
  const char* dir = std::getenv("VL_PHOTO_DIR");
  const char* home = std::getenv("HOME");
  const std::string path = (dir && *dir) ? std::string(dir) + "/" + name
                                         : std::string(home ? home : "") + "/.cache/vlisorbel/photos/" + name;
  Photo p;
  ImageFileRecord rec{};
  if (vlImageLoad(path.c_str(), &rec, nullptr, 0) != VL_IMAGEIO_OK) return p;
  if (rec.bitsPerChannel == 8) {
    p.width = rec.width;
    p.height = rec.height;
    p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y)
      std::copy(rec.pixels8 + static_cast<std::size_t>(y) * rec.rowBytes,
                rec.pixels8 + static_cast<std::size_t>(y) * rec.rowBytes + 3 * p.width,
                p.rgb.data() + static_cast<std::size_t>(y) * 3 * p.width);
  }
  vlImageRelease(&rec);
  return p;
}

// A frame of 4-byte pixels with its own storage.
struct Frame {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> px;
  Frame() = default;
  Frame(int w, int h, uint8_t fillValue = 0)
      : width(w), height(h), stride(4 * w + 16), px(static_cast<std::size_t>(stride) * h, fillValue) {}
  uint8_t* at(int x, int y) { return px.data() + static_cast<std::size_t>(y) * stride + 4 * x; }
  const uint8_t* at(int x, int y) const { return px.data() + static_cast<std::size_t>(y) * stride + 4 * x; }
  uint8_t* data() { return px.data(); }
};

struct Motion {
  int vx = 0, vy = 0;      // pixels per field time
  int originX = 0, originY = 0;  // photo position of frame pixel (0, 0) at time 0
};

// Progressive picture of field time t.
inline Frame fieldTimePicture(const Photo& photo, int w, int h, const Motion& m, int t, int colourByte = 0,
                              uint8_t fill = 0x5A) {
  Frame f(w, h, fill);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* s = photo.at(m.originX + x - t * m.vx, m.originY + y - t * m.vy);
      std::copy(s, s + 3, f.at(x, y) + colourByte);
    }
  return f;
}

// `count` interlaced frames.
inline std::vector<Frame> interlacedFrames(const Photo& photo, int w, int h, const Motion& m, int count,
                                           bool topFieldFirst, int colourByte = 0, uint8_t fill = 0x5A) {
  std::vector<Frame> frames;
  for (int f = 0; f < count; ++f) {
    const Frame early = fieldTimePicture(photo, w, h, m, 2 * f, colourByte, fill);
    const Frame late = fieldTimePicture(photo, w, h, m, 2 * f + 1, colourByte, fill);
    Frame out = early;
    for (int y = topFieldFirst ? 1 : 0; y < h; y += 2)
      std::copy(late.at(0, y), late.at(0, y) + 4 * w, out.at(0, y));
    frames.push_back(std::move(out));
  }
  return frames;
}

// Root-mean-square difference of the colour of a and b over the rows y0, y0 + step, ...
// below y1 and the columns x0 .. width - x0 - 1 (colour at byte ca of a, cb of b).
inline double rmsRows(const Frame& a, int ca, const Frame& b, int cb, int x0, int y0, int y1, int step) {
  double sum = 0;
  long n = 0;
  for (int y = y0; y < y1; y += step)
    for (int x = x0; x < a.width - x0; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = a.at(x, y)[ca + c] - b.at(x, y)[cb + c];
        sum += d * d;
        ++n;
      }
  return n ? std::sqrt(sum / n) : 0.0;
}

}  // namespace interlaced

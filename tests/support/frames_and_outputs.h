// Input frames and four outputs of one size for the multi-frame 2x kernels of 8-bit
// Y, Cb, Cr frames, and the single-frame half-pixel estimate they are measured against.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "plane_records.h"
#include "families/video/half_pel_shift.h"

// n frames made by fn(k, c, x, y) and four outputs filled with 7.
struct FramesAndOutputs {
  std::vector<std::unique_ptr<OwnedPlanes3<uint8_t>>> frame, out;
  std::vector<PlaneImage3<uint8_t>> frames;

  template <class Fn>
  FramesAndOutputs(int w, int h, int n, Fn fn) {
    for (int k = 0; k < n; ++k) {
      frame.push_back(std::make_unique<OwnedPlanes3<uint8_t>>(w, h));
      frame.back()->fill([&](int c, int x, int y) { return fn(k, c, x, y); });
      frames.push_back(frame.back()->rec);
    }
    for (int p = 0; p < 4; ++p) {
      out.push_back(std::make_unique<OwnedPlanes3<uint8_t>>(w, h));
      out.back()->fill([](int, int, int) { return 7; });
    }
  }
};

// Plane c of src shifted by half a pixel along (dx, dy) into planes filled with 7.
inline std::vector<uint8_t> halfPel(const PlaneImage3<uint8_t>& src, int c, int dx, int dy) {
  OwnedPlanes3<uint8_t> d(src.size.width, src.size.height);
  d.fill([](int, int, int) { return 7; });
  halfPelShift(&src, &d.rec, dx, dy);
  return d.values(c);
}

// Interlaced fields cut from a real photograph that moves by a known velocity: the
// scene at field time t is the photo (as 8-bit Y, Cb, Cr) shifted by t (ux, vy), vy in
// frame lines; the field of time t holds the frame rows 2y + (t & 1). So fields of odd
// times have the other parity, their row y lying half a line below row y of field 0.
// Also gives the true missing lines of field 0 (frame rows 2y + 1 at time 0) and 16-bit
// copies of everything (samples x 128). Programs that include this link vlImageIO.
#pragma once
#include <cmath>
#include <memory>
#include <string>

#include "noisy_photo.h"
#include "plane_records.h"

class InterlacedPhoto {
 public:
  static constexpr int kTimes = 9;  // field times -4 .. 4

  // Fields of w x h from the photo's window at (left, top); empty() when the photo is
  // not available. The window must leave room for the motion (4 |ux| columns and 4 |vy|
  // lines each side). The photo is first enlarged by `scale`.
  InterlacedPhoto(const std::string& photo, int w, int h, int ux, int vy, int left = 64, int top = 64,
                  double scale = 1.0)
      : w_(w), h_(h) {
    noisyphoto::Rgb rgb = noisyphoto::loadPhoto(photo);
    if (rgb.empty()) return;
    if (scale != 1.0) rgb = noisyphoto::enlarge(rgb, scale);
    noisyphoto::toYCbCr(rgb);
    auto scene = [&](int c, int X, int Y) {
      const float v = rgb.p[c]->row(top + Y)[left + X];
      const float s = c == 0 ? 255.0f * v : 128.0f + 255.0f * v;
      return static_cast<int>(std::lround(std::min(255.0f, std::max(0.0f, s))));
    };
    for (int t = -4; t <= 4; ++t) {
      const int parity = t & 1;
      field8_[t + 4] = std::make_unique<OwnedPlanes3<uint8_t>>(w, h);
      field16_[t + 4] = std::make_unique<OwnedPlanes3<int16_t>>(w, h);
      auto fill = [&](int c, int x, int y) { return scene(c, x - t * ux, 2 * y + parity - t * vy); };
      field8_[t + 4]->fill(fill);
      field16_[t + 4]->fill([&](int c, int x, int y) { return 128 * fill(c, x, y); });
    }
    truth_ = std::make_unique<OwnedPlanes3<uint8_t>>(w, h);
    truth_->fill([&](int c, int x, int y) { return scene(c, x, 2 * y + 1); });
  }

  bool empty() const { return !truth_; }
  int width() const { return w_; }
  int height() const { return h_; }
  const PlaneImage3<uint8_t>* field(int t) const { return &field8_[t + 4]->rec; }
  const PlaneImage3<int16_t>* field16(int t) const { return &field16_[t + 4]->rec; }
  // Frame rows 2y + 1 of time 0: the lines between field 0's rows y and y + 1.
  const PlaneImage3<uint8_t>* missingTruth() const { return &truth_->rec; }

 private:
  int w_, h_;
  std::unique_ptr<OwnedPlanes3<uint8_t>> field8_[kTimes];
  std::unique_ptr<OwnedPlanes3<int16_t>> field16_[kTimes];
  std::unique_ptr<OwnedPlanes3<uint8_t>> truth_;
};

// Root-mean-square difference of plane c of a and b over the rectangle (x, y, w, h);
// b's samples are divided by `scale` first (128 for the 16-bit copies).
template <class A, class B>
double rmsDifference(const PlaneImage3<A>* a, const PlaneImage3<B>* b, int c, int x, int y, int w, int h,
                     double scale = 1.0) {
  double sum = 0.0;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) {
      const double d = a->row(c, j)[i] - b->row(c, j)[i] / scale;
      sum += d * d;
    }
  return std::sqrt(sum / (static_cast<double>(w) * h));
}

// The two outputs of a deinterlacer, filled with 7 (so that unwritten samples show).
struct DeinterlacedOutputs {
  OwnedPlanes3<uint8_t> own, missing;
  DeinterlacedOutputs(int w, int h) : own(w, h), missing(w, h) {
    own.fill([](int, int, int) { return 7; });
    missing.fill([](int, int, int) { return 7; });
  }
};

// Whether every sample of a equals b's.
inline bool samePlanes(const PlaneImage3<uint8_t>* a, OwnedPlanes3<uint8_t>& b) {
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < a->size.height; ++y)
      for (int x = 0; x < a->size.width; ++x)
        if (a->row(c, y)[x] != b.at(c, x, y)) return false;
  return true;
}

// CMYK samples to RGB, for the readers of CMYK files.
#pragma once

#include <vector>

namespace vlio {

// Converts rows of C, M, Y, K bytes (0 no ink, 255 full ink) to R, G, B bytes: through
// the file's ICC profile into sRGB when it is a CMYK profile LittleCMS can use, else by
// the device formula of libtiff's RGBA reader, R = (255 - C) (255 - K) / 255 rounded
// down, so that the same samples read alike from a TIFF and a JPEG.
class CmykToRgb {
 public:
  explicit CmykToRgb(const std::vector<unsigned char>& icc);
  ~CmykToRgb();
  CmykToRgb(const CmykToRgb&) = delete;
  CmykToRgb& operator=(const CmykToRgb&) = delete;

  // Whether the profile is used (else the device formula).
  bool usesProfile() const { return transform_ != nullptr; }
  void convert(const unsigned char* cmyk, unsigned char* rgb, int pixels) const;

 private:
  void* transform_ = nullptr;
};

}  // namespace vlio

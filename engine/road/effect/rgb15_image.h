// The effect's whole-image working form: interleaved R, G, B samples of 15 bits held in
// 16-bit words, and its conversions from and to the caller's 8- or 16-bit buffers.
// Rows run in parallel; every conversion is a plain per-sample rule, so the results do
// not depend on the thread count.
#pragma once
#include <cstddef>
#include <cstdint>

// A w x h image of interleaved 16-bit R, G, B samples with a row step in bytes.
struct Rgb16Image {
  uint8_t* base = nullptr;
  int64_t step = 0;
  int width = 0;
  int height = 0;

  uint16_t* row(int y) const { return reinterpret_cast<uint16_t*>(base + step * y); }
  int16_t* signedRow(int y) const { return reinterpret_cast<int16_t*>(base + step * y); }
  std::size_t samples() const { return static_cast<std::size_t>(width) * 3; }
};

// The caller's source: interleaved R, G, B rows of 8-bit samples (eightBit) or of
// 16-bit samples in 0..32768.
struct HostRgb {
  const uint8_t* base = nullptr;
  int64_t step = 0;
  bool eightBit = false;

  const uint8_t* row(int y) const { return base + step * y; }
};

// dst := the source in 15-bit form: 16-bit samples copied unchanged, 8-bit samples
// multiplied by 128; the same into *second when given (an image of dst's size), in the
// same pass. The rows of *touch (an image of dst's size), when given, get their memory in
// the same pass too (a zero written every 4 KB: their content is not kept), so that the
// step that first fills them faults no pages.
void importRgb15(const HostRgb& src, const Rgb16Image& dst, const Rgb16Image* second = nullptr,
                 const Rgb16Image* touch = nullptr);

// In place: every sample above `limit` becomes `limit`.
void clampRgb16(const Rgb16Image& img, uint16_t limit);

// dst := src / 128 rounded to nearest (ties to even), saturated at 255.
void exportRgb8(const Rgb16Image& src, uint8_t* dst, int64_t dstStep);

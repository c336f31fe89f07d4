// Pieces shared by the 8-bit SUSAN family: call-owned buffers that throw 403 when they
// cannot be had, the brightness and spatial weight tables, the pass schedule and the
// 37-point USAN mask.
#pragma once
#include <cstddef>
#include <cstdint>

#include "prim/core.h"

namespace susan {

constexpr int kAllocError = 403;

// A buffer of n elements from the primitives' vector allocator, released on every exit.
template <class T>
class Buffer {
 public:
  explicit Buffer(std::size_t n)
      : p_(n > SIZE_MAX / sizeof(T) ? nullptr : static_cast<T*>(prim::mallocVector(n * sizeof(T)))) {
    if (!p_) throw kAllocError;
  }
  ~Buffer() { prim::freeVector(p_); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  T* data() { return p_; }
  const T* data() const { return p_; }
  T& operator[](std::size_t i) { return p_[i]; }
  const T& operator[](std::size_t i) const { return p_[i]; }

 private:
  T* p_;
};

// Brightness similarity for d = centre - neighbour, indexed d + 256 (513 entries):
// form 2: trunc(100 exp(-(d/t)^2)); form 6: trunc(100 exp(-((d/t)^2)^3)). Quotient and
// powers in single precision, exponential and product in double, the product truncated
// after conversion to single precision. A threshold of 0 gives all zeros; a negative one
// acts as its absolute value.
class BrightnessTable {
 public:
  BrightnessTable(int threshold, int form);
  // Similarity of a neighbour v to a centre c (both 0..255).
  int operator()(int c, int v) const { return table_[c - v + 256]; }
  const uint8_t* centred() const { return table_.data() + 256; }  // index by d
  const uint8_t* entries() const { return table_.data(); }         // index by d + 256

 private:
  Buffer<uint8_t> table_;
};

// Spatial weights trunc(100 exp(-(dx^2 + dy^2) / sigma^2)) over the (2r+1)^2 mask, rows
// dy = -r..r outer, dx = -r..r inner. Sigma 0 gives all zeros.
class SpatialTable {
 public:
  SpatialTable(float sigma, int radius);
  int at(int dx, int dy) const { return table_[static_cast<std::size_t>((dy + r_) * (2 * r_ + 1) + dx + r_)]; }

 private:
  int r_;
  Buffer<uint8_t> table_;
};

// The pass schedule of the multi-pass drivers: P = max(1, passes) passes, the threshold
// multiplied by pow(0.75, 1 / (P - 1)) and truncated after each pass.
class PassSchedule {
 public:
  explicit PassSchedule(int passes);
  int passes() const { return passes_; }
  int next(int threshold) const { return static_cast<int>(threshold * factor_); }

 private:
  int passes_;
  double factor_;
};

// The 36 neighbours of the 37-point circular USAN mask, row by row.
struct MaskPoint {
  int dx, dy;
};
extern const MaskPoint kMask37[36];

// Sum of the similarities of the 36 mask samples around (i, j) to the centre value;
// `sim` is a brightness table indexed by d = centre - sample.
inline int usanArea37(const uint8_t* image, int width, int i, int j, const uint8_t* sim) {
  const uint8_t* p = image + static_cast<std::ptrdiff_t>(i) * width + j;
  const int c = *p;
  int n = 0;
  for (const MaskPoint& m : kMask37) n += sim[c - p[static_cast<std::ptrdiff_t>(m.dy) * width + m.dx]];
  return n;
}

// A region of interest at least `r` pixels from every image edge.
inline bool regionFits(long width, long height, long x, long y, long w, long h, int r) {
  return w >= 0 && h >= 0 && x >= r && y >= r && width - x - w >= r && height - y - h >= r;
}

// What a smoothing kernel accepts: a mask no wider or higher than the image and a region
// whose mask samples all lie inside it.
inline bool kernelFits(long width, long height, long x, long y, long w, long h, int r) {
  return 2L * r + 1 <= width && 2L * r + 1 <= height && regionFits(width, height, x, y, w, h, r);
}

// One mask sample: its offset from the centre sample and its spatial weight(s).
struct Tap {
  std::ptrdiff_t offset;
  int weight;
};
constexpr int kMaxTaps = 13 * 13;

// The mask samples of a spatial table with non-zero weight, in table order; offsets for
// rows of `rowStride` samples and pixels of `pixelStride` samples. Returns the count.
int spatialTaps(const SpatialTable& table, int radius, std::ptrdiff_t rowStride, int pixelStride, Tap* taps);

// Cross median of `channels` interleaved channels over the region (pixels of `pixel`
// samples, rows of `rowStride`): see cross_median_8u.
void crossMedian(const uint8_t* src, uint8_t* dst, std::ptrdiff_t rowStride, int pixel, int channels, int x, int y,
                 int w, int h);

// Median of three.
inline int median3(int a, int b, int c) {
  const int lo = a < b ? a : b;
  const int hi = a < b ? b : a;
  return c < lo ? lo : (c > hi ? hi : c);
}

}  // namespace susan

/*
 * Builds Gaussian weights by evaluating the exponential at each tap or mask element. The two
 * one-dimensional forms share gaussTap and fill the caller's buffer: one divides by the sum of its
 * taps, the other truncates scaled taps and returns their sum. The two masks share allocMask and
 * maskDistance2 and hand a new array to the caller.
 */
#include "foundation/gauss_kernel.h"

#include <cmath>

#include "foundation/errors.h"
#include "prim/core.h"

namespace {

// exp(-x^2 / (2 s2)) in double precision; the centre tap is exactly 1 even for s2 = 0.
double gaussTap(int i, int length, float sigma) {
  // Length 5 gives offsets -2 to 2, length 4 gives -2 to 1.
  const int x = i - length / 2;
  // Avoids 0 / 0 when s2 is zero; the other taps then become exp(-infinity), which is 0.
  if (x == 0) return 1.0;
  const double s2 = static_cast<double>(sigma * sigma);
  return std::exp(-0.5 * static_cast<double>(x) * static_cast<double>(x) / s2);
}

template <class T>
T* allocMask(int size) {
  // Widened before multiplying, because size * size no longer fits an int from 46341 upwards.
  const long long n = static_cast<long long>(size) * size;
  void* p = size > 0 ? prim::mallocVector(static_cast<std::size_t>(n) * sizeof(T)) : nullptr;
  if (!p) throw static_cast<int>(kErrKernelAlloc);
  return static_cast<T*>(p);
}

// Squared distance of mask element (row, column) from the centre, single precision.
inline float maskDistance2(int row, int col, float c) {
  const float dx = static_cast<float>(col) - c;
  const float dy = static_cast<float>(row) - c;
  return dx * dx + dy * dy;
}

}  // namespace

void computeGaussFilter(float* kernel, int length, float sigma) {
  if (length <= 0) return;
  float sum = 0.0f;
  for (int i = 0; i < length; ++i) {
    kernel[i] = static_cast<float>(gaussTap(i, length, sigma));
    sum += kernel[i];
  }
  for (int i = 0; i < length; ++i) kernel[i] /= sum;
}

int computeGaussFilter(int16_t* kernel, int length, int scale, float sigma) {
  int sum = 0;
  for (int i = 0; i < length; ++i) {
    const double v = gaussTap(i, length, sigma) * scale;
    kernel[i] = static_cast<int16_t>(static_cast<int32_t>(v));
    // Adds the taps as stored, after truncation, so the divisor matches the kernel exactly: length
    // 3, sigma 1 and scale 100 give 60, 100, 60 and return 220.
    sum += kernel[i];
  }
  return sum;
}

uint8_t* gaussMask8u(int size, float spread) {
  uint8_t* mask = allocMask<uint8_t>(size);
  const float c = static_cast<float>(size) * 0.5f - 0.5f;
  for (int row = 0; row < size; ++row)
    for (int col = 0; col < size; ++col) {
      const float e = -0.5f * maskDistance2(row, col, c) / spread;
      const float v = static_cast<float>(std::exp(static_cast<double>(e)) * 255.0);
      mask[col * size + row] = static_cast<uint8_t>(static_cast<int>(v));
    }
  return mask;
}

int32_t* gaussMask32s(int size, int scale, float spread) {
  int32_t* mask = allocMask<int32_t>(size);
  const float c = static_cast<float>(size) * 0.5f - 0.5f;
  for (int row = 0; row < size; ++row)
    for (int col = 0; col < size; ++col) {
      const float e = -0.5f * maskDistance2(row, col, c) / spread;
      // With size 3, spread 1 and scale 100, the centre is 0, its direct neighbours are -39 and
      // the corners -63.
      mask[col * size + row] = static_cast<int32_t>((std::exp(e) - 1.0f) * static_cast<float>(scale));
    }
  return mask;
}

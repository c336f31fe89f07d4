// Small operations of the non-local denoisers and the noise estimator: minimum with its
// position, minimum of a plane, squares, complex magnitude and product, the Hamming
// window, in-place square transpose, histogram over explicit levels and masked set.
// Widths in pixels, steps in bytes. Each returns kOk, kNullPtrErr or kSizeErr (nothing
// written).
#pragma once
#include <cmath>
#include <cstdint>
#include <utility>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "prim/detail.h"

namespace prim {

// The smallest value of a float region and its position, the first in row order.
inline Status minIndex(const float* src, int srcStep, Size roi, float* minValue, int* x, int* y) {
  if (Status st = detail::check(roi, src, minValue, x, y)) return st;
  float best = INFINITY;
  int bx = 0, by = 0;
  for (int r = 0; r < roi.height; ++r) {
    const float* __restrict s = rowPtr(src, srcStep, r);
    // The row's minimum first (eight independent lanes, which vectorise; the minimum
    // does not depend on the order), then its first position.
    float lane[8] = {s[0], s[0], s[0], s[0], s[0], s[0], s[0], s[0]};
    int c = 0;
    for (; c + 8 <= roi.width; c += 8)
      for (int k = 0; k < 8; ++k) lane[k] = s[c + k] < lane[k] ? s[c + k] : lane[k];
    float m = lane[0];
    for (int k = 1; k < 8; ++k) m = lane[k] < m ? lane[k] : m;
    for (; c < roi.width; ++c) m = s[c] < m ? s[c] : m;
    if (m < best) {
      c = 0;
      while (s[c] != m) ++c;
      best = m;
      bx = c;
      by = r;
    }
  }
  if (best == INFINITY) best = *src;
  *minValue = best;
  *x = bx;
  *y = by;
  return kOk;
}

// The smallest sample of a region.
template <class T>
Status minValue(const T* src, int srcStep, Size roi, T* out) {
  if (Status st = detail::check(roi, src, out)) return st;
  T m = *src;
  for (int r = 0; r < roi.height; ++r) {
    const T* __restrict s = rowPtr(src, srcStep, r);
    for (int c = 0; c < roi.width; ++c) m = s[c] < m ? s[c] : m;
  }
  *out = m;
  return kOk;
}

// srcDst := srcDst^2.
inline Status sqrInPlace(float* srcDst, int step, Size roi) {
  if (Status st = detail::check(roi, srcDst)) return st;
  for (int r = 0; r < roi.height; ++r) {
    float* __restrict s = rowPtr(srcDst, step, r);
    for (int c = 0; c < roi.width; ++c) s[c] *= s[c];
  }
  return kOk;
}

// mag[i] := |z_i| of n interleaved complex values (re, im).
inline Status magnitude32fc(const float* z, float* mag, int n) {
  if (Status st = detail::check(Size{n, 1}, z, mag)) return st;
  int i = 0;
#ifdef __SSE2__
  // Four at a time, the same products, sum and correctly rounded root as one at a time
  // (std::sqrt alone does not vectorise: it may have to set errno).
  for (; i + 4 <= n; i += 4) {
    const __m128 a = _mm_loadu_ps(z + 2 * i), b = _mm_loadu_ps(z + 2 * i + 4);
    const __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    _mm_storeu_ps(mag + i, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im))));
  }
#endif
  for (; i < n; ++i) mag[i] = std::sqrt(z[2 * i] * z[2 * i] + z[2 * i + 1] * z[2 * i + 1]);
  return kOk;
}

// dst[i] := a[i] b[i] over n interleaved complex values; dst may be a or b.
inline Status mulComplex32fc(const float* a, const float* b, float* dst, int n) {
  if (Status st = detail::check(Size{n, 1}, a, b, dst)) return st;
  for (int i = 0; i < n; ++i) {
    const float ar = a[2 * i], ai = a[2 * i + 1], br = b[2 * i], bi = b[2 * i + 1];
    dst[2 * i] = ar * br - ai * bi;
    dst[2 * i + 1] = ar * bi + ai * br;
  }
  return kOk;
}

// w[k] := 0.54 - 0.46 cos(2 pi k / (n - 1)), k = 0 .. n - 1 (n >= 2).
inline Status hammingWindow(float* w, int n) {
  if (!w) return kNullPtrErr;
  if (n < 2) return kSizeErr;
  for (int k = 0; k < n; ++k)
    w[k] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * 3.14159265358979323846 * k / (n - 1)));
  return kOk;
}

// Transposes an n x n region in place.
template <class T>
Status transposeSquare(T* data, int step, int n) {
  if (Status st = detail::check(Size{n, n}, data)) return st;
  for (int r = 0; r < n; ++r)
    for (int c = r + 1; c < n; ++c) std::swap(rowPtr(data, step, r)[c], rowPtr(data, step, c)[r]);
  return kOk;
}

// hist[k] := samples v with levels[k] <= v < levels[k + 1], k = 0 .. nLevels - 2
// (levels ascending).
template <class T>
Status histogramLevels(const T* src, int srcStep, Size roi, int32_t* hist, const int32_t* levels, int nLevels) {
  if (Status st = detail::check(roi, src, hist, levels)) return st;
  if (nLevels < 2) return kSizeErr;
  for (int k = 0; k + 1 < nLevels; ++k) hist[k] = 0;
  for (int r = 0; r < roi.height; ++r) {
    const T* __restrict s = rowPtr(src, srcStep, r);
    for (int c = 0; c < roi.width; ++c) {
      const int32_t v = s[c];
      if (v < levels[0] || v >= levels[nLevels - 1]) continue;
      int lo = 0, hi = nLevels - 1;  // levels[lo] <= v < levels[hi]
      while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (v < levels[mid])
          hi = mid;
        else
          lo = mid;
      }
      ++hist[lo];
    }
  }
  return kOk;
}

// dst := value where mask is not 0.
template <class T>
Status setMasked(T value, T* dst, int dstStep, const uint8_t* mask, int maskStep, Size roi) {
  if (Status st = detail::check(roi, dst, mask)) return st;
  for (int r = 0; r < roi.height; ++r) {
    T* __restrict d = rowPtr(dst, dstStep, r);
    const uint8_t* __restrict m = rowPtr(mask, maskStep, r);
    for (int c = 0; c < roi.width; ++c) d[c] = m[c] ? value : d[c];
  }
  return kOk;
}

}  // namespace prim

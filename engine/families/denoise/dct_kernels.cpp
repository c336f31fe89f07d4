#include "families/denoise/dct_kernels.h"

#include <xmmintrin.h>

namespace vl {
namespace {

// cos(k pi / 16) / 2 and 1 / sqrt(8).
constexpr float kC1 = 0.49039264f, kC2 = 0.46193977f, kC3 = 0.41573481f, kC5 = 0.27778512f, kC6 = 0.19134172f,
                kC7 = 0.09754516f, kC0 = 0.35355339f;

// Orthonormal 8-point DCT-II: reads x(0..7) first, then writes out(k, X[k]); an even/odd
// butterfly on the sums and differences of x[n] and x[7 - n].
// Four floats in a register, for the butterflies on four lanes at once.
struct V4 {
  __m128 v;
};
inline V4 operator+(V4 a, V4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline V4 operator-(V4 a, V4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline V4 operator*(float k, V4 a) { return {_mm_mul_ps(_mm_set1_ps(k), a.v)}; }

template <class In, class Out>
__attribute__((always_inline)) inline void fdct8(In x, Out out) {
  const auto x0 = x(0), x1 = x(1), x2 = x(2), x3 = x(3), x4 = x(4), x5 = x(5), x6 = x(6), x7 = x(7);
  const auto s0 = x0 + x7, s1 = x1 + x6, s2 = x2 + x5, s3 = x3 + x4;
  const auto d0 = x0 - x7, d1 = x1 - x6, d2 = x2 - x5, d3 = x3 - x4;
  const auto a0 = s0 + s3, a1 = s1 + s2, a2 = s0 - s3, a3 = s1 - s2;
  out(0, kC0 * (a0 + a1));
  out(1, kC1 * d0 + kC3 * d1 + kC5 * d2 + kC7 * d3);
  out(2, kC2 * a2 + kC6 * a3);
  out(3, kC3 * d0 - kC7 * d1 - kC1 * d2 - kC5 * d3);
  out(4, kC0 * (a0 - a1));
  out(5, kC5 * d0 - kC1 * d1 + kC7 * d2 + kC3 * d3);
  out(6, kC6 * a2 - kC2 * a3);
  out(7, kC7 * d0 - kC5 * d1 + kC3 * d2 - kC1 * d3);
}

// Its inverse (DCT-III), the transposed operation.
template <class In, class Out>
__attribute__((always_inline)) inline void idct8(In X, Out out) {
  const auto X0 = X(0), X1 = X(1), X2 = X(2), X3 = X(3), X4 = X(4), X5 = X(5), X6 = X(6), X7 = X(7);
  const auto a0 = kC0 * (X0 + X4), a1 = kC0 * (X0 - X4);
  const auto b0 = kC2 * X2 + kC6 * X6, b1 = kC6 * X2 - kC2 * X6;
  const auto e0 = a0 + b0, e3 = a0 - b0, e1 = a1 + b1, e2 = a1 - b1;
  const auto o0 = kC1 * X1 + kC3 * X3 + kC5 * X5 + kC7 * X7;
  const auto o1 = kC3 * X1 - kC7 * X3 - kC1 * X5 - kC5 * X7;
  const auto o2 = kC5 * X1 - kC1 * X3 + kC7 * X5 + kC3 * X7;
  const auto o3 = kC7 * X1 - kC5 * X3 + kC3 * X5 - kC1 * X7;
  out(0, e0 + o0);
  out(1, e1 + o1);
  out(2, e2 + o2);
  out(3, e3 + o3);
  out(4, e3 - o3);
  out(5, e2 - o2);
  out(6, e1 - o1);
  out(7, e0 - o0);
}

// Eight transforms at once, in place: lane l is p[l], p[S + l], ..., p[7 S + l], four
// lanes to a register.
template <int S>
inline void fdct8Lanes(float* p) {
  for (int l = 0; l < 8; l += 4)
    fdct8([p, l](int n) { return V4{_mm_loadu_ps(p + n * S + l)}; },
          [p, l](int k, V4 v) { _mm_storeu_ps(p + k * S + l, v.v); });
}
template <int S>
inline void idct8Lanes(float* p) {
  for (int l = 0; l < 8; l += 4)
    idct8([p, l](int n) { return V4{_mm_loadu_ps(p + n * S + l)}; },
          [p, l](int k, V4 v) { _mm_storeu_ps(p + k * S + l, v.v); });
}

// In-place transpose of a row-major 8 x 8 block (64-float aligned to 16 bytes not needed).
__attribute__((always_inline)) inline void transpose8x8(float* b) {
  __m128 r[16];
  for (int i = 0; i < 8; ++i) {
    r[2 * i] = _mm_loadu_ps(b + 8 * i);
    r[2 * i + 1] = _mm_loadu_ps(b + 8 * i + 4);
  }
  // Quadrant (qr, qc) holds rows 4 qr .. 4 qr + 3, columns 4 qc .. 4 qc + 3.
  auto quad = [&](int qr, int qc, __m128& a, __m128& b2, __m128& c, __m128& d) {
    a = r[2 * (4 * qr) + qc];
    b2 = r[2 * (4 * qr + 1) + qc];
    c = r[2 * (4 * qr + 2) + qc];
    d = r[2 * (4 * qr + 3) + qc];
    _MM_TRANSPOSE4_PS(a, b2, c, d);
  };
  __m128 q[4][4];
  for (int qr = 0; qr < 2; ++qr)
    for (int qc = 0; qc < 2; ++qc) quad(qr, qc, q[2 * qr + qc][0], q[2 * qr + qc][1], q[2 * qr + qc][2], q[2 * qr + qc][3]);
  // Transposed quadrant (qr, qc) goes to (qc, qr).
  for (int qr = 0; qr < 2; ++qr)
    for (int qc = 0; qc < 2; ++qc)
      for (int i = 0; i < 4; ++i) _mm_storeu_ps(b + 8 * (4 * qc + i) + 4 * qr, q[2 * qr + qc][i]);
}

// Scaled 8-point forward: the orthonormal one times 2 sqrt(8) (k = 0) and 4 (k >= 1).
inline void dct8Scaled(float* dst, int dstStride, const float* src, int srcStride) {
  fdct8([src, srcStride](int n) { return src[n * srcStride]; },
        [dst, dstStride](int k, float v) { dst[k * dstStride] = v * (k == 0 ? 5.6568542f : 4.0f); });
}
// Scaled 8-point inverse: the orthonormal one of (sqrt(8) X[0], 4 X[1..7]).
inline void idct8Scaled(float* dst, int dstStride, const float* src, int srcStride) {
  idct8([src, srcStride](int k) { return src[k * srcStride] * (k == 0 ? 2.8284271f : 4.0f); },
        [dst, dstStride](int n, float v) { dst[n * dstStride] = v; });
}

// Orthonormal 4-point DCT-II in place.
inline void dct4(float* v, int stride) {
  const float x0 = v[0], x1 = v[stride], x2 = v[2 * stride], x3 = v[3 * stride];
  const float d0 = x0 - x3, d1 = x1 - x2;
  v[0] = (x0 + x1 + x2 + x3) * 0.5f;
  v[stride] = 0.6532815f * d0 + 0.27059805f * d1;
  v[2 * stride] = (x0 - x1 - x2 + x3) * 0.5f;
  v[3 * stride] = 0.27059805f * d0 - 0.6532815f * d1;
}

}  // namespace

void nDCT8x8x8(float* stack) {
  for (int s = 0; s < 8; ++s) {
    float* slice = stack + 64 * s;
    transpose8x8(slice);
    fdct8Lanes<8>(slice);  // along the rows
    transpose8x8(slice);
    fdct8Lanes<8>(slice);  // along the columns
  }
  for (int g = 0; g < 8; ++g) fdct8Lanes<64>(stack + 8 * g);  // along the slices
}

void nIDCT8x8x8(float* stack) {
  for (int g = 0; g < 8; ++g) idct8Lanes<64>(stack + 8 * g);
  for (int s = 0; s < 8; ++s) {
    float* slice = stack + 64 * s;
    idct8Lanes<8>(slice);
    transpose8x8(slice);
    idct8Lanes<8>(slice);
    transpose8x8(slice);
  }
}

void nDCT4Strided(float* v, int stride) { dct4(v, stride); }

void nDCT4x4(float* block) {
  for (int r = 0; r < 4; ++r) dct4(block + 4 * r, 1);
  for (int c = 0; c < 4; ++c) dct4(block + c, 4);
}

void nDCT4x4Cols(float* dst, const float* src) {
  for (int i = 0; i < 16; ++i) dst[i] = src[i];
  for (int c = 0; c < 4; ++c) dct4(dst + c, 4);
}

void DCT8(float* dst, const float* src) { dct8Scaled(dst, 1, src, 1); }

void DCT8Strided(float* dst, const float* src, int dstStride, int srcStride) {
  dct8Scaled(dst, dstStride, src, srcStride);
}

void DCT8x8Cols(float* dst, const float* src) {
  for (int c = 0; c < 8; ++c) dct8Scaled(dst + c, 8, src + c, 8);
}

int DCT8x8Tiles(float* dst, const float* src, int stride, int height, int width) {
  if (height < 8 || width < 8) return 0;
  const int tileRows = height / 8, tileCols = width / 8;
  for (int ty = 0; ty < tileRows; ++ty)
    for (int tx = 0; tx < tileCols; ++tx) {
      const long origin = 8L * ty * stride + 8L * tx;
      for (int r = 0; r < 8; ++r) dct8Scaled(dst + origin + long(r) * stride, 1, src + origin + long(r) * stride, 1);
      for (int c = 0; c < 8; ++c) dct8Scaled(dst + origin + c, stride, dst + origin + c, stride);
    }
  return tileRows;
}

void IDCT8x8(float* dst, const float* src) {
  for (int r = 0; r < 8; ++r) idct8Scaled(dst + 8 * r, 1, src + 8 * r, 1);
  for (int c = 0; c < 8; ++c) idct8Scaled(dst + c, 8, dst + c, 8);
}

void IDCT8x8x8(float* stack) {
  for (int s = 0; s < 8; ++s) IDCT8x8(stack + 64 * s, stack + 64 * s);
  for (int p = 0; p < 64; ++p) idct8Scaled(stack + p, 64, stack + p, 64);
}

}  // namespace vl

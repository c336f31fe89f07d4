// Row, column and 2-D convolutions. Each output row is accumulated in blocks of outputs
// held in registers, over all taps in kernel order, into a row buffer; then rounded and
// stored.
#include "prim/linear_filter.h"

#include "dispatch.h"
#include "prim/detail.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace prim {
namespace {

constexpr long kParallelSamples = 1L << 16;  // work (pixels x taps) worth a thread

// Rounds a double holding an exact quotient to the nearest integer, ties to even, in the
// default rounding mode (adding and removing 1.5 * 2^52 drops the fraction).
inline double roundQuotientHalfEven(double v) {
  constexpr double kMagic = 6755399441055744.0;
  return (v + kMagic) - kMagic;
}

// out[x] := acc[x] / divisor rounded to nearest, ties to even, clamped to T's range. For any
// int32 sum and divisor > 0 the double quotient lies within 2^-22 / divisor of the true one,
// nearer than any half of the true one's own side, so rounding it gives the exact result.
template <class T>
PRIM_DISPATCH void storeRoundedByDouble(const int32_t* __restrict acc, T* __restrict out, int n, int divisor) {
  const double lo = static_cast<double>(std::numeric_limits<T>::min());
  const double hi = static_cast<double>(std::numeric_limits<T>::max());
  const double d = divisor;
  for (int x = 0; x < n; ++x) {
    double v = roundQuotientHalfEven(static_cast<double>(acc[x]) / d);
    v = v < lo ? lo : v;
    v = v > hi ? hi : v;
    out[x] = static_cast<T>(static_cast<int32_t>(v));
  }
}

// The largest divisor of the integer path for T: (|range| + 2) divisor fits 32 bits.
template <class T>
constexpr int32_t kLargestIntegerDivisor =
    static_cast<int32_t>(std::numeric_limits<int32_t>::max() /
                         (std::max(-static_cast<int64_t>(std::numeric_limits<T>::min()),
                                   static_cast<int64_t>(std::numeric_limits<T>::max())) + 2));

// The same results in 32-bit lanes, without a division. A sum outside
// [(lo - 1) divisor, (hi + 1) divisor] is clamped to that range first (its rounded quotient
// clamps to the same end), so the quotient q has |q| <= 65537; a single-precision estimate
// of it (three roundings, relative error under 2^-22) rounded to the integer c is within
// 0.52 of q. With the exact remainder r = acc - c divisor, q = c + r / divisor: c moves
// one step when 2 r passes +-divisor, or equals it and c is odd (a tie goes to the even
// neighbour).
template <class T>
PRIM_DISPATCH void storeRoundedInteger(const int32_t* __restrict acc, T* __restrict out, int n, int divisor) {
  constexpr int32_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  constexpr float kMagic = 12582912.0f;  // 1.5 * 2^23: rounds floats below 2^22 to integers
  const int32_t d = divisor;
  const int32_t below = (lo - 1) * d, above = (hi + 1) * d;
  const float inverse = 1.0f / static_cast<float>(d);
  for (int x = 0; x < n; ++x) {
    const int32_t a = std::min(std::max(acc[x], below), above);
    const int32_t c = static_cast<int32_t>((static_cast<float>(a) * inverse + kMagic) - kMagic);
    const int32_t twice = 2 * (a - c * d);
    const int32_t odd = c & 1;
    const int32_t up = (twice > d) | ((twice == d) & odd);
    const int32_t down = (twice < -d) | ((twice == -d) & odd);
    out[x] = static_cast<T>(std::min(std::max(c + up - down, lo), hi));
  }
}

template <class T>
void storeRounded(const int32_t* __restrict acc, T* __restrict out, int n, int divisor) {
  if (divisor <= kLargestIntegerDivisor<T>)
    storeRoundedInteger(acc, out, n, divisor);
  else
    storeRoundedByDouble(acc, out, n, divisor);
}

// L accumulators as one vector: 8 (one AVX register, two SSE ones in the baseline clone)
// or 16 (one AVX-512 register).
template <class A, int L>
struct LanesOf {
  typedef A type __attribute__((vector_size(sizeof(A) * L)));
};
template <class A, int L>
using Lanes = typename LanesOf<A, L>::type;

// L samples as accumulator lanes, each register loaded (or converted) whole: through a
// wider buffer, the register's load would wait for narrower stores to it.
template <class A, int L, class T>
__attribute__((always_inline)) inline void loadLanes(const T* p, Lanes<A, L>* v) {
  if constexpr (std::is_same_v<A, T>) {
    std::memcpy(v, p, sizeof *v);
  } else {
    A in[L];
    for (int i = 0; i < L; ++i) in[i] = static_cast<A>(p[i]);
    std::memcpy(v, in, sizeof *v);
  }
}

// acc[x .. x + L N) = 0 + k[0] p[0][x] + k[1] p[1][x] + ..., in tap order. Samples are
// converted by a plain loop, which compiles to whole-register conversions.
template <int N, int L, class A, class T>
__attribute__((always_inline)) inline void sumBlock(const T* const* p, const A* k, int taps, int x,
                                                    A* __restrict acc) {
  Lanes<A, L> sum[N];
#pragma GCC unroll 4
  for (int v = 0; v < N; ++v) sum[v] = Lanes<A, L>{};
  for (int t = 0; t < taps; ++t) {
    const A kt = k[t];
#pragma GCC unroll 4
    for (int v = 0; v < N; ++v) {
      Lanes<A, L> in;
      loadLanes<A, L>(p[t] + x + L * v, &in);
      sum[v] += kt * in;
    }
  }
#pragma GCC unroll 4
  for (int v = 0; v < N; ++v) std::memcpy(acc + x + L * v, &sum[v], sizeof sum[v]);
}

// acc[x] = 0 + k[0] p[0][x] + ... + k[taps - 1] p[taps - 1][x] for x in [0, n): blocks of
// 4 L and L outputs, then a scalar tail, each summing in tap order.
template <int L, class A, class T>
__attribute__((always_inline)) inline void sumTapsOf(const T* const* p, const A* k, int taps, A* __restrict acc,
                                                     int n) {
  int x = 0;
  for (; x + 4 * L <= n; x += 4 * L) sumBlock<4, L>(p, k, taps, x, acc);
  for (; x + L <= n; x += L) sumBlock<1, L>(p, k, taps, x, acc);
  for (; x < n; ++x) {
    A a = 0;
    for (int t = 0; t < taps; ++t) a += k[t] * static_cast<A>(p[t][x]);
    acc[x] = a;
  }
}

template <class A, class T>
PRIM_DISPATCH void sumTapsNarrow(const T* const* p, const A* k, int taps, A* __restrict acc, int n) {
  sumTapsOf<8>(p, k, taps, acc, n);
}

template <class A, class T>
PRIM_WIDE void sumTapsWide(const T* const* p, const A* k, int taps, A* __restrict acc, int n) {
  sumTapsOf<16>(p, k, taps, acc, n);
}

template <class A, class T>
void sumTaps(const T* const* p, const A* k, int taps, A* __restrict acc, int n) {
  if (primWideVectors())
    sumTapsWide(p, k, taps, acc, n);
  else
    sumTapsNarrow(p, k, taps, acc, n);
}

// True when sum |k| * max |sample| fits a 32-bit accumulator.
template <class T>
bool sumsFit(const int32_t* kernel, long taps) {
  const double maxSample = std::max(std::abs(static_cast<double>(std::numeric_limits<T>::min())),
                                    static_cast<double>(std::numeric_limits<T>::max()));
  double total = 0;
  for (long i = 0; i < taps; ++i) total += std::abs(static_cast<double>(kernel[i]));
  return total * maxSample <= static_cast<double>(std::numeric_limits<int32_t>::max());
}

// Generic driver: for output row y, tap t reads the source row `rowOf(y, t)` shifted by
// `colOf(t)` and weighs it with kernel[t]; `finish` turns the accumulator into the row.
template <class A, class T, class RowOf, class ColOf, class Finish>
void convolve(const T* src, int srcStep, Size roi, const A* kernel, int taps, RowOf rowOf,
              ColOf colOf, Finish finish) {
  const long work = static_cast<long>(roi.width) * roi.height * taps;
  const auto rows = [&] {
    std::vector<A> acc(static_cast<std::size_t>(roi.width));
    std::vector<const T*> in(static_cast<std::size_t>(taps));
    std::vector<A> k(static_cast<std::size_t>(taps));
#pragma omp for schedule(static)
    for (int y = 0; y < roi.height; ++y) {
      int n = 0;
      for (int t = 0; t < taps; ++t) {
        if constexpr (std::is_integral_v<A>)
          if (kernel[t] == 0) continue;  // exact: integer zero taps add nothing
        in[n] = rowPtr(src, srcStep, rowOf(y, t)) + colOf(t);
        k[n++] = kernel[t];
      }
      sumTaps(in.data(), k.data(), n, acc.data(), roi.width);
      finish(y, acc.data());
    }
  };
  const int team = detail::teamFor(work, kParallelSamples);
  if (detail::startsTeam(team > 1)) {
#pragma omp parallel num_threads(team) if (team > 1)
    rows();
  } else {
    rows();
  }
}

// One-dimensional pass along a row or a column.
template <class A, class T, class Finish>
void convolveLine(const T* src, int srcStep, Size roi, const A* kernel, int n, int anchor,
                  bool row, Finish finish) {
  if (row)
    convolve(src, srcStep, roi, kernel, n, [](int y, int) { return y; },
             [anchor](int t) { return anchor - t; }, finish);
  else
    convolve(src, srcStep, roi, kernel, n, [anchor](int y, int t) { return y + anchor - t; },
             [](int) { return 0; }, finish);
}

template <class T>
Status rowColumn32s(const T* src, int srcStep, T* dst, int dstStep, Size roi,
                    const int32_t* kernel, int n, int anchor, int divisor, bool row) {
  if (Status st = detail::check(roi, src, dst, kernel)) return st;
  if (n <= 0 || divisor <= 0 || !sumsFit<T>(kernel, n)) return kSizeErr;
  convolveLine(src, srcStep, roi, kernel, n, anchor, row, [&](int y, const int32_t* acc) {
    storeRounded(acc, rowPtr(dst, dstStep, y), roi.width, divisor);
  });
  return kOk;
}

Status rowColumn32f(const float* src, int srcStep, float* dst, int dstStep, Size roi,
                    const float* kernel, int n, int anchor, bool row) {
  if (Status st = detail::check(roi, src, dst, kernel)) return st;
  if (n <= 0) return kSizeErr;
  convolveLine(src, srcStep, roi, kernel, n, anchor, row, [&](int y, const float* acc) {
    std::copy(acc, acc + roi.width, rowPtr(dst, dstStep, y));
  });
  return kOk;
}

constexpr int32_t kGauss3[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
constexpr int32_t kGauss5[25] = {2,  7,  12, 7,  2,  7,  31, 52, 31, 7,  12, 52, 127,
                                 52, 12, 7,  31, 52, 31, 7,  2,  7,  12, 7,  2};

}  // namespace

Status filterRow32f(const float* src, int srcStep, float* dst, int dstStep, Size roi,
                    const float* kernel, int kernelSize, int anchor) {
  return rowColumn32f(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor, true);
}
Status filterColumn32f(const float* src, int srcStep, float* dst, int dstStep, Size roi,
                       const float* kernel, int kernelSize, int anchor) {
  return rowColumn32f(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor, false);
}

template <class T>
Status filterRow32s(const T* src, int srcStep, T* dst, int dstStep, Size roi,
                    const int32_t* kernel, int kernelSize, int anchor, int divisor) {
  return rowColumn32s(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor, divisor, true);
}
template <class T>
Status filterColumn32s(const T* src, int srcStep, T* dst, int dstStep, Size roi,
                       const int32_t* kernel, int kernelSize, int anchor, int divisor) {
  return rowColumn32s(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor, divisor, false);
}

template <class T>
Status filter2D32s(const T* src, int srcStep, T* dst, int dstStep, Size roi,
                   const int32_t* kernel, Size kernelSize, int anchorX, int anchorY,
                   int divisor) {
  if (Status st = detail::check(roi, src, dst, kernel)) return st;
  if (isEmpty(kernelSize) || divisor <= 0) return kSizeErr;
  const int taps = kernelSize.width * kernelSize.height;
  if (!sumsFit<T>(kernel, taps)) return kSizeErr;
  const int kw = kernelSize.width;
  convolve(
      src, srcStep, roi, kernel, taps, [=](int y, int t) { return y + anchorY - t / kw; },
      [=](int t) { return anchorX - t % kw; },
      [&](int y, const int32_t* acc) {
        storeRounded(acc, rowPtr(dst, dstStep, y), roi.width, divisor);
      });
  return kOk;
}

template <class T>
Status filterGauss3x3(const T* src, int srcStep, T* dst, int dstStep, Size roi) {
  return filter2D32s(src, srcStep, dst, dstStep, roi, kGauss3, Size{3, 3}, 1, 1, 16);
}
template <class T>
Status filterGauss5x5(const T* src, int srcStep, T* dst, int dstStep, Size roi) {
  return filter2D32s(src, srcStep, dst, dstStep, roi, kGauss5, Size{5, 5}, 2, 2, 571);
}

#define PRIM_LINEAR_INSTANCES(T)                                                               \
  template Status filterRow32s<T>(const T*, int, T*, int, Size, const int32_t*, int, int, int);  \
  template Status filterColumn32s<T>(const T*, int, T*, int, Size, const int32_t*, int, int,     \
                                     int);                                                     \
  template Status filter2D32s<T>(const T*, int, T*, int, Size, const int32_t*, Size, int, int,   \
                                 int);
PRIM_LINEAR_INSTANCES(uint8_t)
PRIM_LINEAR_INSTANCES(int16_t)
PRIM_LINEAR_INSTANCES(uint16_t)
#undef PRIM_LINEAR_INSTANCES
template Status filterGauss3x3<uint8_t>(const uint8_t*, int, uint8_t*, int, Size);
template Status filterGauss3x3<int16_t>(const int16_t*, int, int16_t*, int, Size);
template Status filterGauss3x3<uint16_t>(const uint16_t*, int, uint16_t*, int, Size);
template Status filterGauss5x5<uint8_t>(const uint8_t*, int, uint8_t*, int, Size);
template Status filterGauss5x5<int16_t>(const int16_t*, int, int16_t*, int, Size);

}  // namespace prim

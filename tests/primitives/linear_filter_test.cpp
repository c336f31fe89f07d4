#include "prim/linear_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <omp.h>
#include <random>
#include <vector>

#include "strided_plane.h"

namespace {

template <class T>
using Plane = StridedPlane<T>;

// One output sample of a row filter over a 1-row plane holding `in`, kernel `k`, anchor
// `a`, divisor `d`, at x = a (so every tap stays inside).
template <class T>
T rowSample(std::vector<T> in, std::vector<int32_t> k, int a, int d) {
  Plane<T> src(static_cast<int>(in.size()), 1), dst(static_cast<int>(in.size()), 1);
  for (size_t i = 0; i < in.size(); ++i) src.at(static_cast<int>(i), 0) = in[i];
  const int x = static_cast<int>(k.size()) - 1 - a;
  EXPECT_EQ(prim::filterRow32s(src.ptr(x, 0), src.step(), dst.ptr(x, 0), dst.step(),
                               prim::Size{1, 1}, k.data(), static_cast<int>(k.size()), a, d),
            prim::kOk);
  return dst.at(x, 0);
}

TEST(LinearFilter, IntegerKernelsRoundHalfToEvenAndSaturate) {
  struct Case { std::vector<int16_t> in; std::vector<int32_t> k; int d; int16_t want; };
  const std::vector<Case> cases = {
      {{5}, {1}, 2, 2},            // 2.5 -> 2
      {{7}, {1}, 2, 4},            // 3.5 -> 4
      {{-5}, {1}, 2, -2},          // -2.5 -> -2
      {{-7}, {1}, 2, -4},          // -3.5 -> -4
      {{10}, {1}, 3, 3},           // 3.33 -> 3
      {{11}, {1}, 3, 4},           // 3.67 -> 4
      {{32767, 32767}, {1, 1}, 1, 32767},    // saturates high
      {{-32768, -32768}, {1, 1}, 1, -32768}, // saturates low
      {{2000}, {512}, 650, 1575},  // 1575.38
  };
  for (const auto& c : cases) EXPECT_EQ(rowSample<int16_t>(c.in, c.k, 0, c.d), c.want);
  EXPECT_EQ(rowSample<uint8_t>({200, 200}, {1, 1}, 0, 1), 255);
  EXPECT_EQ(rowSample<uint8_t>({3}, {-1}, 0, 1), 0);
  EXPECT_EQ(rowSample<uint8_t>({5}, {1}, 0, 2), 2);
}

TEST(LinearFilter, KernelsAreAppliedAsConvolutionsAboutTheAnchor) {
  // Kernel (1, 10, 100), anchor 1, on a ramp: dst(x) = 1*s(x+1) + 10*s(x) + 100*s(x-1).
  Plane<uint16_t> s(5, 5), d(5, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) s.at(x, y) = static_cast<uint16_t>(x + 7 * y);
  const int32_t k[3] = {1, 10, 100};
  ASSERT_EQ(prim::filterRow32s(s.ptr(1, 2), s.step(), d.ptr(1, 2), d.step(), prim::Size{1, 1},
                               k, 3, 1, 1),
            prim::kOk);
  EXPECT_EQ(d.at(1, 2), 1 * 16 + 10 * 15 + 100 * 14);
  ASSERT_EQ(prim::filterColumn32s(s.ptr(1, 2), s.step(), d.ptr(1, 2), d.step(), prim::Size{1, 1},
                                  k, 3, 1, 1),
            prim::kOk);
  EXPECT_EQ(d.at(1, 2), 1 * 22 + 10 * 15 + 100 * 8);

  Plane<float> f(5, 5), g(5, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) f.at(x, y) = static_cast<float>(x + 7 * y);
  const float kf[3] = {1.0f, 10.0f, 100.0f};
  ASSERT_EQ(prim::filterRow32f(f.ptr(1, 2), f.step(), g.ptr(1, 2), g.step(), prim::Size{1, 1}, kf, 3, 1),
            prim::kOk);
  EXPECT_EQ(g.at(1, 2), 1566.0f);
  ASSERT_EQ(prim::filterColumn32f(f.ptr(1, 2), f.step(), g.ptr(1, 2), g.step(), prim::Size{1, 1}, kf, 3, 1),
            prim::kOk);
  EXPECT_EQ(g.at(1, 2), 972.0f);

  // 2-D: k(j, i) weighs src(x + ax - i, y + ay - j).
  const int32_t k2[6] = {1, 2, 3, 10, 20, 30};  // 3 wide, 2 high, anchor (0, 0)
  ASSERT_EQ(prim::filter2D32s(s.ptr(3, 3), s.step(), d.ptr(3, 3), d.step(), prim::Size{1, 1}, k2,
                              prim::Size{3, 2}, 0, 0, 1),
            prim::kOk);
  const int want = 1 * s.at(3, 3) + 2 * s.at(2, 3) + 3 * s.at(1, 3) + 10 * s.at(3, 2) +
                   20 * s.at(2, 2) + 30 * s.at(1, 2);
  EXPECT_EQ(d.at(3, 3), want);
}

TEST(LinearFilter, FixedGaussMasks) {
  // An impulse returns the mask itself divided (and rounded) by its divisor.
  Plane<int16_t> s(9, 9), d(9, 9);
  s.at(4, 4) = 1600;
  ASSERT_EQ(prim::filterGauss3x3(s.ptr(1, 1), s.step(), d.ptr(1, 1), d.step(), prim::Size{7, 7}),
            prim::kOk);
  EXPECT_EQ(d.at(4, 4), 400);
  EXPECT_EQ(d.at(3, 4), 200);
  EXPECT_EQ(d.at(3, 3), 100);
  EXPECT_EQ(d.at(2, 2), 0);
  Plane<uint8_t> a(9, 9), b(9, 9);
  a.at(4, 4) = 255;
  ASSERT_EQ(prim::filterGauss5x5(a.ptr(2, 2), a.step(), b.ptr(2, 2), b.step(), prim::Size{5, 5}),
            prim::kOk);
  EXPECT_EQ(b.at(4, 4), 57);  // 127 * 255 / 571 = 56.7
  EXPECT_EQ(b.at(2, 2), 1);   // 2 * 255 / 571 = 0.89
  EXPECT_EQ(b.at(3, 4), 23);  // 52 * 255 / 571 = 23.2
  // A constant plane stays constant.
  for (auto& v : a.px) v = 200;
  ASSERT_EQ(prim::filterGauss5x5(a.ptr(2, 2), a.step(), b.ptr(2, 2), b.step(), prim::Size{5, 5}),
            prim::kOk);
  EXPECT_EQ(b.at(4, 4), 200);
}

// Integer sums over a divisor come out as the double quotient rounded half to even and
// clamped, for every sample value of the type, in a shuffled row, weighed by one or two
// taps (the largest taps the type allows reach the ends of 32 bits; taps of half the
// divisor make ties), over divisors small, odd and even, at either side of the largest one
// the integer path takes, and up to the largest int.
template <class T>
void checkRoundedQuotients() {
  constexpr int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  const int n = static_cast<int>(hi - lo + 1) + 1;
  std::vector<T> row(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) row[static_cast<std::size_t>(i)] = static_cast<T>(lo + i % (n - 1));
  std::shuffle(row.begin(), row.end(), std::mt19937(17));
  std::vector<T> out(row.size());
  const int32_t most = static_cast<int32_t>(std::numeric_limits<int32_t>::max() / std::max(-lo, hi));
  for (int32_t d : {1, 2, 3, 16, 571, 650, 4096, 4609, 32766, 32767, 32768, 65530, 65531, 65536, 8355967,
                    8355968, 1000003, std::numeric_limits<int32_t>::max()}) {
    std::vector<std::vector<int32_t>> kernels = {{1}, {3}, {-1}, {most}, {-most}, {most - 1, 1}, {-7, most - 7}};
    for (int32_t k : {d / 2, d / 2 + 1, d})
      if (k <= most) kernels.push_back({k}), kernels.push_back({k - 1, 1});
    for (const auto& k : kernels) {
      SCOPED_TRACE(testing::Message() << "divisor " << d << " kernel " << k[0] << (k.size() > 1 ? " ..." : ""));
      // dst(x) = k[0] s(x) + k[1] s(x - 1): from x = 1 on.
      ASSERT_EQ(prim::filterRow32s(row.data() + 1, n * static_cast<int>(sizeof(T)), out.data() + 1,
                                   n * static_cast<int>(sizeof(T)), prim::Size{n - 1, 1}, k.data(),
                                   static_cast<int>(k.size()), 0, d),
                prim::kOk);
      for (int x = 1; x < n; ++x) {
        int64_t acc = 0;
        for (std::size_t t = 0; t < k.size(); ++t) acc += static_cast<int64_t>(k[t]) * row[x - t];
        const double q = std::clamp(std::nearbyint(static_cast<double>(acc) / d), static_cast<double>(lo),
                                    static_cast<double>(hi));
        ASSERT_EQ(static_cast<int64_t>(out[x]), static_cast<int64_t>(q)) << "sum " << acc;
      }
    }
  }
}

TEST(LinearFilter, SumsOverAnyDivisorRoundAsTheDoubleQuotient) {
  checkRoundedQuotients<int16_t>();
  checkRoundedQuotients<uint16_t>();
  checkRoundedQuotients<uint8_t>();
}

TEST(LinearFilter, BadArgumentsAreSizeErrors) {
  Plane<int16_t> s(4, 4), d(4, 4);
  const int32_t k[3] = {1, 2, 1};
  EXPECT_EQ(prim::filterRow32s(s.ptr(1, 0), s.step(), d.ptr(1, 0), d.step(), prim::Size{0, 4}, k, 3, 1, 4),
            prim::kSizeErr);
  EXPECT_EQ(prim::filterRow32s(s.ptr(1, 0), s.step(), d.ptr(1, 0), d.step(), prim::Size{2, 4}, k, 0, 1, 4),
            prim::kSizeErr);
  EXPECT_EQ(prim::filterColumn32s(s.ptr(0, 1), s.step(), d.ptr(0, 1), d.step(), prim::Size{4, 2}, k, 3, 1, 0),
            prim::kSizeErr);
  const int32_t huge[2] = {40000, 40000};  // 80000 x 32768 overflows 32 bits
  EXPECT_EQ(prim::filterRow32s(s.ptr(1, 0), s.step(), d.ptr(1, 0), d.step(), prim::Size{2, 4}, huge, 2, 1, 1),
            prim::kSizeErr);
}

TEST(LinearFilter, ResultsDoNotDependOnThreadCount) {
  Plane<float> s(300, 300), one(300, 300), many(300, 300);
  std::mt19937 rng(5);
  for (auto& v : s.px) v = static_cast<float>(rng() % 10000) / 37.0f;
  const float k[5] = {0.05f, 0.25f, 0.4f, 0.25f, 0.05f};
  omp_set_num_threads(1);
  prim::filterColumn32f(s.ptr(0, 2), s.step(), one.ptr(0, 2), one.step(), prim::Size{300, 296}, k, 5, 2);
  omp_set_num_threads(8);
  prim::filterColumn32f(s.ptr(0, 2), s.step(), many.ptr(0, 2), many.step(), prim::Size{300, 296}, k, 5, 2);
  EXPECT_EQ(one.px, many.px);
}

// Every width around the blocks of 8 and 32 outputs (16 and 64 on processors with AVX-512)
// and the scalar tail, against the plain sum in kernel order (float: 0 + k[0] s + k[1] s +
// ..., to the bit; 16-bit: exact, rounded half to even and saturated), along rows and
// columns, with a zero tap among the taps.
TEST(LinearFilter, EveryWidthGivesThePlainSum) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-1, 1);
  std::uniform_int_distribution<int> d16(-32768, 32767);
  for (int len : {1, 4, 9}) {
    std::vector<float> kf(len);
    std::vector<int32_t> k(len);
    for (int t = 0; t < len; ++t) {
      kf[t] = d(rng);
      k[t] = t == len / 2 && len > 1 ? 0 : static_cast<int32_t>(rng() % 900) - 300;
    }
    const int divisor = 7 * len;
    const int anchor = len / 3;
    for (int w : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 45, 63, 64, 65, 77}) {
      SCOPED_TRACE(testing::Message() << "len " << len << " w " << w);
      const int side = w + len;  // room for every tap around the w x w region at (len, len)
      Plane<float> f(side + len, side + len), g(side + len, side + len);
      Plane<int16_t> s(side + len, side + len), o(side + len, side + len);
      for (auto& v : f.px) v = d(rng);
      for (auto& v : s.px) v = static_cast<int16_t>(d16(rng));
      for (bool row : {true, false}) {
        const prim::Size roi{w, 2};
        const auto filter32f = row ? prim::filterRow32f : prim::filterColumn32f;
        const auto filter32s = row ? prim::filterRow32s<int16_t> : prim::filterColumn32s<int16_t>;
        ASSERT_EQ(filter32f(f.ptr(len, len), f.step(), g.ptr(len, len), g.step(), roi, kf.data(), len, anchor),
                  prim::kOk);
        ASSERT_EQ(filter32s(s.ptr(len, len), s.step(), o.ptr(len, len), o.step(), roi, k.data(), len, anchor, divisor),
                  prim::kOk);
        for (int y = len; y < len + 2; ++y)
          for (int x = len; x < len + w; ++x) {
            float want = 0;
            long long exact = 0;
            for (int t = 0; t < len; ++t) {
              const int sx = row ? x + anchor - t : x, sy = row ? y : y + anchor - t;
              want += kf[t] * f.at(sx, sy);
              exact += static_cast<long long>(k[t]) * s.at(sx, sy);
            }
            const double q = std::nearbyint(static_cast<double>(exact) / divisor);
            ASSERT_EQ(g.at(x, y), want) << (row ? "row " : "column ") << x << "," << y;
            ASSERT_EQ(o.at(x, y), static_cast<int16_t>(std::clamp(q, -32768.0, 32767.0)))
                << (row ? "row " : "column ") << x << "," << y;
          }
      }
    }
  }
}

}  // namespace

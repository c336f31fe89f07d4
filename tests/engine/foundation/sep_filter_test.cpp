#include "foundation/sep_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "foundation/gauss_kernel.h"
#include "prim/pipeline_filter.h"

namespace {

// A plane of h rows and w columns in a vector, with its step in bytes.
template <class T>
struct Plane {
  int w, h;
  std::vector<T> v;
  Plane(int w_, int h_, T fill = T()) : w(w_), h(h_), v(static_cast<std::size_t>(w_) * h_, fill) {}
  T& at(int x, int y) { return v[static_cast<std::size_t>(y) * w + x]; }
  int step() const { return w * static_cast<int>(sizeof(T)); }
};

// Border rule of each filter border type in primitive terms.
prim::BorderType rule(int border) {
  const prim::BorderType r[4] = {prim::kBorderConst, prim::kBorderRepl, prim::kBorderMirrorR,
                                 prim::kBorderWrap};
  return r[border];
}

// Straightforward double-precision reference: horizontal pass, then vertical.
Plane<float> reference(Plane<float>& src, const std::vector<float>& kv, const std::vector<float>& kh,
                       int border, float value) {
  const int w = src.w, h = src.h, nv = static_cast<int>(kv.size()), nh = static_cast<int>(kh.size());
  Plane<float> tmp(w, h), out(w, h);
  const int ah = (nh - 1) / 2, top = (nv - 1) / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int i = 0; i < nh; ++i) {
        const int idx = prim::borderIndex(x + ah - i, w, rule(border));
        s += kh[i] * (idx < 0 ? value : src.at(idx, y));
      }
      tmp.at(x, y) = static_cast<float>(s);
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int i = 0; i < nv; ++i) {
        const int idx = prim::borderIndex(y + nv - 1 - top - i, h, rule(border));
        s += kv[i] * (idx < 0 ? value : tmp.at(x, idx));
      }
      out.at(x, y) = static_cast<float>(s);
    }
  return out;
}

// Samples hold their row (or column) number + 1 along the filtered axis; a one-hot
// kernel of 5 taps reads single positions: tap 4 the position 2 before, tap 0 the one
// 2 after (the vertical table and the horizontal anchor of 2 agree on this).
TEST(SepFilter32f, BorderSequencesOfEachTypeAlongBothAxes) {
  const int n = 6;
  struct Case {
    int border;
    float before[2];  // positions -2, -1
    float after[2];   // positions n, n + 1
  };
  const Case cases[] = {
      {0, {7, 7}, {7, 7}},  // constant 7
      {1, {1, 1}, {6, 6}},
      {2, {2, 1}, {6, 5}},  // 2, 1, 1, 2, 3 ... 4, 5, 6, 6, 5
      {3, {5, 6}, {1, 2}},  // the last two before the first, the first two after the last
  };
  const float one[1] = {1}, tapLast[5] = {0, 0, 0, 0, 1}, tapFirst[5] = {1, 0, 0, 0, 0};
  for (bool vertical : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (vertical ? "vertical " : "horizontal ") << c.border);
      const int w = vertical ? 3 : n, h = vertical ? n : 3;
      Plane<float> src(w, h), a(w, h), b(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src.at(x, y) = static_cast<float>((vertical ? y : x) + 1);
      auto run = [&](const float* k, Plane<float>& out) {
        return sepFilter32f(src.v.data(), src.step(), out.v.data(), out.step(), {w, h}, vertical ? k : one,
                            vertical ? 5 : 1, vertical ? one : k, vertical ? 1 : 5, c.border, 7.0f);
      };
      ASSERT_EQ(run(tapLast, a), 0);
      ASSERT_EQ(run(tapFirst, b), 0);
      auto at = [&](Plane<float>& p, int i) { return vertical ? p.at(1, i) : p.at(i, 1); };
      EXPECT_EQ(at(a, 0), c.before[0]);
      EXPECT_EQ(at(a, 1), c.before[1]);
      EXPECT_EQ(at(a, 2), 1.0f);
      EXPECT_EQ(at(b, n - 2), c.after[0]);
      EXPECT_EQ(at(b, n - 1), c.after[1]);
    }
}

// Random planes, including planes smaller than the kernel (reflections fold again and
// stay inside), against the reference, for every border type and odd and even kernels.
TEST(SepFilter32f, MatchesReferenceOnSmallAndOddShapes) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-1, 1);
  const int shapes[][2] = {{1, 1}, {2, 3}, {3, 2}, {7, 5}, {16, 9}};
  const int lengths[][2] = {{1, 1}, {3, 5}, {9, 9}, {4, 6}, {17, 3}};
  for (auto [w, h] : shapes)
    for (auto [nv, nh] : lengths)
      for (int border = 0; border < 4; ++border) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " nV " << nv << " nH " << nh << " b " << border);
        Plane<float> src(w, h), dst(w, h);
        for (float& v : src.v) v = d(rng);
        std::vector<float> kv(nv), kh(nh);
        for (float& v : kv) v = d(rng);
        for (float& v : kh) v = d(rng);
        ASSERT_EQ(sepFilter32f(src.v.data(), src.step(), dst.v.data(), dst.step(), {w, h}, kv.data(), nv,
                               kh.data(), nh, border, 0.25f),
                  0);
        const Plane<float> ref = reference(src, kv, kh, border, 0.25f);
        for (std::size_t i = 0; i < ref.v.size(); ++i) ASSERT_NEAR(dst.v[i], ref.v[i], 1e-4) << i;
      }
}

TEST(SepFilter32f, RejectedCallsLeaveTheDestination) {
  Plane<float> src(4, 4, 1.0f), dst(4, 4, 9.0f);
  const float k[3] = {1, 1, 1};
  struct Case {
    prim::Size roi;
    int length, border, status;
  };
  const Case cases[] = {{{4, 4}, 3, 4, -121}, {{4, 4}, 3, -1, -121}, {{0, 4}, 3, 2, -6},
                        {{4, 0}, 3, 2, -6},   {{4, 4}, 0, 2, -6}};
  for (const Case& c : cases) {
    EXPECT_EQ(sepFilter32f(src.v.data(), 16, dst.v.data(), 16, c.roi, k, c.length, k, c.length, c.border, 0),
              c.status);
  }
  prim::setAllocationFailure(true);
  EXPECT_EQ(sepFilter32f(src.v.data(), 16, dst.v.data(), 16, {4, 4}, k, 3, k, 3, 2, 0), -9);
  prim::setAllocationFailure(false);
  for (float v : dst.v) EXPECT_EQ(v, 9.0f);
}

TEST(SepFilter16s, LongKernelKeepsTheScaleWithItsWideDivisor) {
  // Length 21, sigma 8 sums to 33292 at scale 2048: a constant plane stays constant.
  std::vector<int16_t> k(21);
  const int divisor = computeGaussFilter(k.data(), 21, 2048, 8.0f);
  ASSERT_EQ(divisor, 33292);
  Plane<int16_t> src(40, 30, 1000), dst(40, 30);
  ASSERT_EQ(sepFilter16s(src.v.data(), src.step(), dst.v.data(), dst.step(), {40, 30}, k.data(), 21, k.data(),
                         21, 2, 0, divisor),
            0);
  for (int16_t v : dst.v) ASSERT_EQ(v, 1000);
}

TEST(SepFilter16s, SaturatesAndCopiesWithAPointKernel) {
  Plane<int16_t> src(5, 4), dst(5, 4);
  for (std::size_t i = 0; i < src.v.size(); ++i) src.v[i] = static_cast<int16_t>(i * 2999 - 30000);
  // All taps but the centre truncate to 0: both passes copy.
  int16_t point[5];
  const int d = computeGaussFilter(point, 5, 2048, 0.1f);
  ASSERT_EQ(sepFilter16s(src.v.data(), src.step(), dst.v.data(), dst.step(), {5, 4}, point, 5, point, 5, 2, 0, d),
            0);
  EXPECT_EQ(dst.v, src.v);
  // Sums beyond the 16-bit range saturate instead of wrapping.
  const int16_t ones[3] = {1, 1, 1};
  Plane<int16_t> hi(3, 3, 30000), lo(3, 3, -30000), out(3, 3);
  ASSERT_EQ(sepFilter16s(hi.v.data(), 6, out.v.data(), 6, {3, 3}, ones, 3, ones, 3, 1, 0, 1), 0);
  for (int16_t v : out.v) EXPECT_EQ(v, 32767);
  ASSERT_EQ(sepFilter16s(lo.v.data(), 6, out.v.data(), 6, {3, 3}, ones, 3, ones, 3, 1, 0, 1), 0);
  for (int16_t v : out.v) EXPECT_EQ(v, -32768);
  EXPECT_EQ(sepFilter16s(lo.v.data(), 6, out.v.data(), 6, {3, 3}, ones, 3, ones, 3, 1, 0, 0), -6);
}

TEST(SepFilter16s, EachPassRoundsToNearest) {
  // Horizontal {1, 1} / 2 then vertical {1} / 1: odd neighbours average to .5 and round
  // to even.
  Plane<int16_t> src(4, 1), dst(4, 1);
  src.v = {1, 2, 5, 6};
  const int16_t pair[2] = {1, 1}, one[1] = {2};
  // Anchor 0 for length 2: dst(x) = (s(x) + s(x - 1)) / 2, replicated on the left.
  ASSERT_EQ(sepFilter16s(src.v.data(), 8, dst.v.data(), 8, {4, 1}, one, 1, pair, 2, 1, 0, 2), 0);
  EXPECT_EQ(dst.v, (std::vector<int16_t>{1, 2, 4, 6}));  // 1, 1.5, 3.5, 5.5
}

}  // namespace

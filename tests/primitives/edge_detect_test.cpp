#include "prim/edge_detect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

TEST(Sobel, MatchesTheSeparableKernelsWithReplicatedEdges) {
  const int w = 13, h = 9;
  std::mt19937 rng(2);
  std::vector<uint8_t> src(w * h);
  for (auto& v : src) v = static_cast<uint8_t>(rng() % 256);
  const int d3[] = {-1, 0, 1}, s3[] = {1, 2, 1}, d5[] = {-1, -2, 0, 2, 1}, s5[] = {1, 4, 6, 4, 1};
  for (int mask : {3, 5}) {
    const int* d = mask == 3 ? d3 : d5;
    const int* s = mask == 3 ? s3 : s5;
    const int r = mask / 2;
    std::vector<int16_t> dx(w * h), dy(w * h);
    ASSERT_EQ(prim::sobel8u16s(src.data(), w, dx.data(), 2 * w, dy.data(), 2 * w, {w, h}, mask), prim::kOk);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int gx = 0, gy = 0;
        for (int j = 0; j < mask; ++j)
          for (int i = 0; i < mask; ++i) {
            const int v = src[std::clamp(y + j - r, 0, h - 1) * w + std::clamp(x + i - r, 0, w - 1)];
            gx += d[i] * s[j] * v;
            gy += s[i] * d[j] * v;
          }
        ASSERT_EQ(dx[y * w + x], gx) << mask << " " << x << "," << y;
        ASSERT_EQ(dy[y * w + x], gy) << mask << " " << x << "," << y;
      }
  }
  std::vector<int16_t> g(w * h);
  EXPECT_EQ(prim::sobel8u16s(src.data(), w, g.data(), 2 * w, g.data(), 2 * w, {w, h}, 4), prim::kSizeErr);
}

struct Canny {
  int w, h;
  std::vector<int16_t> dx, dy;
  Canny(int width, int height) : w(width), h(height), dx(w * h, 0), dy(w * h, 0) {}
  std::vector<uint8_t> run(float low, float high) {
    std::vector<uint8_t> out(w * h, 7), buffer(prim::cannyBufferSize({w, h}));
    EXPECT_EQ(prim::canny16s8u(dx.data(), 2 * w, dy.data(), 2 * w, out.data(), w, {w, h}, low, high, buffer.data()),
              prim::kOk);
    return out;
  }
};

TEST(Canny, HysteresisFollowsWeakEdgesFromStrongOnes) {
  // Two vertical ridges of horizontal gradient: the one at x = 2 starts with a strong
  // pixel, the one at x = 7 is weak only; a third at x = 10 holds values at exactly the
  // thresholds.
  Canny c(12, 6);
  for (int y = 0; y < 6; ++y) {
    c.dx[y * 12 + 2] = y == 0 ? 100 : 30;
    c.dx[y * 12 + 7] = 30;
    c.dx[y * 12 + 10] = y == 0 ? 50 : 20;
  }
  c.dx[5 * 12 + 10] = 30;  // above low, but joined only through pixels at low
  const std::vector<uint8_t> e = c.run(20.0f, 50.0f);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(e[y * 12 + x], x == 2 ? 255 : 0) << x << "," << y;
}

// A vertical step thins to one column; a diagonal one to a staircase on the two
// diagonals next to the step.
TEST(Canny, ThinsStepsAlongTheirGradient) {
  const int w = 12, h = 10;
  for (bool diagonal : {false, true}) {
    std::vector<uint8_t> img(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img[y * w + x] = (diagonal ? x + y >= 11 : x >= 6) ? 200 : 10;
    Canny c(w, h);
    prim::sobel8u16s(img.data(), w, c.dx.data(), 2 * w, c.dy.data(), 2 * w, {w, h}, 3);
    const std::vector<uint8_t> e = c.run(40.0f, 80.0f);
    for (int y = 1; y < h - 1; ++y) {
      int n = 0;
      for (int x = 0; x < w; ++x) {
        const bool edge = e[y * w + x] == 255;
        n += edge;
        if (edge) {
          EXPECT_TRUE(diagonal ? x + y == 10 || x + y == 11 : x == 5 || x == 6) << x << "," << y;
        }
      }
      EXPECT_EQ(n, diagonal ? 2 : 1) << diagonal << " row " << y;
    }
  }
}

}  // namespace

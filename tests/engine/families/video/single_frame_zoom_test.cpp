#include "families/video/single_frame_zoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

#include "plane_records.h"
#include "families/video/half_pel_shift.h"

namespace {

const int kPhases[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

// Pair tables of the refinement, written out again from the zoom's definition.
const std::vector<std::pair<int, int>> kPairs[4] = {
    {{0, -1}, {1, -3}, {1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2}, {1, 3},
     {2, -3}, {2, -1}, {2, 1}, {2, 3}, {3, -2}, {3, -1}, {3, 1}, {3, 2}},
    {{1, -3}, {1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, -3}, {2, -1}, {2, 1}, {2, 3}, {3, -1},
     {3, 1}, {4, -1}, {4, 1}},
    {{0, 0}, {1, -3}, {1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, -1}, {2, 0}, {2, 1},
     {2, 2}, {3, 0}, {3, 1}},
    {{1, -3}, {1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, -2}, {2, 0}, {2, 1}, {2, 3},
     {3, -1}, {3, 0}, {3, 1}, {3, 2}, {4, 0}, {4, 1}}};

int roundedMean(int a, int b) {
  const int s = a + b;
  return (s + ((s >> 1) & 1)) >> 1;  // arithmetic shift: ties to even for negative sums too
}

template <class T>
constexpr int kMax = std::is_same_v<T, uint8_t> ? 255 : 32767;

template <class T>
float pairWeight(int d, double s) {
  if constexpr (std::is_same_v<T, uint8_t>) {
    return static_cast<float>(static_cast<int>(254.999 * std::exp(-(d / s) * (d / s))));
  } else {
    const float t[12] = {0, 0.15f, 0.25f, 0.5f, 1, 1.25f, 1.5f, 1.75f, 2, 2.25f, 3, 5};
    const float v[13] = {1.0f,     0.97775f,   0.93941f,  0.7788f,    0.36788f,    0.20961f,   0.1054f,
                         0.046771f, 0.018316f, 0.0063297f, 0.00012341f, 1.3888e-11f, 1e-30f};
    float knots[13];
    for (int k = 0; k < 12; ++k) knots[k] = static_cast<float>(s) * t[k];
    knots[12] = 1e30f;
    const float x = static_cast<float>(d);
    int j = 0;
    while (j < 11 && x >= knots[j + 1]) ++j;
    const float f = (x - knots[j]) / (knots[j + 1] - knots[j]);
    return v[j] + f * (v[j + 1] - v[j]);
  }
}

// One refinement pass, plane by plane over the whole region, as the zoom defines it.
template <class T>
void referencePass(const PlaneImage3<T>& src, PlaneImage3<T>& est, int p, double s, float level) {
  const int dx = kPhases[p][0], dy = kPhases[p][1];
  const int W = src.size.width - 12, H = src.size.height - 12;
  auto ad = [](int a, int b) { return std::min(std::abs(a - b), kMax<T>); };
  std::vector<float> acc[3], sum(static_cast<size_t>(W) * H, level);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) acc[c].push_back(static_cast<float>(est.row(c, y + 6)[x + 6]) * level);
  for (const auto& [a, b] : kPairs[p]) {
    std::vector<int> d(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int e = est.row(0, y + 6)[x + 6];
        const int p1 = src.row(0, y + 6 + b)[x + 6 + a], p2 = src.row(0, y + 6 + dy - b)[x + 6 + dx - a];
        d[y * W + x] = roundedMean(std::min(kMax<T>, ad(p1, e) + ad(p2, e)), ad(p1, p2));
      }
    std::vector<int> m = d;
    if (p > 0)
      for (int y = 2; y < H - 2; ++y)
        for (int x = 2; x < W - 2; ++x) {
          std::array<int, 25> v;
          for (int j = -2, n = 0; j <= 2; ++j)
            for (int i = -2; i <= 2; ++i) v[n++] = d[(y + j) * W + x + i];
          std::nth_element(v.begin(), v.begin() + 12, v.end());
          m[y * W + x] = v[12];
        }
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const float w = pairWeight<T>(m[y * W + x], s);
        sum[y * W + x] += w;
        for (int c = 0; c < 3; ++c) {
          const int mean = roundedMean(src.row(c, y + 6 + b)[x + 6 + a], src.row(c, y + 6 + dy - b)[x + 6 + dx - a]);
          acc[c][y * W + x] += w * static_cast<float>(mean);
        }
      }
  }
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const float v = std::nearbyint(acc[c][y * W + x] * (1.0f / sum[y * W + x]));
        est.row(c, y + 6)[x + 6] = static_cast<T>(std::clamp(v, -32768.0f, static_cast<float>(kMax<T>)));
      }
}

template <class T>
void estimate(const PlaneImage3<T>* src, PlaneImage3<T>* dst, int dx, int dy) {
  if constexpr (std::is_same_v<T, uint8_t>)
    halfPelShift(src, dst, dx, dy);
  else
    halfPelShift16s(src, dst, dx, dy);
}

template <class T>
void clamp(PlaneImage3<T>* phase, int dx, int dy, const PlaneImage3<T>* ref) {
  if constexpr (std::is_same_v<T, uint8_t>)
    clampToNeighbours8u(phase, dx, dy, 6, 6, ref);
  else
    clampToNeighbours16s(phase, dx, dy, 6, 6, ref);
}

template <class T>
int kernel(const PlaneImage3<T>* src, std::unique_ptr<OwnedPlanes3<T>> (&ph)[4], const float* sigma,
           const float* level, int clampTwice) {
  if constexpr (std::is_same_v<T, uint8_t>)
    return zoom2XKernel8u(src, &ph[0]->rec, &ph[1]->rec, &ph[2]->rec, &ph[3]->rec, sigma, level, clampTwice);
  else
    return zoom2XKernel16s(src, &ph[0]->rec, &ph[1]->rec, &ph[2]->rec, &ph[3]->rec, sigma, level, clampTwice);
}

// Textured test frame: a slanted edge, a bright line and noise in all three planes;
// the 16-bit form spreads the values over the signed range.
template <class T>
void fillFrame(OwnedPlanes3<T>& f, unsigned seed) {
  f.fill([&](int c, int x, int y) {
    seed = seed * 1103515245u + 12345u;
    const int noise = static_cast<int>((seed >> 16) % 23) - 11;
    int v = (2 * x + y > 60 ? 190 : 50) + (x == 17 ? 40 : 0) - 20 * c + noise;
    v = std::clamp(v, 0, 255);
    return std::is_same_v<T, uint8_t> ? v : (v - 100) * 100;
  });
}

template <class T>
void expectKernelMatchesDefinition(int clampTwice) {
  // 45 x 70: a region of 33 x 58, several bands of rows with their medians across the
  // band edges.
  OwnedPlanes3<T> src(45, 70);
  fillFrame(src, 7u);
  // Phase (1, 0) unrefined; the 16-bit widths in 16-bit sample units.
  const float f = std::is_same_v<T, uint8_t> ? 1.0f : 100.0f;
  const float sigma[4] = {20.0f * f, 0.05f, 15.0f * f, 30.0f * f};
  const float level[4] = {0.5f, 1.0f, 0.3f, 2.0f};
  std::unique_ptr<OwnedPlanes3<T>> got[4], want[4];
  for (int p = 0; p < 4; ++p) {
    got[p] = std::make_unique<OwnedPlanes3<T>>(45, 70);
    want[p] = std::make_unique<OwnedPlanes3<T>>(45, 70);
    got[p]->fill([](int, int, int) { return 3; });
    want[p]->fill([](int, int, int) { return 3; });
  }
  ASSERT_EQ(kernel<T>(&src.rec, got, sigma, level, clampTwice), 1);

  const float scale = std::is_same_v<T, uint8_t> ? 255.0f : 1.0f;
  for (int p = 0; p < 4; ++p) {
    const int dx = kPhases[p][0], dy = kPhases[p][1];
    PlaneImage3<T>& ph = want[p]->rec;
    estimate(&src.rec, &ph, dx, dy);
    if (sigma[p] <= 0.1f) continue;
    referencePass<T>(src.rec, ph, p, sigma[p], level[p] * scale);
    if (p > 0) clamp(&ph, dx, dy, &want[0]->rec);
    referencePass<T>(src.rec, ph, p, 0.75f * sigma[p], level[p] * scale);
    if (p > 0 && clampTwice) clamp(&ph, dx, dy, &want[0]->rec);
  }
  for (int p = 0; p < 4; ++p)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(got[p]->values(c), want[p]->values(c)) << "phase " << p << " plane " << c;
}

TEST(SingleFrameZoom, EightBitKernelFollowsItsDefinition) {
  expectKernelMatchesDefinition<uint8_t>(0);
  expectKernelMatchesDefinition<uint8_t>(1);
}

TEST(SingleFrameZoom, SixteenBitKernelFollowsItsDefinition) {
  expectKernelMatchesDefinition<int16_t>(0);
  expectKernelMatchesDefinition<int16_t>(1);
}

TEST(SingleFrameZoom, SmallSigmaKeepsThePhaseFilterEstimates) {
  // sigma up to 0.1: every phase is exactly the phase filter's output, unclamped, and
  // the outer 3 pixels keep what the planes held. The same holds for a source too small
  // for the refinement region (12 pixels or fewer), whatever sigma.
  struct Case {
    int w, h;
    float s;
  };
  for (const Case& k : {Case{30, 26, 0.1f}, Case{30, 26, 0.0f}, Case{12, 30, 5.0f}, Case{10, 9, 5.0f}}) {
    OwnedPlanes3<uint8_t> src(k.w, k.h);
    fillFrame(src, 3u);
    const float sigma[4] = {k.s, k.s, k.s, k.s}, level[4] = {1, 1, 1, 1};
    std::unique_ptr<OwnedPlanes3<uint8_t>> ph[4];
    for (auto& p : ph) {
      p = std::make_unique<OwnedPlanes3<uint8_t>>(k.w, k.h);
      p->fill([](int, int, int) { return 9; });
    }
    ASSERT_EQ(kernel<uint8_t>(&src.rec, ph, sigma, level, 1), 1);
    for (int p = 0; p < 4; ++p) {
      OwnedPlanes3<uint8_t> want(k.w, k.h);
      want.fill([](int, int, int) { return 9; });
      halfPelShift(&src.rec, &want.rec, kPhases[p][0], kPhases[p][1]);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(ph[p]->values(c), want.values(c)) << k.w << "x" << k.h << " phase " << p;
    }
  }
}

TEST(SingleFrameZoom, FlatFrameStaysFlat) {
  OwnedPlanes3<uint8_t> src(40, 33);
  src.fill([](int c, int, int) { return 60 + 50 * c; });
  OwnedPlanes3<int16_t> src16(40, 33);
  src16.fill([](int c, int, int) { return -9000 + 7000 * c; });
  const float sigma[4] = {10, 10, 10, 10}, level[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  std::unique_ptr<OwnedPlanes3<uint8_t>> ph[4];
  std::unique_ptr<OwnedPlanes3<int16_t>> ph16[4];
  for (int p = 0; p < 4; ++p) {
    ph[p] = std::make_unique<OwnedPlanes3<uint8_t>>(40, 33);
    ph16[p] = std::make_unique<OwnedPlanes3<int16_t>>(40, 33);
  }
  ASSERT_EQ(kernel<uint8_t>(&src.rec, ph, sigma, level, 0), 1);
  ASSERT_EQ(kernel<int16_t>(&src16.rec, ph16, sigma, level, 0), 1);
  for (int p = 0; p < 4; ++p)
    for (int c = 0; c < 3; ++c)
      for (int y = 3; y < 30; ++y)
        for (int x = 3; x < 37; ++x) {
          ASSERT_EQ(ph[p]->at(c, x, y), 60 + 50 * c) << p << c << x << y;
          ASSERT_EQ(ph16[p]->at(c, x, y), -9000 + 7000 * c) << p << c << x << y;
        }
}

TEST(SingleFrameZoom, SecondClampKeepsShiftedPhasesInsideTheirNeighbours) {
  OwnedPlanes3<uint8_t> src(48, 40);
  fillFrame(src, 11u);
  const float sigma[4] = {25, 25, 25, 25}, level[4] = {0.2f, 0.2f, 0.2f, 0.2f};
  std::unique_ptr<OwnedPlanes3<uint8_t>> ph[4];
  for (auto& p : ph) p = std::make_unique<OwnedPlanes3<uint8_t>>(48, 40);
  ASSERT_EQ(kernel<uint8_t>(&src.rec, ph, sigma, level, 1), 1);
  for (int p = 1; p < 4; ++p)
    for (int y = 6; y < 40 - 6; ++y)
      for (int x = 6; x < 48 - 6; ++x) {
        const int dx = kPhases[p][0], dy = kPhases[p][1];
        int lo = 255, hi = 0;
        for (int j = 0; j <= dy; ++j)
          for (int i = 0; i <= dx; ++i) {
            lo = std::min<int>(lo, ph[0]->at(0, x + i, y + j));
            hi = std::max<int>(hi, ph[0]->at(0, x + i, y + j));
          }
        ASSERT_GE(ph[p]->at(0, x, y), lo) << p << " " << x << "," << y;
        ASSERT_LE(ph[p]->at(0, x, y), hi) << p << " " << x << "," << y;
      }
}

TEST(SingleFrameZoom, ClampTakesTheExtremeNeighbourAndBreaksTiesByOrder) {
  // 14 x 14 planes: the clamp region is the 2 x 2 pixels at (6, 6). Reference lumas
  // around it are 100 except where set; the chroma of a reference pixel names it.
  auto makeRef = [](OwnedPlanes3<uint8_t>& ref) {
    ref.fill([](int c, int x, int y) { return c == 0 ? 100 : (c == 1 ? x : y); });
  };
  {
    // Phase (1, 0): equal neighbour lumas, different chroma. Above both: the right one's
    // chroma; below both: the left one's; inside: unchanged.
    OwnedPlanes3<uint8_t> ref(14, 14), ph(14, 14);
    makeRef(ref);
    ph.fill([](int c, int, int) { return c == 0 ? 100 : 200; });
    ph.at(0, 6, 6) = 101;
    ph.at(0, 7, 6) = 99;
    clampToNeighbours8u(&ph.rec, 1, 0, 6, 6, &ref.rec);
    EXPECT_EQ(ph.at(0, 6, 6), 100);
    EXPECT_EQ(ph.at(1, 6, 6), 7);  // x of ref(7, 6)
    EXPECT_EQ(ph.at(0, 7, 6), 100);
    EXPECT_EQ(ph.at(1, 7, 6), 7);  // x of ref(7, 6), the left neighbour of (8, 6)
    EXPECT_EQ(ph.at(1, 6, 7), 200);  // luma 100 lies inside [100, 100]
    // Phase (0, 1): the neighbour below plays the second's part.
    OwnedPlanes3<uint8_t> ph01(14, 14);
    ph01.fill([](int c, int, int) { return c == 0 ? 100 : 200; });
    ph01.at(0, 6, 6) = 140;
    ph01.at(0, 7, 7) = 60;
    clampToNeighbours8u(&ph01.rec, 0, 1, 6, 6, &ref.rec);
    EXPECT_EQ(ph01.at(2, 6, 6), 7);  // y of ref(6, 7)
    EXPECT_EQ(ph01.at(2, 7, 7), 7);  // y of ref(7, 7)
  }
  {
    // Phase (1, 1): the brightest of four neighbours gives luma and chroma; ties go to
    // the first of (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1).
    OwnedPlanes3<uint8_t> ref(14, 14), ph(14, 14);
    makeRef(ref);
    ref.at(0, 7, 7) = 180;  // brightest for (6, 6)
    ref.at(0, 8, 6) = 20;   // darkest for (7, 6) [(7,6) (8,6) (7,7) (8,7)]
    ref.at(0, 7, 8) = 20;   // ties with nothing for (7, 6)
    ph.fill([](int c, int, int) { return c == 0 ? 100 : 200; });
    ph.at(0, 6, 6) = 250;
    ph.at(0, 7, 6) = 5;
    ph.at(0, 6, 7) = 5;  // neighbours (6,7) (7,7) (6,8) (7,8): lumas 100 180 100 20
    clampToNeighbours8u(&ph.rec, 1, 1, 6, 6, &ref.rec);
    EXPECT_EQ(ph.at(0, 6, 6), 180);
    EXPECT_EQ(ph.at(1, 6, 6), 7);
    EXPECT_EQ(ph.at(2, 6, 6), 7);
    EXPECT_EQ(ph.at(0, 7, 6), 20);
    EXPECT_EQ(ph.at(1, 7, 6), 8);
    EXPECT_EQ(ph.at(0, 6, 7), 20);
    EXPECT_EQ(ph.at(1, 6, 7), 7);
    EXPECT_EQ(ph.at(2, 6, 7), 8);
    // All four equal: the first, (x, y), for both limits.
    OwnedPlanes3<uint8_t> flatRef(14, 14), ph2(14, 14);
    makeRef(flatRef);
    ph2.fill([](int c, int, int) { return c == 0 ? 100 : 200; });
    ph2.at(0, 7, 7) = 130;
    clampToNeighbours8u(&ph2.rec, 1, 1, 6, 6, &flatRef.rec);
    EXPECT_EQ(ph2.at(1, 7, 7), 7);
    EXPECT_EQ(ph2.at(2, 7, 7), 7);
    // Phase (0, 0) is never clamped.
    clampToNeighbours8u(&ph.rec, 0, 0, 6, 6, &flatRef.rec);
    EXPECT_EQ(ph.at(0, 6, 6), 180);
  }
}

TEST(SingleFrameZoom, RefinePassRefusesBadPhaseAndKeepsUnweightedPixels) {
  OwnedPlanes3<uint8_t> src(30, 30), ph(30, 30);
  fillFrame(src, 5u);
  ph.fill([](int c, int x, int y) { return (x * 7 + y * 3 + c) % 256; });
  const std::vector<uint8_t> before = ph.values(0);
  ZoomWork8u work;
  EXPECT_EQ(setupZoomWork8u(&work, &src.rec, 2, 0, 5.0, 0.0f), 0);
  ASSERT_EQ(setupZoomWork8u(&work, &src.rec, 1, 0, 5.0, 0.0f), 1);
  EXPECT_EQ(refinePhase8u(&work, &src.rec, &ph.rec, 0, 2), 0);
  EXPECT_EQ(ph.values(0), before);
  // Level 0 and a curve so narrow that every pair of this noisy frame weighs 0: the
  // weight sum is 0 and each pixel keeps its estimate.
  ASSERT_EQ(setupZoomWork8u(&work, &src.rec, 1, 0, 0.15, 0.0f), 1);
  EXPECT_EQ(work.weight[0], 254);
  EXPECT_EQ(work.weight[1], 0);
  ph.fill([](int, int, int) { return 0; });  // far from every pair: D >= 1 everywhere
  ASSERT_EQ(refinePhase8u(&work, &src.rec, &ph.rec, 1, 0), 1);
  for (int c = 0; c < 3; ++c)
    for (uint8_t v : ph.values(c)) ASSERT_EQ(v, 0);
}

TEST(PlainZoom, ModesTwoAndOneAndRefusals) {
  // 3 x 2 region at (1, 1) of a 5 x 4 plane (one more column and row to read).
  const int s[4][5] = {{0, 0, 0, 0, 0}, {0, 10, 13, 20, 7}, {0, 11, 10, 40, 9}, {0, 30, 31, 0, 4}};
  OwnedPlane<uint8_t> src(5, 4, [&](int x, int y) { return s[y][x]; });
  OwnedPlane<uint8_t> dst(6, 4, [](int, int) { return 77; });
  ASSERT_EQ(zoom2XBilinear8u(&src.rec, 3, 2, 1, 1, &dst.rec, 2), 1);
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 3; ++i) {
      const int a = s[1 + j][1 + i], r = s[1 + j][2 + i], b = s[2 + j][1 + i], br = s[2 + j][2 + i];
      EXPECT_EQ(dst.at(2 * i, 2 * j), a);
      EXPECT_EQ(dst.at(2 * i + 1, 2 * j), roundedMean(a, r));
      EXPECT_EQ(dst.at(2 * i, 2 * j + 1), roundedMean(a, b));
      EXPECT_EQ(dst.at(2 * i + 1, 2 * j + 1), roundedMean(roundedMean(b, br), roundedMean(a, r)));
    }
  EXPECT_EQ(dst.at(1, 0), 12);  // 10 and 13: 11.5 rounds to the even 12
  EXPECT_EQ(dst.at(5, 0), 14);  // 20 and the column beyond the region, 7
  EXPECT_EQ(dst.at(3, 1), 20);  // mean(mean(10, 40) = 25, mean(13, 20) = 16) = 20.5 -> 20
  // Mode 1 doubles the height only; the rest of the destination is untouched.
  OwnedPlane<uint8_t> tall(6, 4, [](int, int) { return 77; });
  ASSERT_EQ(zoom2XBilinear8u(&src.rec, 3, 2, 1, 1, &tall.rec, 1), 1);
  const int want1[4][4] = {{10, 13, 20, 77}, {10, 12, 30, 77}, {11, 10, 40, 77}, {20, 20, 20, 77}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(tall.at(x, y), want1[y][x]) << x << "," << y;
  // Modes 0 and 3 write nothing.
  for (int mode : {0, 3}) {
    OwnedPlane<uint8_t> none(6, 4, [](int, int) { return 77; });
    EXPECT_EQ(zoom2XBilinear8u(&src.rec, 3, 2, 1, 1, &none.rec, mode), 0);
    for (uint8_t v : none.values()) EXPECT_EQ(v, 77);
  }
  // 16-bit means of negative sums round to even too: (-3 + 0) / 2 = -1.5 -> -2.
  OwnedPlane<int16_t> neg(3, 2, [](int x, int y) { return x == 0 && y == 0 ? -3 : (x == 0 ? -5 : 0); });
  OwnedPlane<int16_t> out(4, 2);
  ASSERT_EQ(zoom2XBilinear16s(&neg.rec, 2, 1, 0, 0, &out.rec, 2), 1);
  EXPECT_EQ(out.at(1, 0), -2);
  EXPECT_EQ(out.at(0, 1), -4);  // (-3 - 5) / 2
}

}  // namespace

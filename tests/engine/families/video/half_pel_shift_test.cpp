#include "families/video/half_pel_shift.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "plane_records.h"

namespace {

// The kernels as (vertical offset j, horizontal offset i) weights of source (x + i, y + j)
// for output (x, y); phase (1, 0) is the transpose of (0, 1).
constexpr int kW00[7][7] = {{0, 0, 1, 2, 1, 0, 0},       {0, 2, -6, -23, -6, 2, 0},    {1, -6, -18, 122, -18, -6, 1},
                            {2, -23, 122, 724, 122, -23, 2}, {1, -6, -18, 122, -18, -6, 1}, {0, 2, -6, -23, -6, 2, 0},
                            {0, 0, 1, 2, 1, 0, 0}};
constexpr int kW01[6][7] = {{0, 1, 4, 5, 4, 1, 0},          {0, 1, -32, -43, -32, 1, 0}, {2, -18, 67, 500, 67, -18, 2},
                            {2, -18, 67, 500, 67, -18, 2},  {0, 1, -32, -43, -32, 1, 0}, {0, 1, 4, 5, 4, 1, 0}};
constexpr int kW11[6][6] = {{0, 2, 5, 5, 2, 0},         {2, -12, -42, -42, -12, 2}, {5, -42, 339, 339, -42, 5},
                            {5, -42, 339, 339, -42, 5}, {2, -12, -42, -42, -12, 2}, {0, 2, 5, 5, 2, 0}};

// Weight of source offset (i, j) in phase (dx, dy); 0 outside the footprint.
int weight(int dx, int dy, int i, int j) {
  const int i0 = dx ? -2 : -3, j0 = dy ? -2 : -3, w = dx ? 6 : 7, h = dy ? 6 : 7;
  if (i < i0 || j < j0 || i >= i0 + w || j >= j0 + h) return 0;
  if (!dx && !dy) return kW00[j - j0][i - i0];
  if (!dx) return kW01[j - j0][i - i0];
  if (!dy) return kW01[i - i0][j - j0];
  return kW11[j - j0][i - i0];
}

const int kPhases[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

TEST(HalfPelShift, ImpulseResponseIsEachPhaseKernelAtItsOffsets) {
  // A 16-bit dot of the divisor's value reads every weight out exactly: output (x, y)
  // sees the dot at offset (10 - x, 10 - y). The 3-pixel frame keeps its fill.
  for (const auto& ph : kPhases) {
    const int dx = ph[0], dy = ph[1], divisor = dx && dy ? 1028 : 1024;
    OwnedPlane<int16_t> src(21, 20, [&](int x, int y) { return x == 10 && y == 10 ? divisor : 0; });
    OwnedPlane<int16_t> dst(21, 20, [](int, int) { return -7; });
    ASSERT_EQ(halfPelShiftPlane16s(&src.rec, &dst.rec, dx, dy), 1);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 21; ++x) {
        const bool inner = x >= 3 && y >= 3 && x <= 21 - 4 && y <= 20 - 4;
        ASSERT_EQ(dst.at(x, y), inner ? weight(dx, dy, 10 - x, 10 - y) : -7) << dx << dy << " at " << x << "," << y;
      }
  }
}

TEST(HalfPelShift, EightBitDotAndEdgeSaturate) {
  // A white dot: 724/1024 of 255 at the dot, 122/1024 beside it, 0 where the weight is
  // negative. A 0/255 step overshoots above 255 one column inside the bright side and
  // undershoots below 0 two columns outside it.
  OwnedPlane<uint8_t> dot(15, 15, [](int x, int y) { return x == 7 && y == 7 ? 255 : 0; });
  OwnedPlane<uint8_t> out(15, 15);
  ASSERT_EQ(halfPelShiftPlane8u(&dot.rec, &out.rec, 0, 0), 1);
  EXPECT_EQ(out.at(7, 7), 180);
  EXPECT_EQ(out.at(8, 7), 30);
  EXPECT_EQ(out.at(7, 6), 30);
  EXPECT_EQ(out.at(8, 8), 0);
  OwnedPlane<uint8_t> step(20, 12, [](int x, int) { return x >= 10 ? 255 : 0; });
  ASSERT_EQ(halfPelShiftPlane8u(&step.rec, &out.rec, 0, 0), 1);
  EXPECT_EQ(out.at(11, 5), 255);  // 255 x 1051 / 1024
  EXPECT_EQ(out.at(10, 5), 243);  // 255 x 975 / 1024
  EXPECT_EQ(out.at(9, 5), 12);
  EXPECT_EQ(out.at(8, 5), 0);     // 255 x -27 / 1024
  OwnedPlane<int16_t> step16(20, 12, [](int x, int) { return x >= 10 ? 32767 : -32768; });
  OwnedPlane<int16_t> out16(20, 12);
  ASSERT_EQ(halfPelShiftPlane16s(&step16.rec, &out16.rec, 0, 0), 1);
  EXPECT_EQ(out16.at(11, 5), 32767);
  EXPECT_EQ(out16.at(8, 5), -32768);
}

TEST(HalfPelShift, FlatAndAlternatingPlanesGiveTheirMeans) {
  // Every kernel sums to its divisor (a flat 255 stays 255, 1028 included), and a 6-tap
  // direction weighs odd and even offsets equally: alternating columns (rows) give the
  // rounded mean in phase (1, 0) ((0, 1)), 14.5 rounding to 14.
  for (const auto& ph : kPhases) {
    OwnedPlane<uint8_t> flat(12, 11, [](int, int) { return 255; }), out(12, 11);
    ASSERT_EQ(halfPelShiftPlane8u(&flat.rec, &out.rec, ph[0], ph[1]), 1);
    for (int y = 3; y < 11 - 3; ++y)
      for (int x = 3; x < 12 - 3; ++x) ASSERT_EQ(out.at(x, y), 255);
  }
  OwnedPlane<uint8_t> cols(12, 12, [](int x, int) { return x % 2 ? 20 : 9; }), out(12, 12);
  OwnedPlane<uint8_t> rows(12, 12, [](int, int y) { return y % 2 ? 21 : 10; });
  ASSERT_EQ(halfPelShiftPlane8u(&cols.rec, &out.rec, 1, 0), 1);
  EXPECT_EQ(out.at(5, 5), 14);
  EXPECT_EQ(out.at(6, 4), 14);
  ASSERT_EQ(halfPelShiftPlane8u(&rows.rec, &out.rec, 0, 1), 1);
  EXPECT_EQ(out.at(5, 5), 16);  // 15.5 to even
}

TEST(HalfPelShift, ThreePlanesAreFilteredAlikeAndBadPhasesTouchNothing) {
  OwnedPlanes3<uint8_t> src(16, 14), dst(16, 14);
  src.fill([](int c, int x, int y) { return (x * 37 + y * 11 + c * 50) % 256; });
  dst.fill([](int, int, int) { return 77; });
  const auto before = dst.values(0);
  const int bad[][2] = {{2, 0}, {0, -1}, {1, 2}};
  for (const auto& b : bad) {
    EXPECT_EQ(halfPelShift(&src.rec, &dst.rec, b[0], b[1]), 0);
    EXPECT_EQ(bilinearHalfPelShift(&src.rec, &dst.rec, b[0], b[1]), 0);
  }
  EXPECT_EQ(dst.values(0), before);
  ASSERT_EQ(halfPelShift(&src.rec, &dst.rec, 1, 1), 1);
  for (int c = 0; c < 3; ++c) {
    PlaneImage<uint8_t> s = src.rec.plane(c);
    OwnedPlane<uint8_t> one(16, 14, [](int, int) { return 77; });
    ASSERT_EQ(halfPelShiftPlane8u(&s, &one.rec, 1, 1), 1);
    EXPECT_EQ(dst.values(c), one.values()) << c;
  }
  // A source under 7 x 7 writes nothing.
  OwnedPlane<uint8_t> tiny(6, 9, [](int, int) { return 9; }), tinyOut(6, 9, [](int, int) { return 1; });
  EXPECT_EQ(halfPelShiftPlane8u(&tiny.rec, &tinyOut.rec, 0, 0), 1);
  EXPECT_EQ(tinyOut.values(), std::vector<uint8_t>(54, 1));
}

template <class T>
T mean2(int a, int b) {
  const int s = a + b;
  return static_cast<T>((s >> 1) + ((s & 1) && ((s >> 1) & 1)));
}

TEST(BilinearHalfPelShift, PhasesAreRoundedMeansAndLeaveTheLastRowAndColumn) {
  for (const auto& ph : kPhases) {
    const int dx = ph[0], dy = ph[1];
    OwnedPlane<int16_t> src(9, 7, [](int x, int y) { return (x * 7919 + y * 104729) % 601 - 300; });
    OwnedPlane<int16_t> dst(dx || dy ? 9 : 4, dx || dy ? 7 : 3, [](int, int) { return 5000; });
    ASSERT_EQ(bilinearHalfPelShiftPlane16s(&src.rec, &dst.rec, dx, dy), 1);
    ASSERT_EQ(dst.rec.size.width, 9);
    ASSERT_EQ(dst.rec.size.height, 7);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        int want = src.at(x, y);
        if (dx || dy) {
          if (x == 8 || y == 6) {
            want = 5000;
          } else if (dx && dy) {
            want = mean2<int16_t>(mean2<int16_t>(src.at(x, y), src.at(x + 1, y)),
                                  mean2<int16_t>(src.at(x, y + 1), src.at(x + 1, y + 1)));
          } else {
            want = mean2<int16_t>(src.at(x, y), src.at(x + dx, y + dy));
          }
        }
        ASSERT_EQ(dst.at(x, y), want) << dx << dy << " at " << x << "," << y;
      }
  }
  // Ties go to even: (1, 2) -> 2, (2, 3) -> 2.
  OwnedPlane<uint8_t> pair(3, 2, [](int x, int y) { return 1 + x + y; }), out(3, 2);
  ASSERT_EQ(bilinearHalfPelShiftPlane8u(&pair.rec, &out.rec, 1, 0), 1);
  EXPECT_EQ(out.at(0, 0), 2);
  EXPECT_EQ(out.at(1, 0), 2);
}

}  // namespace

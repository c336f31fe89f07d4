#include "families/video/neighbour_range_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "plane_records.h"

namespace {

// Source pixels a (upper or left) and b (lower or right), the upper's chroma a + 1, a + 2
// and the lower's b + 101, b + 102, so that an equal pair still tells which pixel was taken;
// destination luma d with chroma 0.
enum class From { kNone, kUpper, kLower };
struct PairCase {
  int a, b, d;
  int wantY;
  From from;
};

void runPair(bool rows, const PairCase& c) {
  OwnedPlanes3<uint8_t> S(4, 4), D(4, 4);
  S.fill([](int, int, int) { return 0; });
  D.fill([](int p, int, int) { return p == 0 ? 99 : 0; });
  const int bx = rows ? 1 : 2, by = rows ? 2 : 1;
  for (int p = 0; p < 3; ++p) {
    S.at(p, 1, 1) = static_cast<uint8_t>(c.a + p);
    S.at(p, bx, by) = static_cast<uint8_t>(c.b + p + (p ? 100 : 0));
  }
  D.at(0, 1, 1) = static_cast<uint8_t>(c.d);
  if (rows)
    clampToRowPair8u(&S.rec, &D.rec, 1, 1, 1, 1);
  else
    clampToColumnPair8u(&S.rec, &D.rec, 1, 1, 1, 1);
  const int wantCb = c.from == From::kNone ? 0 : c.from == From::kUpper ? c.a + 1 : c.b + 101;
  const std::string what = (rows ? "rows " : "columns ") + std::to_string(c.a) + " " + std::to_string(c.b) + " " +
                           std::to_string(c.d);
  EXPECT_EQ(int{D.at(0, 1, 1)}, c.wantY) << what;
  EXPECT_EQ(int{D.at(1, 1, 1)}, wantCb) << what;
  EXPECT_EQ(int{D.at(2, 1, 1)}, wantCb ? wantCb + 1 : 0) << what;
  EXPECT_EQ(D.at(0, 2, 2), 99);  // outside the block
}

TEST(NeighbourRangeChecks, ClampIntoTheRangeOfAPair) {
  const PairCase cases[] = {
      {10, 20, 30, 20, From::kLower},  // above: the lower / right pixel
      {10, 20, 5, 10, From::kUpper},   // below: the upper / left pixel
      {10, 20, 15, 15, From::kNone},   // inside: unchanged
      {20, 10, 30, 20, From::kUpper},  // reversed pair: the upper / left pixel is the high bound
      {20, 10, 5, 10, From::kLower},
      {15, 15, 15, 15, From::kNone},
      // Equal pair: the upper / left pixel is the low bound, the lower / right one the high bound.
      {15, 15, 16, 15, From::kLower},
      {15, 15, 14, 15, From::kUpper},
  };
  for (bool rows : {true, false})
    for (const PairCase& c : cases) runPair(rows, c);
}

TEST(NeighbourRangeChecks, ClampWholeBlockAgainstMedian) {
  OwnedPlanes3<uint8_t> S(9, 8), D(9, 8);
  S.fill([](int p, int x, int y) { return p == 0 ? (x * 37 + y * 91) % 256 : 7 * p; });
  D.fill([](int p, int x, int y) { return p == 0 ? (x * 53 + y * 17) % 256 : 200; });
  OwnedPlanes3<uint8_t> before(9, 8);
  before.fill([&](int p, int x, int y) { return D.at(p, x, y); });
  clampToRowPair8u(&S.rec, &D.rec, 1, 1, 7, 6);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 9; ++x) {
      const bool inside = x >= 1 && x < 8 && y >= 1 && y < 7;
      int want = before.at(0, x, y);
      if (inside) {
        const int a = S.at(0, x, y), b = S.at(0, x, y + 1);
        want = std::max(std::min(a, b), std::min(std::max(a, b), want));
      }
      ASSERT_EQ(D.at(0, x, y), want) << x << " " << y;
      ASSERT_EQ(D.at(1, x, y), want == before.at(0, x, y) ? 200 : 7);
    }
}

TEST(NeighbourRangeChecks, ReplaceOutsideTheWidenedRange) {
  struct Case {
    int t, a, b, d;
    bool replaced;
  } cases[] = {{5, 100, 110, 112, false}, {5, 100, 110, 96, false},   {5, 100, 110, 116, true},
               {5, 110, 100, 94, true},   {10, 250, 255, 255, false}, {10, 5, 0, 0, false},
               {3, 5, 20, 1, true},       {0, 40, 40, 41, true},      {0, 40, 40, 40, false}};
  for (const Case& c : cases) {
    OwnedPlanes3<uint8_t> S(3, 4), Alt(3, 4), D(2, 1);
    S.fill([&](int p, int x, int y) { return p != 0 ? 0 : y == 1 ? c.a + x - 1 : y == 2 ? c.b + x - 1 : 0; });
    Alt.fill([](int p, int x, int y) { return 10 * p + x + 3 * y; });
    D.fill([&](int p, int x, int) { return p == 0 ? c.d + x : 250; });
    OwnedPlane<uint8_t> Lo(2, 1), Hi(2, 1), K(2, 1);
    EXPECT_EQ(replaceOutsideRowPairRange8u(static_cast<uint8_t>(c.t), &S.rec, &Alt.rec, 1, 1, &D.rec, &Lo.rec, &Hi.rec,
                                           &K.rec),
              0);
    // Column 0 holds the case (column 1 a shifted copy that only widens the block).
    EXPECT_EQ(D.at(0, 0, 0), c.replaced ? 4 : c.d) << c.t << " " << c.a << " " << c.b << " " << c.d;
    EXPECT_EQ(D.at(1, 0, 0), c.replaced ? 14 : 250);
    EXPECT_EQ(Hi.at(0, 0), std::min(255, std::max(c.a, c.b) + c.t));
    EXPECT_EQ(Lo.at(0, 0), std::max(0, std::min(c.a, c.b) - c.t));
  }
}

}  // namespace

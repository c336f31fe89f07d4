/*
 * Tests routines that compare two displaced blocks, from frames A and B, with a reference block,
 * write per-pixel cost maps and predict the block as the rounded mean of the two. Expected values
 * are recomputed one sample at a time with small scalar helpers, first on random frames and then
 * on hand-picked values for rounding, saturation and thresholds. The Maps fixture is reused from
 * call to call, which matters for the accumulating routine because it reads the map it then
 * overwrites.
 */
#include "families/video/mc_difference_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "plane_records.h"

namespace {

// A sum of 3 gives r = 1, which is odd and goes up to 2; a sum of 5 gives r = 2, which is even and
// stays. Plain (a + b + 1) >> 1 would give 3 for the second.
int m2(int a, int b) {  // rounded mean, ties to even
  const int s = a + b, r = s >> 1;
  return (s & 1) && (r & 1) ? r + 1 : r;
}
int d(int a, int b) { return std::abs(a - b); }
int sat(int v) { return std::clamp(v, 0, 255); }

// The generator is seeded, so a run can be repeated. Exact sample values do not matter, since the
// expectations are computed from the same frame.
struct Frame : OwnedPlanes3<uint8_t> {
  Frame(int seed, int lo = 0, int hi = 255) : OwnedPlanes3(32, 28) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> u(lo, hi);
    fill([&](int, int, int) { return u(rng); });
  }
  int Y(int x, int y) { return at(0, x, y); }
};

// Block size and its corner in the 32 x 28 frames. The displacements used here reach 3 columns and
// 4 rows at most, so reads stay within columns 7 to 21 and rows 5 to 18; larger ones need this
// checked again.
constexpr int kW = 9, kH = 7, kX = 10, kY = 9;

// Maps are only as large as the block and are indexed from its corner: entry (0, 0) belongs to
// frame pixel (kX, kY).
struct Maps {
  OwnedPlane<uint8_t> M{kW, kH}, T{kW, kH}, Th{kW, kH};
  OwnedPlanes3<uint8_t> O{kW, kH};
};

// Prediction = rounded mean of the displaced blocks on all three planes.
void expectPrediction(Frame& A, int dxA, int dyA, Frame& B, int dxB, int dyB, Maps& m) {
  // A failing ASSERT leaves only this helper; the calling test carries on with its next statement.
  for (int c = 0; c < 3; ++c)
    for (int j = 0; j < kH; ++j)
      for (int i = 0; i < kW; ++i)
        ASSERT_EQ(m.O.at(c, i, j), m2(A.at(c, kX + dxA + i, kY + dyA + j), B.at(c, kX + dxB + i, kY + dyB + j)))
            << c << " " << i << " " << j;
}

TEST(McDifferenceMaps, MembersMatchTheirPerSampleFormulas) {
  Frame R(1), A(2), B(3);
  const int dxA = -3, dyA = 2, dxB = 1, dyB = -4;
  Maps m;
  // ra and rb are the luma differences of each displaced block from the reference, ab the
  // difference between the two displaced blocks. The reference itself is never displaced.
  auto ra = [&](int i, int j) { return d(A.Y(kX + dxA + i, kY + dyA + j), R.Y(kX + i, kY + j)); };
  auto rb = [&](int i, int j) { return d(B.Y(kX + dxB + i, kY + dyB + j), R.Y(kX + i, kY + j)); };
  auto ab = [&](int i, int j) { return d(B.Y(kX + dxB + i, kY + dyB + j), A.Y(kX + dxA + i, kY + dyA + j)); };

  EXPECT_EQ(mcPairCostSum8u(&R.rec, &A.rec, &B.rec, kX, kY, dxA, dyA, dxB, dyB, &m.M.rec, &m.O.rec), 0);
  for (int j = 0; j < kH; ++j)
    for (int i = 0; i < kW; ++i) ASSERT_EQ(m.M.at(i, j), sat(ra(i, j) + rb(i, j)));
  expectPrediction(A, dxA, dyA, B, dxB, dyB, m);

  EXPECT_EQ(mcPairCostMean8u(&R.rec, &A.rec, &B.rec, kX, kY, dxA, dyA, dxB, dyB, &m.M.rec, &m.T.rec, &m.O.rec), 0);
  for (int j = 0; j < kH; ++j)
    for (int i = 0; i < kW; ++i) {
      // T takes the mean of the two reference differences, while M holds how far A and B disagree
      // with each other.
      ASSERT_EQ(m.T.at(i, j), m2(ra(i, j), rb(i, j)));
      ASSERT_EQ(m.M.at(i, j), ab(i, j));
    }
  expectPrediction(A, dxA, dyA, B, dxB, dyB, m);

  // Running map: the threshold takes off the mean reference difference before the sum.
  m.M.fill([](int i, int j) { return 40 * j + i; });
  // Both fills fit a byte: the map peaks at 40 * 6 + 8 = 248 and the threshold at 7 * 8 + 3 * 6 =
  // 74.
  m.Th.fill([](int i, int j) { return 7 * i + 3 * j; });
  EXPECT_EQ(mcPairCostAccum8u(&R.rec, &A.rec, &B.rec, kX, kY, dxA, dyA, dxB, dyB, &m.M.rec, &m.Th.rec, &m.O.rec), 0);
  for (int j = 0; j < kH; ++j)
    for (int i = 0; i < kW; ++i) {
      // The order matters: subtract the threshold and stop at 0, add to the old map and cap at
      // 255, then average with ab. An old value of 248 with e = 20 caps at 255, and ab = 10 then
      // gives m2(255, 10) = 132.
      const int e = std::max(0, m2(ra(i, j), rb(i, j)) - (7 * i + 3 * j));
      ASSERT_EQ(m.M.at(i, j), m2(sat(40 * j + i + e), ab(i, j))) << i << " " << j;
    }
  expectPrediction(A, dxA, dyA, B, dxB, dyB, m);

  // Rows: each row but the last is the mean of its sum and the next row's sum.
  EXPECT_EQ(mcPairCostRows8u(&R.rec, &A.rec, &B.rec, kX, kY, dxA, dyA, dxB, dyB, &m.M.rec, &m.T.rec), 0);
  for (int j = 0; j < kH; ++j)
    for (int i = 0; i < kW; ++i) {
      // The accumulated map is still in M at the call but has no part in the expected value, so
      // the routine must overwrite it.
      const int sum = sat(ra(i, j) + rb(i, j));
      ASSERT_EQ(m.M.at(i, j), j + 1 < kH ? m2(sum, sat(ra(i, j + 1) + rb(i, j + 1))) : sum) << i << " " << j;
    }
}

TEST(McDifferenceMaps, LumaPlaneMembersReadTheirOwnDisplacements) {
  Frame A(4), B(5), R(6);
  // Three different patterns, so that mixing up L, LA and LB changes the result.
  OwnedPlane<uint8_t> L(32, 28, [](int x, int y) { return (x * 37 + y * 11) % 256; });
  OwnedPlane<uint8_t> LA(32, 28, [](int x, int y) { return (x * 13 + y * 29) % 256; });
  OwnedPlane<uint8_t> LB(32, 28, [](int x, int y) { return (x * x + 3 * y) % 256; });
  Maps m;
  const int dxA = 2, dyA = -1, dxB = -2, dyB = 3;
  auto ab = [&](int i, int j) { return d(B.Y(kX + dxB + i, kY + dyB + j), A.Y(kX + dxA + i, kY + dyA + j)); };

  EXPECT_EQ(mcPairCostLuma8u(&A.rec, &B.rec, &L.rec, &LA.rec, &LB.rec, kX, kY, dxA, dyA, dxB, dyB, &m.M.rec,
                             &m.T.rec, &m.O.rec),
            0);
  for (int j = 0; j < kH; ++j)
    for (int i = 0; i < kW; ++i) {
      const int l = L.at(kX + i, kY + j);
      // T comes from the separate luma planes, while M and the prediction come from A and B, all
      // with the same two displacements.
      ASSERT_EQ(m.T.at(i, j), m2(d(LA.at(kX + dxA + i, kY + dyA + j), l), d(LB.at(kX + dxB + i, kY + dyB + j), l)));
      ASSERT_EQ(m.M.at(i, j), ab(i, j));
    }
  expectPrediction(A, dxA, dyA, B, dxB, dyB, m);

  // The quad form moves LA and LB independently of A and B, and compares them with the luma of R
  // instead of a plane of its own.
  const int dxLA = -1, dyLA = -2, dxLB = 3, dyLB = 1;
  EXPECT_EQ(mcPairCostQuad8u(&A.rec, &B.rec, &R.rec, &LA.rec, &LB.rec, kX, kY, dxA, dyA, dxB, dyB, dxLA, dyLA, dxLB,
                             dyLB, &m.M.rec, &m.T.rec, &m.O.rec),
            0);
  for (int j = 0; j < kH; ++j)
    for (int i = 0; i < kW; ++i) {
      const int r = R.Y(kX + i, kY + j);
      ASSERT_EQ(m.T.at(i, j),
                m2(d(LA.at(kX + dxLA + i, kY + dyLA + j), r), d(LB.at(kX + dxLB + i, kY + dyLB + j), r)));
      ASSERT_EQ(m.M.at(i, j), ab(i, j));
    }
  expectPrediction(A, dxA, dyA, B, dxB, dyB, m);
}

TEST(McDifferenceMaps, IdenticalFramesCostNothingAndPredictThemselves) {
  Frame F(7);
  Maps m;
  // Accumulation starts from zero with a zero threshold, so a nonzero result could only come from
  // a difference between the frames.
  m.M.fill([](int, int) { return 0; });
  m.Th.fill([](int, int) { return 0; });
  mcPairCostSum8u(&F.rec, &F.rec, &F.rec, kX, kY, 0, 0, 0, 0, &m.M.rec, &m.O.rec);
  for (int v : m.M.values()) ASSERT_EQ(v, 0);
  expectPrediction(F, 0, 0, F, 0, 0, m);
  mcPairCostAccum8u(&F.rec, &F.rec, &F.rec, kX, kY, 0, 0, 0, 0, &m.M.rec, &m.Th.rec, &m.O.rec);
  for (int v : m.M.values()) ASSERT_EQ(v, 0);
}

TEST(McDifferenceMaps, RoundingAndSaturationOfTheMeansAndSums) {
  // Luma values chosen so that each pair of differences tests one rule:
  // mean2(254, 255) = 254, mean2(1, 2) = 2, mean2(0, 1) = 0, satsum(200, 100) = 255.
  struct Case { int r, a, b, mean, sum; } cases[] = {
      {0, 254, 255, 254, 255}, {0, 1, 2, 2, 3}, {0, 0, 1, 0, 1}, {0, 200, 100, 150, 255}, {50, 48, 53, 2, 5}};
  const int n = static_cast<int>(std::size(cases));
  OwnedPlanes3<uint8_t> R(n, 1), A(n, 1), B(n, 1), O(n, 1);
  // Column i of the single row carries case i, the same value on all three planes.
  R.fill([&](int, int i, int) { return cases[i].r; });
  A.fill([&](int, int i, int) { return cases[i].a; });
  B.fill([&](int, int i, int) { return cases[i].b; });
  OwnedPlane<uint8_t> M(n, 1), T(n, 1);
  mcPairCostMean8u(&R.rec, &A.rec, &B.rec, 0, 0, 0, 0, 0, 0, &M.rec, &T.rec, &O.rec);
  for (int i = 0; i < n; ++i) EXPECT_EQ(T.at(i, 0), cases[i].mean) << i;
  // Height 1: the row means leave the saturated sum.
  mcPairCostRows8u(&R.rec, &A.rec, &B.rec, 0, 0, 0, 0, 0, 0, &M.rec, &T.rec);
  for (int i = 0; i < n; ++i) EXPECT_EQ(M.at(i, 0), cases[i].sum) << i;
}

TEST(McDifferenceMaps, AccumThresholdAtOrAboveTheMeanDifferenceAddsNothing) {
  OwnedPlanes3<uint8_t> R(3, 1), A(3, 1), B(3, 1), O(3, 1);
  R.fill([](int, int, int) { return 100; });
  A.fill([](int, int, int) { return 110; });  // reference differences 10 and 20: mean 15
  B.fill([](int, int, int) { return 120; });
  // Thresholds 14, 15 and 16 leave 1, 0 and 0 of the mean 15. The first entry is m2(61, 10), where
  // 35.5 goes to the even 36; the others are m2(60, 10) = 35.
  OwnedPlane<uint8_t> M(3, 1, [](int, int) { return 60; }), Th(3, 1, [](int i, int) { return 14 + i; });
  mcPairCostAccum8u(&R.rec, &A.rec, &B.rec, 0, 0, 0, 0, 0, 0, &M.rec, &Th.rec, &O.rec);
  // mean2(60 + max(0, 15 - th), |120 - 110|)
  EXPECT_EQ(M.values(), (std::vector<uint8_t>{36, 35, 35}));
}

TEST(McDifferenceMaps, LocalActivityOfASpot) {
  OwnedPlanes3<uint8_t> F(9, 9);
  F.fill([](int c, int x, int y) { return c == 0 && x == 4 && y == 4 ? 200 : 0; });
  OwnedPlane<uint8_t> M(7, 7), T1(7, 7), T2(7, 7);
  // The block starts at (1, 1), which leaves one pixel on every side for neighbours. Success is 1
  // here, whereas the pair cost routines return 0.
  EXPECT_EQ(localActivity8u(&F.rec, 1, 1, &M.rec, &T1.rec, &T2.rec), 1);
  for (int j = 0; j < 7; ++j)
    for (int i = 0; i < 7; ++i) {
      const int dx = std::abs(i - 3), dy = std::abs(j - 3);
      // These values fit the mean absolute difference to the four direct neighbours: 4 * 200 / 4 =
      // 200 on the spot, 200 / 4 = 50 beside it, and 0 on the diagonals.
      EXPECT_EQ(M.at(i, j), dx + dy == 0 ? 200 : dx + dy == 1 ? 50 : 0) << i << " " << j;
    }
}

TEST(McDifferenceMaps, StatusOfNullPlanesAndEmptyBlocks) {
  Frame F(8);
  OwnedPlanes3<uint8_t> O(4, 4);
  OwnedPlane<uint8_t> M(4, 4);
  PlaneImage3<uint8_t> none;
  // The codes tell the cases apart: -8 for a default prediction image beside a good map, -6 for a
  // default map beside a good prediction image.
  EXPECT_EQ(mcPairCostSum8u(&F.rec, &F.rec, &F.rec, 5, 5, 0, 0, 0, 0, &M.rec, &none), -8);
  PlaneImage<uint8_t> empty;
  EXPECT_EQ(mcPairCostSum8u(&F.rec, &F.rec, &F.rec, 5, 5, 0, 0, 0, 0, &empty, &O.rec), -6);
}

}  // namespace

/*
 * Checks a family of matching-cost members against a plain integer model written out in each test.
 * A test fills frames from fixed seeds or small formulas, runs a member on blocks at different
 * positions, then computes the same map sample by sample through mapFrom and compares the two,
 * mostly with exact equality. The scalar helpers carry the rounding and saturation, crossMedian
 * and box carry the neighbourhood steps, and the order in which a test nests them is the recipe
 * being checked. Because the comparisons are exact, rounding too early or saturating at another
 * step can make a test fail.
 */
#include "families/video/candidate_cost_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "road/filters/gauss9_filter.h"
#include "plane_records.h"

namespace {

// Scalar model of the per-sample rules.
int m2(int a, int b) {
  // Mean of two values with ties going to the even neighbour. For 1 and 2 the sum is 3 and r is 1,
  // which is odd, so the result is 2; for 2 and 3 the sum is 5 and r is 2, which stays.
  const int s = a + b, r = s >> 1;  // floor for negative sums too
  return (s & 1) && (r & 1) ? r + 1 : r;
}
// The cap matters only for 16-bit samples, whose difference can reach 65535; 8-bit differences
// stay at or below 255.
int d(int a, int b) { return std::min(std::abs(a - b), 32767); }
int sat8(int v) { return std::clamp(v, 0, 255); }
// With w = 32, v = 3 gives p = 96, q = 1 and rem = 32, so the odd q moves up to 2, while v = 5
// gives q = 2 with the same rem and stays at 2. A product such as 200 * 100 / 64 = 312.5 ends at
// 255.
int w64(int v, int w) {  // v * w / 64, rounded half to even, saturated to 8 bits
  const int p = v * w, q = p >> 6, rem = p & 63;
  return sat8(rem > 32 || (rem == 32 && (q & 1)) ? q + 1 : q);
}

using Map = std::vector<int>;  // kW x kH
// The block has to stay inside the frame at each position a test uses, since the lookups add i up
// to 11 and j up to 9 to it. The largest start here is 18, so the highest index is 29, below
// kFrame.
constexpr int kW = 12, kH = 10, kFrame = 40, kX = 14, kY = 13;
const IppiSize kSize{kW, kH};

// Calls f row by row and stores sample (i, j) at j * kW + i, the layout the other map helpers
// index by hand.
Map mapFrom(std::function<int(int, int)> f) {
  Map m(kW * kH);
  for (int j = 0; j < kH; ++j)
    for (int i = 0; i < kW; ++i) m[j * kW + i] = f(i, j);
  return m;
}
// Median of a sample and its four direct neighbours. It reads from m and writes to out, so results
// never feed back into later medians, and the outermost rows and columns keep their input values.
Map crossMedian(const Map& m) {
  Map out = m;
  for (int j = 1; j < kH - 1; ++j)
    for (int i = 1; i < kW - 1; ++i) {
      int v[5] = {m[j * kW + i], m[j * kW + i - 1], m[j * kW + i + 1], m[(j - 1) * kW + i], m[(j + 1) * kW + i]};
      std::nth_element(v, v + 2, v + 5);
      out[j * kW + i] = v[2];
    }
  return out;
}
// Averages n x n samples of src, but writes only the samples at least two away from each edge, for
// n = 3 as well as n = 5. The rest comes from frame, which need not be the same map as src. Being
// passed by value, frame doubles as the output buffer.
Map box(int n, const Map& src, Map frame) {
  for (int j = 2; j < kH - 2; ++j)
    for (int i = 2; i < kW - 2; ++i) {
      int s = 0;
      // Integer division truncates toward zero, so -n / 2 is -1 for n = 3 and -2 for n = 5, and
      // the window is symmetric.
      for (int b = -n / 2; b <= n / 2; ++b)
        for (int a = -n / 2; a <= n / 2; ++a) s += src[(j + b) * kW + i + a];
      // The divisor is 9 or 25, both odd, so the quotient never lies exactly halfway and the tie
      // rule of lround has no effect.
      frame[j * kW + i] = static_cast<int>(std::lround(static_cast<double>(s) / (n * n)));
    }
  return frame;
}
template <class T>
Map values(OwnedPlane<T>& p) {
  return mapFrom([&](int i, int j) { return p.at(i, j); });
}

// A three-plane frame of noise that depends only on its seed. Frames that play different roles get
// different seeds, so reading the wrong one shows up as a mismatch.
struct Frame : OwnedPlanes3<uint8_t> {
  explicit Frame(int seed) : OwnedPlanes3(kFrame, kFrame) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> u(0, 255);
    fill([&](int, int, int) { return u(rng); });
  }
  int v(int c, int x, int y) { return at(c, x, y); }
};

// Block-sized output buffers. Which of them a member fills differs: A is read where a member keeps
// its map before smoothing, M2 where it returns a second map, and T is read back only after
// refSumCostGauss8u.
struct Out {
  OwnedPlane<uint8_t> M{kW, kH}, A{kW, kH}, T{kW, kH}, M2{kW, kH};
  OwnedPlanes3<uint8_t> O{kW, kH};
};

// Positions of the reference and the two candidates.
constexpr int kX1 = kX - 3, kY1 = kY + 2, kX2 = kX + 3, kY2 = kY - 2;

TEST(CandidateCostMaps, ReferencePairFollowsItsRecipeForEachWeight) {
  Frame R(1), F(2), F2(3);
  struct Case {
    // The pairs sit around the thresholds: cw 8 adds no chroma and 9 is the first that does, 64
    // adds it unscaled and 128 doubles it. An lw of 32 must leave the cost alone, whereas 100 and
    // 255 scale it.
    int cw, lw;
  } cases[] = {{0, 64}, {8, 64}, {9, 64}, {64, 64}, {128, 64}, {40, 32}, {64, 100}, {200, 255}};
  for (bool twoFrames : {false, true})
    for (const Case& c : cases) {
      // With one frame both candidates are read from F, so the same model serves the one-frame and
      // two-frame members.
      Frame& G = twoFrames ? F2 : F;
      Out o;
      auto luma = [&](int i, int j) {
        const int r = R.v(0, kX + i, kY + j), c1 = F.v(0, kX1 + i, kY1 + j), c2 = G.v(0, kX2 + i, kY2 + j);
        // The candidates' own difference counts half and each difference to the reference a
        // quarter. For r = 10, c1 = 14 and c2 = 20 the inner mean of 4 and 10 is 7, and its mean
        // with 6 is 6.5, rounded to the even 6.
        int m = m2(m2(d(r, c1), d(r, c2)), d(c1, c2));
        if (c.cw > 8) {
          int k[2];
          for (int p = 1; p <= 2; ++p) {
            const int rc = R.v(p, kX + i, kY + j);
            k[p - 1] = m2(d(rc, F.v(p, kX1 + i, kY1 + j)), d(rc, G.v(p, kX2 + i, kY2 + j)));
          }
          int kk = m2(k[0], k[1]);
          // Chroma is weighted and rounded before it is added to luma, and the sum is saturated
          // before lw scales it. Merging these steps into one rounding would give other values.
          if (c.cw != 64) kk = w64(kk, c.cw);
          m = sat8(m + kk);
        }
        // This member has no effect for lw below 64; pairCostMedGauss8u, tested further down, does
        // scale there.
        return c.lw > 64 ? w64(m, c.lw) : m;
      };
      const Map expected = crossMedian(mapFrom(luma));
      if (twoFrames) {
        refPairCostMedGauss2F8u(&R.rec, &F.rec, &G.rec, c.cw, c.lw, kX, kY, kX1, kY1, kX2, kY2, &o.M.rec, &o.O.rec,
                                &o.A.rec, &o.T.rec, 0.8f);
      } else {
        refPairCostMedGauss8u(&R.rec, &F.rec, c.cw, c.lw, kX, kY, kX1, kY1, kX2, kY2, &o.M.rec, &o.O.rec, &o.A.rec,
                              &o.T.rec, 0.8f);
      }
      ASSERT_EQ(values(o.M), expected) << c.cw << " " << c.lw << " " << twoFrames;
      ASSERT_EQ(values(o.A), expected);
      for (int p = 0; p < 3; ++p)
        for (int j = 0; j < kH; ++j)
          for (int i = 0; i < kW; ++i)
            ASSERT_EQ(o.O.at(p, i, j), m2(F.v(p, kX1 + i, kY1 + j), G.v(p, kX2 + i, kY2 + j)));

      // The box members: box5 of the median result inside a two-sample frame.
      Out b;
      if (twoFrames)
        refPairCostMedBox2F8u(&R.rec, &F.rec, &G.rec, c.cw, c.lw, kX, kY, kX1, kY1, kX2, kY2, &b.M.rec, &b.O.rec,
                              &b.A.rec, &b.T.rec);
      else
        refPairCostMedBox8u(&R.rec, &F.rec, c.cw, c.lw, kX, kY, kX1, kY1, kX2, kY2, &b.M.rec, &b.O.rec, &b.A.rec,
                            &b.T.rec);
      ASSERT_EQ(values(b.A), expected);
      // Here the unsmoothed border and the box input are the same median map;
      // GuidePlaneMemberFollowsItsRecipe and LinePlaneMemberFollowsItsRecipe have them differ.
      ASSERT_EQ(values(b.M), box(5, expected, expected));
    }
}

TEST(CandidateCostMaps, ChromaTermOfThePairFieldGuideAndLineMembers) {
  // Each member adds mean2 of its two chroma differences, scaled by cw / 64 unless cw
  // is 64, to the cost it builds from luma; nothing at cw 8 or below. lw is neutral.
  Frame F(20), U(21), V(22), G(23), C(24), D(25), Q(26), S(27);
  auto plane = [](int seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    return std::make_unique<OwnedPlane<uint8_t>>(kFrame, kFrame, [&](int, int) { return rng() % 256; });
  };
  auto L0 = plane(28), L1 = plane(29), Lu = plane(30), Lv = plane(31), Lw = plane(32);
  const int xU = 11, yU = 12, xV = 17, yV = 14, xW = 13, yW = 16;
  auto chroma = [](int cw, int b1, int b2, int r1, int r2) {
    if (cw <= 8) return 0;
    // The two chroma planes are averaged first and scaled afterwards, so differences of 3 and 4
    // become 4, and with cw 128 the term is 8 rather than 7.
    const int k = m2(d(b1, b2), d(r1, r2));
    return cw == 64 ? k : w64(k, cw);
  };
  for (int cw : {8, 9, 40, 64, 128}) {
    SCOPED_TRACE(cw);
    const Map pair = mapFrom([&](int i, int j) {
      auto at = [&](int c, int x, int y) { return F.v(c, x + i, y + j); };
      return sat8(d(at(0, kX1, kY1), at(0, kX2, kY2)) +
                  chroma(cw, at(1, kX1, kY1), at(1, kX2, kY2), at(2, kX1, kY1), at(2, kX2, kY2)));
    });
    Out o;
    pairCostMedGauss8u(&F.rec, kSize, static_cast<uint8_t>(cw), 64, kX1, kY1, kX2, kY2, &o.M.rec, &o.A.rec, &o.O.rec,
                       &o.T.rec, 0.0f);
    EXPECT_EQ(values(o.A), crossMedian(pair)) << "pair";

    fieldPairCostMedGauss8u(&G.rec, kSize, static_cast<uint8_t>(cw), 64, &U.rec, xU, yU, &V.rec, xV, yV, 13, 10, &C.rec,
                            15, 16, 12, 18, &D.rec, 16, 11, &o.M.rec, &o.A.rec, &o.O.rec, &o.T.rec, 0.0f);
    // Mean of two differences, each between G and another frame at its own pair of positions. The
    // model evaluates it for row j and again for row j + 1.
    auto field = [&](int i, int j) {
      return m2(d(G.v(0, 13 + i, 10 + j), C.v(0, 15 + i, 16 + j)), d(G.v(0, 12 + i, 18 + j), D.v(0, 16 + i, 11 + j)));
    };
    EXPECT_EQ(values(o.A), crossMedian(mapFrom([&](int i, int j) {
                int m = std::max(d(U.v(0, xU + i, yU + j), V.v(0, xV + i, yV + j)), field(i, j));
                // The last row has no row below inside the block, so it uses only its own field
                // difference.
                if (j + 1 < kH) m = std::max(m, field(i, j + 1));
                return sat8(m + chroma(cw, U.v(1, xU + i, yU + j), V.v(1, xV + i, yV + j), U.v(2, xU + i, yU + j),
                                       V.v(2, xV + i, yV + j)));
              })))
        << "field";

    guidePairCostGauss8u(&F.rec, &L0->rec, &L1->rec, kSize, static_cast<uint8_t>(cw), 64, 0, kX,
                         kY, kX1, kY1, kX2, kY2, &o.M.rec, &o.M2.rec, &o.O.rec, &o.T.rec, 0.0f);
    // The second map is compared with pair directly, without crossMedian, because this member
    // returns it unfiltered. Both variants must agree on it, since the choice of smoothing
    // concerns the first map.
    EXPECT_EQ(values(o.M2), pair) << "guide";
    guidePairCostSep8u(&F.rec, &L0->rec, &L1->rec, kSize, static_cast<uint8_t>(cw), 64, 0, kX, kY, kX1, kY1, kX2, kY2,
                       &o.M.rec, &o.M2.rec, &o.O.rec, &o.T.rec);
    EXPECT_EQ(values(o.M2), pair) << "guide, separable";

    // Line: the chroma of G at (x, y) against Q at V's position.
    const Map line = mapFrom([&](int i, int j) {
      auto lv = [&](int r) { return d(L0->at(kX + i, kY + r), Lv->at(xV + i, yV + r)); };
      // The difference at V is averaged with the one a row further down before the U and W
      // difference joins in. On the last row the value stands alone.
      const int next = j + 1 < kH ? m2(lv(j), lv(j + 1)) : lv(j);
      const int m = m2(next, d(Lu->at(xU + i, yU + j), Lw->at(xW + i, yW + j)));
      return sat8(m + chroma(cw, G.v(1, kX + i, kY + j), Q.v(1, xV + i, yV + j), G.v(2, kX + i, kY + j),
                             Q.v(2, xV + i, yV + j)));
    });
    linePairCostGauss8u(&G.rec, &L0->rec, &L1->rec, kX, kY, kSize, static_cast<uint8_t>(cw), 64, &S.rec, &Lu->rec, xU,
                        yU, &Q.rec, &Lv->rec, xV, yV, nullptr, &Lw->rec, xW, yW, &o.M.rec, &o.M2.rec, &o.O.rec, &o.T.rec,
                        0.0f);
    EXPECT_EQ(values(o.M2), line) << "line";
    linePairCostSep8u(&G.rec, &L0->rec, &L1->rec, kX, kY, kSize, static_cast<uint8_t>(cw), 64, &S.rec, &Lu->rec, xU, yU,
                      &Q.rec, &Lv->rec, xV, yV, nullptr, &Lw->rec, xW, yW, &o.M.rec, &o.M2.rec, &o.O.rec, &o.T.rec);
    EXPECT_EQ(values(o.M2), line) << "line, separable";
  }
}

TEST(CandidateCostMaps, GaussianRunsOnlyAboveSigmaPointEight) {
  Frame R(4), F(5);
  // 0.8f is the limit itself and must leave the map unsmoothed, while 0.81f lies just above it.
  for (float s : {0.8f, 0.81f, 1.5f}) {
    Out o;
    refPairCostMedGauss8u(&R.rec, &F.rec, 64, 64, kX, kY, kX1, kY1, kX2, kY2, &o.M.rec, &o.O.rec, &o.A.rec, &o.T.rec,
                          s);
    // A holds the median result before smoothing, so the expected map is a copy of A run through
    // the Gaussian filter in place.
    OwnedPlane<uint8_t> expected(kW, kH, [&](int i, int j) { return o.A.at(i, j); }), scratch(kW, kH);
    if (s > 0.8f) planefilter::guass9Filter(expected.rec, scratch.rec, s, s);
    EXPECT_EQ(o.M.values(), expected.values()) << s;
    if (s > 0.8f) {
      // Shows that the filter really changed something; without it, a filter that did nothing
      // would satisfy the equality above.
      EXPECT_NE(o.M.values(), o.A.values()) << s;
    }
  }
}

TEST(CandidateCostMaps, PlaneReferencePairOn16BitExtremes) {
  // Samples -32768 and 32767 differ by 32767 after saturation, either way round.
  OwnedPlane<int16_t> R(kFrame, kFrame, [](int x, int y) { return (x + y) % 3 ? 32767 : -32768; });
  OwnedPlane<int16_t> F(kFrame, kFrame, [](int x, int y) { return (x * 7 + y) % 5 ? -32768 : 32767; });
  OwnedPlane<int16_t> M(kW, kH), O(kW, kH), A(kW, kH), T(kW, kH);
  refPairCostMedBoxPlane16s(&R.rec, &F.rec, 64, kX, kY, kX1, kY1, kX2, kY2, &M.rec, &O.rec, &A.rec, &T.rec);
  const Map expected = crossMedian(mapFrom([&](int i, int j) {
    const int r = R.at(kX + i, kY + j), c1 = F.at(kX1 + i, kY1 + j), c2 = F.at(kX2 + i, kY2 + j);
    return m2(m2(d(r, c1), d(r, c2)), d(c1, c2));
  }));
  EXPECT_EQ(values(A), expected);
  EXPECT_EQ(values(M), box(5, expected, expected));
  // Opposite extremes sum to -1, whose half is -0.5. The shift floors it to -1, and as that is
  // odd, m2 returns the even 0.
  EXPECT_EQ(values(O), mapFrom([&](int i, int j) { return m2(F.at(kX1 + i, kY1 + j), F.at(kX2 + i, kY2 + j)); }));

  // The 8-bit twin with a luma weight above 64 and two frames.
  OwnedPlane<uint8_t> r8(kFrame, kFrame, [](int x, int y) { return (x * 31 + y * 17) % 256; });
  OwnedPlane<uint8_t> f8(kFrame, kFrame, [](int x, int y) { return (x * 13 + y * y) % 256; });
  OwnedPlane<uint8_t> g8(kFrame, kFrame, [](int x, int y) { return (x * x + 5 * y) % 256; });
  OwnedPlane<uint8_t> M8(kW, kH), O8(kW, kH), A8(kW, kH), T8(kW, kH);
  refPairCostMedBoxPlane2F8u(&r8.rec, &f8.rec, &g8.rec, 96, kX, kY, kX1, kY1, kX2, kY2, &M8.rec, &O8.rec, &A8.rec,
                             &T8.rec);
  EXPECT_EQ(values(A8), crossMedian(mapFrom([&](int i, int j) {
              const int r = r8.at(kX + i, kY + j), c1 = f8.at(kX1 + i, kY1 + j), c2 = g8.at(kX2 + i, kY2 + j);
              // A weight of 96 multiplies by 1.5 with ties to even, so a cost of 3 becomes 4.5 and
              // then 4.
              return w64(m2(m2(d(r, c1), d(r, c2)), d(c1, c2)), 96);
            })));
}

TEST(CandidateCostMaps, LumaWeightBelowNeutralDependsOnTheMember) {
  Frame F(6);
  // Candidate pair: lw applied whenever it differs from 64, so 32 halves the cost.
  for (int lw : {32, 64}) {
    Out o;
    pairCostMedGauss8u(&F.rec, kSize, 0, static_cast<uint8_t>(lw), kX1, kY1, kX2, kY2, &o.M.rec, &o.A.rec, &o.O.rec,
                       &o.T.rec, 0.0f);
    EXPECT_EQ(values(o.A), crossMedian(mapFrom([&](int i, int j) {
                const int c = d(F.v(0, kX1 + i, kY1 + j), F.v(0, kX2 + i, kY2 + j));
                // Halving rounds ties to even as well, so a cost of 7 becomes 4 and a cost of 5
                // becomes 2.
                return lw != 64 ? w64(c, lw) : c;
              })))
        << lw;
  }
  // Reference sum: 32 leaves the cost unchanged; the candidates' difference is a second
  // output; the bias raises both.
  Frame R(7), S(8);
  Out o;
  refSumCostGauss8u(&R.rec, &F.rec, &S.rec, 0, 32, 5, kX, kY, kX1, kY1, kX2, kY2, &o.M.rec, &o.O.rec, &o.T.rec, 0.0f);
  EXPECT_EQ(values(o.M), mapFrom([&](int i, int j) {
              const int r = R.v(0, kX + i, kY + j);
              // Unlike the mean of the refPair members this is a plain sum, which can reach 510
              // and is cut to 255 before the bias is added.
              return sat8(sat8(d(r, F.v(0, kX1 + i, kY1 + j)) + d(r, F.v(0, kX2 + i, kY2 + j))) + 5);
            }));
  EXPECT_EQ(values(o.T),
            mapFrom([&](int i, int j) { return sat8(d(F.v(0, kX1 + i, kY1 + j), F.v(0, kX2 + i, kY2 + j)) + 5); }));
  for (int p = 0; p < 3; ++p)
    EXPECT_EQ(o.O.values(p), OwnedPlane<uint8_t>(kW, kH, [&](int i, int j) {
                               // The averaged planes come from S, the third frame, although the
                               // costs were measured on R and F.
                               return m2(S.v(p, kX1 + i, kY1 + j), S.v(p, kX2 + i, kY2 + j));
                             }).values());
}

TEST(CandidateCostMaps, GuideMembersOnIdenticalCandidatesGiveTheBias) {
  OwnedPlanes3<uint8_t> F(kFrame, kFrame);
  // Luma is flat and equal to the guide, but chroma alternates between neighbours. The chroma
  // difference is therefore zero only because both candidates sit at the same position.
  F.fill([](int c, int x, int y) { return c == 0 ? 90 : 40 + c + (x + y) % 2; });
  OwnedPlane<uint8_t> L(kFrame, kFrame, [](int, int) { return 90; });
  Out o;
  // The first candidate's position is passed twice. Every difference vanishes and a constant map
  // survives smoothing, so only the bias of 7 may remain.
  guidePairCostGauss8u(&F.rec, &L.rec, &L.rec, kSize, 64, 64, 7, kX, kY, kX1, kY1, kX1, kY1, &o.M.rec, &o.M2.rec,
                       &o.O.rec, &o.T.rec, 2.0f);
  for (int v : o.M.values()) ASSERT_EQ(v, 7);
  for (int v : o.M2.values()) ASSERT_EQ(v, 7);
  guidePairCostSep8u(&F.rec, &L.rec, &L.rec, kSize, 64, 64, 3, kX, kY, kX1, kY1, kX1, kY1, &o.M.rec, &o.M2.rec,
                     &o.O.rec, &o.T.rec);
  for (int v : o.M.values()) ASSERT_EQ(v, 3);
  // The mean of two equal samples must return the sample, 41 or 42 in this plane.
  for (int v : o.O.values(1)) ASSERT_TRUE(v == 41 || v == 42);
}

TEST(CandidateCostMaps, GuidePlaneMemberFollowsItsRecipe) {
  OwnedPlane<uint8_t> F(kFrame, kFrame, [](int x, int y) { return (x * 29 + y * 7) % 256; });
  OwnedPlane<uint8_t> L(kFrame, kFrame, [](int x, int y) { return (x * 11 + y * 23) % 256; });
  OwnedPlane<uint8_t> R(kFrame, kFrame, [](int x, int y) { return (x * y + 3 * x) % 256; });
  OwnedPlane<uint8_t> M1(kW, kH), M2(kW, kH), O(kW, kH), W(kW, kH);
  guidePairCostBoxPlane8u(&F.rec, &L.rec, &R.rec, kSize, 32, 2, kX, kY, kX1, kY1, kX2, kY2, &M1.rec, &M2.rec, &O.rec,
                          &W.rec);
  const Map pair = mapFrom([&](int i, int j) { return d(F.at(kX1 + i, kY1 + j), F.at(kX2 + i, kY2 + j)); });
  const Map guide = mapFrom([&](int i, int j) {
    const int r = R.at(kX + i, kY + j);
    return m2(d(r, L.at(kX1 + i, kY1 + j)), d(r, L.at(kX2 + i, kY2 + j)));
  });
  // The border uses the reference against the second candidate alone, not the two-candidate mean
  // that the interior is built from.
  const Map frame = mapFrom([&](int i, int j) { return d(R.at(kX + i, kY + j), L.at(kX2 + i, kY2 + j)); });
  const Map smooth = box(3, guide, frame);
  // With smooth = 100 and pair = 200 the sum is cut to 255, half of that is 127.5 and rounds to
  // 128, and the bias makes it 130. The second map leaves out the guide and gives 100 + 2 = 102.
  EXPECT_EQ(values(M1),
            mapFrom([&](int i, int j) { return sat8(w64(sat8(smooth[j * kW + i] + pair[j * kW + i]), 32) + 2); }));
  EXPECT_EQ(values(M2), mapFrom([&](int i, int j) { return sat8(w64(pair[j * kW + i], 32) + 2); }));
}

TEST(CandidateCostMaps, LinePlaneMemberFollowsItsRecipe) {
  auto plane = [](int a, int b) {
    // Samples run from -200 to 499 at most, so a single difference can exceed 255 and an 8-bit
    // limit left in the 16-bit path would show.
    return std::make_unique<OwnedPlane<int16_t>>(kFrame, kFrame,
                                                 [=](int x, int y) { return (x * a + y * b) % 700 - 200; });
  };
  auto L0 = plane(31, 7), L1 = plane(5, 29), U = plane(13, 17), V = plane(19, 3), W = plane(23, 11), S = plane(3, 37);
  OwnedPlane<int16_t> M1(kW, kH), M2(kW, kH), O(kW, kH), T(kW, kH);
  const int xU = 9, yU = 12, xV = 16, yV = 15, xW = 11, yW = 17;
  linePairCostBoxPlane16s(nullptr, &L0->rec, &L1->rec, kX, kY, kSize, 32, &S->rec, &U->rec, xU, yU, nullptr, &V->rec,
                          xV, yV, nullptr, &W->rec, xW, yW, &M1.rec, &M2.rec, &O.rec, &T.rec);
  // w64 can't be used here because it cuts at 255. Taking the mean with 0 has the same tie rule,
  // so 7 becomes 4 and 5 becomes 2.
  auto half = [](int v) { return m2(v, 0); };  // v x 32 / 64, ties to even
  const Map lu = mapFrom([&](int i, int j) { return d(L1->at(kX + i, kY + j), U->at(xU + i, yU + j)); });
  const Map lv = mapFrom([&](int i, int j) { return d(L0->at(kX + i, kY + j), V->at(xV + i, yV + j)); });
  const Map sum = mapFrom([&](int i, int j) { return lu[j * kW + i] + lv[j * kW + i]; });
  // The interior averages the sum of both differences, whereas the two-sample border holds the U
  // difference only.
  const Map m1 = box(5, sum, lu);
  EXPECT_EQ(values(M1), mapFrom([&](int i, int j) { return half(m1[j * kW + i]); }));
  EXPECT_EQ(values(M2), mapFrom([&](int i, int j) {
              const int next = j + 1 < kH ? m2(lv[j * kW + i], lv[(j + 1) * kW + i]) : lv[j * kW + i];
              return half(m2(next, d(U->at(xU + i, yU + j), W->at(xW + i, yW + j))));
            }));
  // The output block is copied from S at U's position, without any averaging.
  EXPECT_EQ(values(O), mapFrom([&](int i, int j) { return S->at(xU + i, yU + j); }));
}

TEST(CandidateCostMaps, LineMembersSmoothTheFirstMapAndKeepTheLastRow) {
  Frame G(9), S(10), Q(11);
  auto plane = [](int seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    return std::make_unique<OwnedPlane<uint8_t>>(kFrame, kFrame, [&](int, int) { return rng() % 256; });
  };
  auto L0 = plane(1), L1 = plane(2), U = plane(3), V = plane(4), W = plane(5);
  const int xU = 12, yU = 11, xV = 15, yV = 16, xW = 13, yW = 14;
  Out g, p;
  linePairCostGauss8u(&G.rec, &L0->rec, &L1->rec, kX, kY, kSize, 0, 64, &S.rec, &U->rec, xU, yU, &Q.rec, &V->rec, xV,
                      yV, nullptr, &W->rec, xW, yW, &g.M.rec, &g.M2.rec, &g.O.rec, &g.T.rec, 0.5f);
  // Sum of the two line differences, cut to 8 bits. It is also the input of the separable
  // smoothing modelled below.
  const Map raw = mapFrom([&](int i, int j) {
    return sat8(d(L1->at(kX + i, kY + j), U->at(xU + i, yU + j)) + d(L0->at(kX + i, kY + j), V->at(xV + i, yV + j)));
  });
  EXPECT_EQ(values(g.M), raw);  // sigma 0.5: no smoothing
  const int last = kH - 1;
  for (int i = 0; i < kW; ++i)
    EXPECT_EQ(g.M2.at(i, last), m2(d(L0->at(kX + i, kY + last), V->at(xV + i, yV + last)),
                                   d(U->at(xU + i, yU + last), W->at(xW + i, yW + last))));
  // The separable 5 x 9 smoothing: rows 2 .. h - 3, columns 4 .. w - 5 change; an
  // impulse-free check against the same single-precision sums.
  linePairCostSep8u(&G.rec, &L0->rec, &L1->rec, kX, kY, kSize, 0, 64, &S.rec, &U->rec, xU, yU, &Q.rec, &V->rec, xV, yV,
                    nullptr, &W->rec, xW, yW, &p.M.rec, &p.M2.rec, &p.O.rec, &p.T.rec);
  const float tv[5] = {0.15246914f, 0.22184129f, 0.25137913f, 0.22184129f, 0.15246914f};
  const float th[9] = {0.08167442f, 0.10164546f, 0.11883558f, 0.13051535f, 0.13465835f,
                       0.13051535f, 0.11883558f, 0.10164546f, 0.08167442f};
  Map vert = raw;
  // The vertical pass covers all columns, because the horizontal pass reads up to four columns to
  // either side of the ones it writes.
  for (int j = 2; j < kH - 2; ++j)
    for (int i = 0; i < kW; ++i) {
      float acc = 0;
      for (int k = 0; k < 5; ++k) acc += tv[k] * raw[(j - 2 + k) * kW + i];
      // The first pass is rounded to whole numbers before the second one reads it. Keeping
      // fractions between the passes could change the final value.
      vert[j * kW + i] = static_cast<int>(std::nearbyint(acc));
    }
  // Starts again from raw, not vert, so the four columns at each side keep their unsmoothed
  // samples even in rows that the vertical pass changed.
  Map expected = raw;
  for (int j = 2; j < kH - 2; ++j)
    for (int i = 4; i < kW - 4; ++i) {
      float acc = 0;
      for (int k = 0; k < 9; ++k) acc += th[k] * vert[j * kW + i - 4 + k];
      expected[j * kW + i] = static_cast<int>(std::nearbyint(acc));
    }
  EXPECT_EQ(values(p.M), expected);
  EXPECT_EQ(values(p.M2), values(g.M2));
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(p.O.values(c),
              OwnedPlane<uint8_t>(kW, kH, [&](int i, int j) { return S.v(c, xU + i, yU + j); }).values());
}

TEST(CandidateCostMaps, FieldPairTakesTheRowBelowExceptOnTheLastRow) {
  Frame G(12), U(13), V(14), C(15), D(16);
  Out o;
  const int xU = 11, yU = 12, xV = 17, yV = 14, xG1 = 13, yG1 = 10, xC = 15, yC = 16, xG2 = 12, yG2 = 18, xD = 16,
            yD = 11;
  fieldPairCostMedGauss8u(&G.rec, kSize, 0, 64, &U.rec, xU, yU, &V.rec, xV, yV, xG1, yG1, &C.rec, xC, yC, xG2, yG2,
                          &D.rec, xD, yD, &o.M.rec, &o.A.rec, &o.O.rec, &o.T.rec, 0.0f);
  auto field = [&](int i, int j) {
    return m2(d(G.v(0, xG1 + i, yG1 + j), C.v(0, xC + i, yC + j)), d(G.v(0, xG2 + i, yG2 + j), D.v(0, xD + i, yD + j)));
  };
  EXPECT_EQ(values(o.A), crossMedian(mapFrom([&](int i, int j) {
              int m = std::max(d(U.v(0, xU + i, yU + j), V.v(0, xV + i, yV + j)), field(i, j));
              // The cost is the largest of up to three differences, so one poor field match is
              // enough to raise it.
              return j + 1 < kH ? std::max(m, field(i, j + 1)) : m;
            })));
}

TEST(CandidateCostMaps, LateWeightAppliesAfterTheSmoothing) {
  Frame R(17), F1(18), F2(19);
  Out o;
  // In this member each candidate frame stands directly before its own position, unlike in the
  // refPairCostMedGauss members.
  refPairCostMedGaussLate2F8u(&R.rec, kSize, 0, 128, kX, kY, &F1.rec, kX1, kY1, &F2.rec, kX2, kY2, &o.M.rec, &o.O.rec,
                              &o.T.rec, 0.0f);
  Map expected = crossMedian(mapFrom([&](int i, int j) {
    const int r = R.v(0, kX + i, kY + j);
    // There is no term for the difference between the candidates here, only the mean of their
    // differences to the reference.
    return m2(d(r, F2.v(0, kX2 + i, kY2 + j)), d(r, F1.v(0, kX1 + i, kY1 + j)));
  }));
  // The weight of 128 doubles the finished median and saturates it, so 130 becomes 255.
  for (int& v : expected) v = w64(v, 128);
  EXPECT_EQ(values(o.M), expected);
}

}  // namespace

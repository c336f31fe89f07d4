/*
 * Checks how a 16-bit guide plane is reduced by halves and how a coarse working level is enlarged
 * again along the guide's edges. build takes the caller's two planes as level 0, without copying
 * them, and adds smaller guide and working levels. expandLevel(k) then writes working level k - 1
 * from level k, so a full enlargement runs from the coarsest level down. The tests fill the
 * working levels between those two calls.
 */
#include "families/enhance/detail_pyramid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Plane = GIMG<unsigned short>;

// f is a plain function pointer, so only lambdas without captures can be passed.
void fill(Plane& p, unsigned short (*f)(int x, int y)) {
  for (int y = 0; y < p.roiHeight; ++y)
    for (int x = 0; x < p.roiWidth; ++x) p.roiRow(y)[x] = f(x, y);
}

unsigned short texture(int x, int y) { return static_cast<unsigned short>((x * 2971 + y * 7919 + x * y * 13) % 30001); }

// The 3 x 3 Gaussian of the interior (ties to even), the frame copied.
int filtered(const Plane& g, int x, int y) {
  if (x == 0 || y == 0 || x == g.roiWidth - 1 || y == g.roiHeight - 1) return g.roiRow(y)[x];
  int s = 0;
  const int k[3] = {1, 2, 1};
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i) s += k[j + 1] * k[i + 1] * g.roiRow(y + j)[x + i];
  // The weights add up to 16: a sum of 40 is 2.5 and gives 2, a sum of 56 is 3.5 and gives 4.
  return static_cast<int>(std::nearbyint(s / 16.0));
}

TEST(DetailPyr, RefusesLevelCountsOutsideZeroToThree) {
  Plane a(20, 20), b(20, 20);
  DetailPyr pyr;
  for (int levels : {-1, 4}) {
    EXPECT_EQ(pyr.build(&a, &b, levels), 1);
    EXPECT_EQ(pyr.levels, -1);
    EXPECT_EQ(pyr.gaussLevel[0], nullptr);
  }
  ASSERT_EQ(pyr.build(&a, &b, 0), 0);
  EXPECT_EQ(pyr.gaussLevel[0], &a);
  EXPECT_EQ(pyr.workLevel[0], &b);
  EXPECT_EQ(pyr.gaussLevel[1], nullptr);
  fill(b, [](int, int) -> unsigned short { return 7; });
  pyr.expandLevel(1);
  EXPECT_EQ(b.roiRow(10)[10], 7) << "nothing to expand";
}

TEST(DetailPyr, LevelsAreEvenSamplesOfTheFilteredPlaneWithOddSidesRepeated) {
  struct Case {
    int w, h, lw, lh;
  } cases[] = {{101, 100, 51, 50}, {100, 101, 50, 51}, {100, 100, 50, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    Plane a(c.w, c.h), b(c.w, c.h);
    fill(a, texture);
    DetailPyr pyr;
    ASSERT_EQ(pyr.build(&a, &b, 1), 0);
    const Plane& g = *pyr.gaussLevel[1];
    // A wrong size must end the test here, because the loops below index by the expected one.
    ASSERT_EQ(g.width, c.lw);
    ASSERT_EQ(g.height, c.lh);
    EXPECT_EQ(pyr.workLevel[1]->width, c.lw);
    EXPECT_EQ(pyr.workLevel[1]->height, c.lh);
    for (int r = 0; r < c.lh; ++r)
      for (int col = 0; col < c.lw; ++col) {
        // A height of 101 gives 51 reduced rows: row 50 is held at 49 and repeats source row 98,
        // instead of reading the unfiltered frame row 100. At a height of 100 the limit changes
        // nothing.
        const int sr = std::min(r, c.h / 2 - 1), sc = std::min(col, c.w / 2 - 1);
        ASSERT_EQ(g.roiRow(r)[col], filtered(a, 2 * sc, 2 * sr)) << r << ", " << col;
      }
  }
  Plane a(101, 100), b(101, 100);
  DetailPyr pyr;
  ASSERT_EQ(pyr.build(&a, &b, 3), 0);
  EXPECT_EQ(pyr.gaussLevel[2]->width, 26);
  EXPECT_EQ(pyr.gaussLevel[3]->width, 13);
  EXPECT_EQ(pyr.gaussLevel[3]->height, 13);
}

TEST(DetailPyr, ExpandsFromTheCoarsestLevelAndDefinesEverySample) {
  Plane a(90, 70), b(90, 70);
  fill(a, texture);
  fill(b, [](int, int) -> unsigned short { return 0; });
  DetailPyr pyr;
  ASSERT_EQ(pyr.build(&a, &b, 2), 0);
  // A constant source must stay constant whatever weights the textured guide gives, so a leftover
  // 5 here, or 0 in b, reveals a sample that was not written.
  fill(*pyr.workLevel[1], [](int, int) -> unsigned short { return 5; });
  fill(*pyr.workLevel[2], [](int, int) -> unsigned short { return 12345; });
  pyr.expandLevel(7);  // = 2
  for (int y = 0; y < pyr.workLevel[1]->height; ++y)
    for (int x = 0; x < pyr.workLevel[1]->width; ++x) ASSERT_EQ(pyr.workLevel[1]->roiRow(y)[x], 12345) << x << "," << y;
  pyr.expandLevel(1);
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 90; ++x) ASSERT_EQ(b.roiRow(y)[x], 12345) << x << "," << y;
}

TEST(DetailPyr, ExpansionWeighsGuideDifferencesWithSigma1024) {
  // One bright low pixel whose guide sample differs by 2048 from the cell centre's:
  // weights 24108 (exp(-1) of 65535) against 65535 for the three others.
  Plane a(16, 16), b(16, 16);
  // The difference of 2048 exists only in the full-size guide; the reduced one holds 20000 + 2048
  // * 4 / 16 = 20512 at that spot.
  fill(a, [](int x, int y) -> unsigned short { return x == 4 && y == 4 ? 22048 : 20000; });
  DetailPyr pyr;
  ASSERT_EQ(pyr.build(&a, &b, 1), 0);
  fill(*pyr.workLevel[1], [](int x, int y) -> unsigned short { return x == 2 && y == 2 ? 30000 : 0; });
  pyr.expandLevel(1);
  EXPECT_EQ(b.roiRow(4)[4], 30000);
  // Pixel (5, 5) lies between four low pixels, and equal weights would give 7500.
  EXPECT_EQ(b.roiRow(5)[5], std::lround(30000.0 * 24108 / (24108 + 3 * 65535.0)));  // 3277
}

TEST(DetailPyr, ExpansionFollowsTheGuidesEdges) {
  // A vertical edge at an odd column: the reduced level cannot hold it, the guide can.
  Plane a(64, 48), b(64, 48);
  auto edge = [](int x, int) -> unsigned short { return x < 31 ? 2000 : 30000; };
  fill(a, edge);
  DetailPyr pyr;
  ASSERT_EQ(pyr.build(&a, &b, 1), 0);
  const Plane& g = *pyr.gaussLevel[1];
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) pyr.workLevel[1]->roiRow(y)[x] = g.roiRow(y)[x];
  // Reduced columns 15 and 16 hold 9000 and 30000. Column 31 lies halfway between them, but its
  // guide value matches only the right one, so the 9000 must carry almost no weight.
  pyr.expandLevel(1);
  for (int y = 4; y < 40; ++y) {
    EXPECT_NEAR(b.roiRow(y)[27], 2000, 600) << y;
    EXPECT_NEAR(b.roiRow(y)[31], 30000, 600) << y << " (bilinear would give about 19500)";
  }
}

}  // namespace

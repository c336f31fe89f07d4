// Dual-tree complex wavelet transform: filter relations, bands, one-level banks, sizes,
// round trips, band access, orientation selectivity and the noise-profile table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "families/denoise/dtcwt.h"
#include "families/denoise/dtcwt_prim_level.h"
#include "float_planes.h"

using namespace vl;

namespace {

// Fills the content only. The border keeps its old values, so wrapBorders has to follow before the
// band is filtered.
void fillRandom(CDTDWT2dBand& b, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int y = 0; y < b.contentHeight(); ++y)
    for (int x = 0; x < b.contentWidth(); ++x) b.row(y)[x] = u(rng);
}

Plane randomPlane(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  return makePlane(w, h, [&](int, int) { return u(rng); });
}

// Sums the squared real and imaginary parts over the region. Both bands need the same size,
// because the loops follow the first one.
double energy(GIMG<float>* a, GIMG<float>* b) {
  double e = 0;
  for (int y = 0; y < a->roiHeight; ++y)
    for (int x = 0; x < a->roiWidth; ++x) e += double(a->roiRow(y)[x]) * a->roiRow(y)[x] + double(b->roiRow(y)[x]) * b->roiRow(y)[x];
  return e;
}

}  // namespace

TEST(DualTreeBands, FilterSetsKeepTheirExactRelations) {
  for (bool first : {true, false}) {
    const FilterPair t0 = dtcwtAnalysisFilters(first, 0), t1 = dtcwtAnalysisFilters(first, 1);
    for (const FilterPair& f : {t0, t1}) {
      double sum = 0, lo2 = 0, hi2 = 0;
      for (int n = 0; n < 10; ++n) {
        sum += f.lo[n];
        lo2 += f.lo[n] * f.lo[n];
        hi2 += f.hi[n] * f.hi[n];
        // The high-pass is the low-pass read backwards with alternating signs, for example hi[1] =
        // -lo[8]. The equality is exact, so the two have to be derived from each other and not
        // rounded separately.
        EXPECT_EQ(f.hi[n], (n % 2 ? -1.0f : 1.0f) * f.lo[9 - n]);
      }
      // A sum of the square root of 2 together with unit energy is the usual scaling of an
      // orthonormal low-pass filter, which lets the synthesis restore the input without an extra
      // factor.
      EXPECT_NEAR(sum, std::sqrt(2.0), 1e-6);
      EXPECT_NEAR(lo2, 1.0, 1e-6);
      EXPECT_NEAR(hi2, 1.0, 1e-6);
    }
    for (int n = 0; n < 10; ++n)
      EXPECT_EQ(t1.lo[n], first ? (n <= 8 ? t0.lo[8 - n] : 0.0f) : t0.lo[9 - n]) << first << " " << n;
  }
  // An unknown tree gives null filters, so a caller can detect it before reading any taps.
  EXPECT_EQ(dtcwtAnalysisFilters(true, 2).lo, nullptr);
}

TEST(DualTreeBands, ShapesWrapsAndLevelRoundTrips) {
  EXPECT_THROW(CDTDWT2dBand(13, 10, 0), int);
  CDTDWT2dBand tiny(2, 2, 0);
  tiny.row(0)[0] = 1;
  tiny.row(0)[1] = 2;
  tiny.row(1)[0] = 3;
  tiny.row(1)[1] = 4;
  wrapBorders(tiny);
  // The border of five cells is wider than this 2 x 2 band, so the wrap has to repeat the content
  // several times. Column -5 maps to column 1, and the cell at (-5, 0) must hold 2.
  for (int y = -5; y < 7; ++y)
    for (int x = -5; x < 7; ++x) ASSERT_EQ(tiny.row(y)[x], 1 + ((x % 2 + 2) % 2) + 2 * ((y % 2 + 2) % 2)) << x << "," << y;

  CDTDWT2dLevelWork work;
  CDTDWT2dBand odd(12, 10, 0), ll(12, 10, 1), b2(12, 10, 2), b3(12, 10, 3), b4(12, 10, 4);
  fillRandom(ll, 1);
  const float before = ll.row(2)[2];
  // This size is refused with code 2, while a bad tree number further down gives 4. The random
  // value saved from ll shows that a refusal writes no output.
  EXPECT_EQ(analyzeLevel(work, true, 0, 0, odd, ll, b2, b3, b4), 2);
  EXPECT_EQ(ll.row(2)[2], before);

  CDTDWT2dBand in(32, 32, 0), back(32, 32, 0), l(32, 32, 1), c2(32, 32, 2), c3(32, 32, 3), c4(32, 32, 4);
  fillRandom(in, 2);
  wrapBorders(in);
  EXPECT_EQ(analyzeLevel(work, false, 2, 0, in, l, c2, c3, c4), 4);
  for (bool first : {true, false})
    for (int tree : {0, 1}) {
      ASSERT_EQ(analyzeLevel(work, first, tree, tree, in, l, c2, c3, c4), 0);
      // The filters have ten taps and reach beyond the content, so the four bands must be wrapped
      // before the synthesis just as the input was before the analysis.
      for (CDTDWT2dBand* b : {&l, &c2, &c3, &c4}) wrapBorders(*b);
      ASSERT_EQ(synthesizeLevel(work, first, tree, tree, l, c2, c3, c4, back), 0);
      float worst = 0;
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) worst = std::max(worst, std::fabs(back.row(y)[x] - in.row(y)[x]));
      EXPECT_LT(worst, 1e-5f) << "first stage " << first << ", tree " << tree;
    }
}

// The whole-band helpers cover the border too, and refuse mismatched shapes.
TEST(DualTreeBands, TransposeAccumulateAndLoad) {
  CDTDWT2dBand a(12, 8, 0), t(8, 12, 0), b(12, 8, 0);
  // The value 100y + x is different for each cell visited, since x covers only 18 columns, so a
  // misplaced cell cannot go unnoticed.
  for (int y = -5; y < 9; ++y)
    for (int x = -5; x < 13; ++x) a.row(y)[x] = static_cast<float>(100 * y + x);
  ASSERT_TRUE(transposeBand(a, t));
  for (int y = -5; y < 9; ++y)
    for (int x = -5; x < 13; ++x) ASSERT_EQ(t.row(x)[y], a.row(y)[x]) << x << "," << y;
  // The target must have the sides swapped, and b has the same shape as a. The two checks that
  // follow confirm that t kept its own shape.
  EXPECT_FALSE(transposeBand(a, b));
  EXPECT_EQ(t.contentWidth(), 8);
  EXPECT_EQ(t.contentHeight(), 12);

  for (int y = -5; y < 9; ++y)
    for (int x = -5; x < 13; ++x) b.row(y)[x] = 0.5f;
  // Adds the second band to the first, border included, and leaves the second as it was.
  ASSERT_TRUE(accumulateBand(b, a));
  for (int y = -5; y < 9; ++y)
    for (int x = -5; x < 13; ++x) ASSERT_EQ(b.row(y)[x], a.row(y)[x] + 0.5f) << x << "," << y;
  EXPECT_FALSE(accumulateBand(b, t));

  Plane img = makePlane(20, 15, [](int x, int y) { return static_cast<float>(x + 10 * y); });
  img->shiftRoi(3, 2);
  img->roiWidth = 12;
  img->roiHeight = 8;
  ASSERT_TRUE(loadBand(a, *img));
  // Loading starts at the region's corner (3, 2) and wraps within the region, not into the pixels
  // around it. Cell (-1, 0) takes region column 11, which is image column 14, so it holds 14 + 20
  // = 34.
  for (int y = -5; y < 9; ++y)
    for (int x = -5; x < 13; ++x)
      ASSERT_EQ(a.row(y)[x], (3 + (x + 12) % 12) + 10 * (2 + (y + 8) % 8)) << x << "," << y;
  // A region one column short is refused here, unlike loadImage, which tiles an image that is
  // smaller than its band.
  img->roiWidth = 11;
  EXPECT_FALSE(loadBand(a, *img));

  CDTDWT2dBand half(12, 8, 1);
  // The region is damaged on purpose. Resetting it must bring back the 6 x 4 content of a
  // half-size band, which starts five rows and five columns inside the image.
  half.image->roiWidth = 1;
  resetBandRoi(half);
  EXPECT_EQ(half.contentWidth(), 6);
  EXPECT_EQ(half.row(0), half.image->row(5) + 5);
}

// The level over the primitives' wavelet steps gives the banks' trees (0, 0) and (1, 1),
// both ways, and refuses what they refuse.
TEST(DualTreeBands, PrimitiveLevelAgreesWithTheBanks) {
  CDTDWT2dLevelWork work;
  CDTDWT2dBand in(40, 24, 0), l(40, 24, 1), c2(40, 24, 2), c3(40, 24, 3), c4(40, 24, 4);
  CDTDWT2dBand pl(40, 24, 1), p2(40, 24, 2), p3(40, 24, 3), p4(40, 24, 4), back(40, 24, 0), out(40, 24, 0);
  fillRandom(in, 3);
  wrapBorders(in);
  auto worst = [](const CDTDWT2dBand& a, const CDTDWT2dBand& b) {
    float w = 0;
    for (int y = 0; y < a.contentHeight(); ++y)
      for (int x = 0; x < a.contentWidth(); ++x) w = std::max(w, std::fabs(a.row(y)[x] - b.row(y)[x]));
    return w;
  };
  CDTDWT2dPrimLevel level;
  EXPECT_EQ(level.forward(in, pl, p2, p3, p4), 4);  // not set up
  for (bool first : {true, false})
    for (int tree : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "first stage " << first << ", tree " << tree);
      ASSERT_EQ(analyzeLevel(work, first, tree, tree, in, l, c2, c3, c4), 0);
      // The second argument selects the tree: true stands for the banks' tree 0 and false for tree
      // 1.
      level.setupForward(first, tree == 0);
      ASSERT_EQ(level.forward(in, pl, p2, p3, p4), 0);
      EXPECT_LT(worst(pl, l), 1e-6f);
      EXPECT_LT(worst(p2, c2), 1e-6f);
      EXPECT_LT(worst(p3, c3), 1e-6f);
      EXPECT_LT(worst(p4, c4), 1e-6f);
      EXPECT_EQ(level.inverse(l, c2, c3, c4, out), 4);  // set up for the other direction

      // Different bands, so that a swap of two of them would show.
      fillRandom(l, 4);
      fillRandom(c2, 5);
      fillRandom(c3, 6);
      fillRandom(c4, 7);
      for (CDTDWT2dBand* b : {&l, &c2, &c3, &c4}) wrapBorders(*b);
      ASSERT_EQ(synthesizeLevel(work, first, tree, tree, l, c2, c3, c4, back), 0);
      level.setupInverse(first, tree == 0);
      ASSERT_EQ(level.inverse(l, c2, c3, c4, out), 0);
      EXPECT_LT(worst(out, back), 1e-5f);
    }
  // The band called narrow differs from pl only in its last constructor argument, and wide has
  // four more columns. Both must be refused as outputs, in the second position as well as the
  // first.
  CDTDWT2dBand narrow(40, 24, 1, 4), wide(44, 24, 1);
  const float before = wide.row(1)[1] = 7.0f;
  // The level is set up first, so that the refusals below are due to the shapes and not to a
  // missing setup.
  level.setupForward(true, true);
  EXPECT_EQ(level.forward(in, narrow, p2, p3, p4), 4);
  EXPECT_EQ(level.forward(in, wide, p2, p3, p4), 4);
  EXPECT_EQ(level.forward(in, pl, wide, p3, p4), 4);
  EXPECT_EQ(wide.row(1)[1], before);
}

TEST(DualTreeTransform, SizesRoundTripsAndRefusals) {
  CDTDWT2d t({100, 60}, 3);
  // The padded sides fit a rounding up to a multiple of 16, which is 2^(levels + 1): 100 becomes 7
  // x 16 = 112 and 60 becomes 4 x 16 = 64. The bands then halve per level, from 56 x 32 at level 0
  // to 14 x 8 at level 2.
  EXPECT_EQ(t.paddedSize.width, 112);
  EXPECT_EQ(t.paddedSize.height, 64);
  EXPECT_EQ(t.getBand(0, 0, true)->roiWidth, 56);
  EXPECT_EQ(t.getBand(0, 0, true)->roiHeight, 32);
  EXPECT_EQ(t.getBand(2, 5, false)->roiWidth, 14);
  EXPECT_EQ(t.getBand(2, 5, false)->roiHeight, 8);
  EXPECT_EQ(t.getBand(3, 4, true), nullptr);
  // One level past the last, the index no longer means an orientation: 3 still names a band kept
  // with the last level's subbands, while 4 gives null.
  EXPECT_EQ(t.getBand(3, 3, false), t.subbands[2][1][1][0]->image.get());
  EXPECT_EQ(t.getBand(-1, 0, true), nullptr);

  Plane p = randomPlane(100, 60, 3);
  ASSERT_EQ(CDTDWT2d::loadImage(*t.input, p->roiOrigin, p->step, {100, 60}), 0);
  ASSERT_EQ(t.forward(), 0);
  ASSERT_EQ(t.inverse(false), 0);
  Plane back = makePlane(100, 60, [](int, int) { return 0.0f; });
  CDTDWT2d::storeImage(*t.input, back->roiOrigin, back->step, {100, 60});
  EXPECT_LT(worstDiff(*back, [&](int x, int y) { return p->row(y)[x]; }), 1e-5f);

  Plane half = randomPlane(56, 32, 4), narrow = randomPlane(55, 32, 4);
  // An image may be smaller than the padded size, but only down to half of it: 56 of 112 columns
  // are accepted and 55 are not.
  EXPECT_EQ(CDTDWT2d::loadImage(*t.input, narrow->roiOrigin, narrow->step, {55, 32}), 2);
  ASSERT_EQ(CDTDWT2d::loadImage(*t.input, half->roiOrigin, half->step, {56, 32}), 0);
  // Row 40 wraps to 40 - 32 = 8 and column 70 to 70 - 56 = 14.
  EXPECT_EQ(t.input->row(40)[70], half->row(8)[14]);  // tiled periodically

  for (int bad : {0, 8, -1}) EXPECT_THROW(CDTDWT2d({64, 64}, bad), int);
  try {
    CDTDWT2d({64, 64}, 8);
  } catch (int code) {
    EXPECT_EQ(code, 5);
  }
}

TEST(DualTreeTransform, KeptCoefficientsGiveRepeatableInverses) {
  Plane p = randomPlane(64, 64, 5);
  for (bool keep : {true, false}) {
    CDTDWT2d t({64, 64}, 2);
    CDTDWT2d::loadImage(*t.input, p->roiOrigin, p->step, {64, 64});
    t.forward();
    Plane r[2] = {makePlane(64, 64, [](int, int) { return 0.0f; }), makePlane(64, 64, [](int, int) { return 0.0f; })};
    // Both inverses run from a single forward transform, so the second one depends on what the
    // first left in the bands.
    for (Plane& out : r) {
      t.inverse(keep);
      CDTDWT2d::storeImage(*t.input, out->roiOrigin, out->step, {64, 64});
    }
    const float between = worstDiff(*r[1], [&](int x, int y) { return r[0]->row(y)[x]; });
    if (keep) {
      EXPECT_LT(between, 1e-5f);
    } else {
      EXPECT_GT(between, 0.1f);  // the second inverse reads per-tree bands as complex ones
    }
    // The first inverse is right with either flag. Passing false only gives up the coefficients,
    // which is fine when the transform is inverted once.
    EXPECT_LT(worstDiff(*r[0], [&](int x, int y) { return p->row(y)[x]; }), 1e-5f);
  }
}

TEST(DualTreeTransform, OrientationsAndShiftInvariance) {
  // A plane wave at angle a (degrees from the horizontal axis of x): its energy gathers
  // in one orientation per level.
  const int n = 128;
  struct Case {
    double angle;
    int orientation;
  } cases[] = {{15, 5}, {-15, 0}, {45, 1}, {-45, 4}, {75, 3}, {-75, 2}};
  for (const Case& k : cases) {
    const double a = k.angle * M_PI / 180, f = 2 * M_PI / 5.5;  // period 5.5 px: level 1
    Plane p = makePlane(n, n, [&](int x, int y) { return static_cast<float>(std::cos(f * (x * std::cos(a) + y * std::sin(a)))); });
    CDTDWT2d t({n, n}, 3);
    CDTDWT2d::loadImage(*t.input, p->roiOrigin, p->step, {n, n});
    t.forward();
    double e[6], total = 0;
    int best = 0;
    for (int d = 0; d < 6; ++d) {
      // The energy is stored and added to the total in one step. It has to come before the
      // comparison, because at d = 0 that already reads e[best].
      total += e[d] = energy(t.getBand(1, d, true), t.getBand(1, d, false));
      if (e[d] > e[best]) best = d;
    }
    // An even spread would give each of the six orientations about 0.17 of the total, so 0.35 asks
    // for roughly twice that.
    EXPECT_GT(e[best], 0.35 * total) << k.angle;  // the nearest orientation holds the most
    EXPECT_EQ(best, k.orientation) << k.angle;
  }

  // A one-pixel shift changes a level's magnitude energy by a few percent only.
  Plane img = randomPlane(n, n, 6);
  double levelEnergy[2] = {};
  for (int s = 0; s < 2; ++s) {
    // The shift wraps around the edge, so both planes hold the same pixels and any change in
    // energy is due to the position alone.
    Plane shifted = makePlane(n, n, [&](int x, int y) { return img->row(y)[(x + s) % n]; });
    CDTDWT2d t({n, n}, 3);
    CDTDWT2d::loadImage(*t.input, shifted->roiOrigin, shifted->step, {n, n});
    t.forward();
    GIMG<float> mag(t.getBand(1, 0, true)->roiWidth, t.getBand(1, 0, true)->roiHeight);
    for (int d = 0; d < 6; ++d) {
      // One plane sized after orientation 0 serves all six, since the bands of a level share their
      // size.
      t.magnitude(1, d, false, &mag);
      for (int y = 0; y < mag.height; ++y)
        for (int x = 0; x < mag.width; ++x) levelEnergy[s] += mag.row(y)[x] * mag.row(y)[x];
    }
  }
  EXPECT_NEAR(levelEnergy[1] / levelEnergy[0], 1.0, 0.05);
}

TEST(DualTreeTransform, NoiseProfileRows) {
  float p[6], q[6];
  // Inputs of 0.05 and 0.2 give identical rows, so small arguments are held at the first row of
  // the table instead of being extrapolated.
  CDTDWT2d::levelNoiseProfile(0.05f, p);
  CDTDWT2d::levelNoiseProfile(0.2f, q);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(p[k], q[k]);
  EXPECT_FLOAT_EQ(p[0], 1.0004f);
  CDTDWT2d::levelNoiseProfile(2.5f, p);
  EXPECT_FLOAT_EQ(p[0], 0.0090f);
  EXPECT_FLOAT_EQ(p[5], 0.9965f);
  // This argument falls midway between two neighbouring rows, and the result must be their mean:
  // (0.5558 + 0.3610) / 2 = 0.4584 for the first entry.
  CDTDWT2d::levelNoiseProfile(0.55f, p);
  const float r4[6] = {0.5558f, 0.7981f, 0.9377f, 0.9852f, 1.0017f, 1.0192f};
  const float r5[6] = {0.3610f, 0.6889f, 0.9007f, 0.9747f, 0.9985f, 1.0181f};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(p[k], 0.5f * (r4[k] + r5[k]), 1e-5f);
}

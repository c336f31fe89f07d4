/*
 * Exercises two bilateral smoothers on small synthetic planes. CBilateral16u splits a plane in
 * place into a smoothed base and the detail taken out of it, with a strength that samplingFor
 * turns into grid spacings. CBilateral32f smooths a single plane in place, with an optional cross
 * median, and keeps its work images from run to run until release. The return codes are checked as
 * well: 0 for success, 2 when the two planes differ in size, 4 for settings that are refused, and
 * a refused call must leave its planes untouched.
 */
#include "families/filters/bilateral_smoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "float_planes.h"

namespace {

// Squares of `side` pixels alternating between 20 % and 80 % of lo .. hi, with noise.
Plane noisyScene(int w, int h, unsigned seed, float lo, float hi, int side = 16) {
  std::mt19937 rng(seed);
  // The noise keeps a standard deviation of 0.02 in sample units whatever lo and hi are.
  std::normal_distribution<float> n(0.0f, 0.02f);
  return makePlane(w, h, [&](int x, int y) {
    return lo + (hi - lo) * ((x / side + y / side) % 2 ? 0.8f : 0.2f) + n(rng);
  });
}

// The range spacing is strength * 4.5 / 6.3 held between 0.005 and 0.2. Strength 0.1 gives 0.0714;
// 0.005 would give 0.0036 and is raised to 0.005; 0.3 would give 0.214 and is cut to 0.2. The
// spatial spacing goes from 20 to 176 alongside, and a negative strength lands on the lower
// limits.
TEST(CBilateral16u, SamplingFollowsStrength) {
  struct Case {
    float strength, range;
    int spatial;
  } cases[] = {{0.0f, 0.005f, 20}, {0.005f, 0.005f, 20}, {0.1f, 0.1f * 4.5f / 6.3f, 73},
               {0.3f, 0.2f, 176}, {5.0f, 0.2f, 176},   {-1.0f, 0.005f, 20}};
  for (const Case& c : cases) {
    float t;
    int s;
    CBilateral16u::samplingFor(c.strength, &t, &s);
    EXPECT_FLOAT_EQ(t, c.range) << c.strength;
    EXPECT_EQ(s, c.spatial) << c.strength;
  }
}

TEST(CBilateral16u, BasePlusDetailGivesTheSourceBack) {
  struct Case {
    float offset, top, strength;
    int w, h;
  } cases[] = {{0.0f, 1.0f, 0.05f, 90, 70}, {-0.5f, 0.5f, 0.2f, 64, 48}, {10.0f, 250.0f, 0.3f, 33, 21},
               {0.0f, 1.0f, 0.1f, 4, 3}};  // too small for the median: quantised only
  for (const Case& c : cases) {
    Plane src = noisyScene(c.w, c.h, 1, c.offset, c.top);
    Plane base = copyOf(*src), detail = makePlane(c.w, c.h, [](int, int) { return 0.0f; });
    CBilateral16u b;
    b.rangeOffset = c.offset;
    b.rangeTop = c.top;
    ASSERT_EQ(b.run(base.get(), detail.get(), c.strength), 0);
    // Float rounding grows with the size of the samples, so the tolerance follows the larger
    // limit: 5e-7 for -0.5 .. 0.5, 2.5e-4 for 10 .. 250.
    const float tolerance = 1e-6f * std::max(std::fabs(c.offset), std::fabs(c.top));
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        ASSERT_NEAR(base->row(y)[x] + detail->row(y)[x], src->row(y)[x], tolerance) << x << "," << y;
    // A run that left the base alone and wrote zero detail would pass the sum check, so the base
    // must also have changed.
    EXPECT_FALSE(samePixels(*base, *src));
  }
}

// An 8-bit range at the finest range sample needs a guide axis of 51004 cells: it is
// filtered like any other.
TEST(CBilateral16u, EightBitRangeFiltersAtEveryStrength) {
  // Only strength 0 reaches the finest spacing of 0.005, where 255 / 0.005 makes 51000 cells; 0.01
  // already widens it to about 0.0071.
  for (float strength : {0.0f, 0.01f, 0.05f, 0.1f}) {
    Plane src = noisyScene(96, 64, 3, 0.0f, 255.0f, 32);
    Plane base = copyOf(*src), detail = makePlane(96, 64, [](int, int) { return 0.0f; });
    CBilateral16u b;
    b.rangeTop = 255.0f;
    ASSERT_EQ(b.run(base.get(), detail.get(), strength), 0) << strength;
    double energy = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x) energy += double(detail->row(y)[x]) * detail->row(y)[x];
    EXPECT_GT(energy / (96 * 64), 1.0) << strength;  // the noise went into the detail
  }
}

TEST(CBilateral16u, SmoothsNoiseAndClipsValuesAboveTheRange) {
  const int w = 192, h = 128;
  Plane src = noisyScene(w, h, 2, 0.0f, 1.0f, 64);
  src->row(30)[40] = 2.5f;  // far above the range
  Plane base = copyOf(*src), detail = makePlane(w, h, [](int, int) { return 0.0f; });
  CBilateral16u b;
  ASSERT_EQ(b.run(base.get(), detail.get(), 0.1f), 0);
  EXPECT_LE(base->row(30)[40], 1.0f + 1e-6f);
  EXPECT_GE(detail->row(30)[40], 1.5f - 1e-5f);
  // Inside a flat square the noise is gone; the edges between squares stay.
  double var = 0;
  // This window starts 8 pixels inside the square that spans 64 .. 127 both ways, whose mean is
  // 0.2. The bound asks for less than a tenth of the noise variance of 0.0004.
  for (int y = 72; y < 120; ++y)
    for (int x = 72; x < 120; ++x) var += (base->row(y)[x] - 0.2) * (base->row(y)[x] - 0.2);
  EXPECT_LT(var / (48 * 48), 0.02 * 0.02 / 10);
  // Row 100 crosses an edge at x = 64: column 57 lies in a 0.8 square and column 70 in a 0.2
  // square.
  EXPECT_NEAR(base->row(100)[57] - base->row(100)[70], 0.6f, 0.02f);
}

TEST(CBilateral16u, WhiteStaysWhite) {
  auto white = [](int, int) { return 1.0f; };
  // The detail starts at 1, so the run has to overwrite it with 0 to pass.
  Plane base = makePlane(50, 40, white), detail = makePlane(50, 40, white);
  CBilateral16u b;
  ASSERT_EQ(b.run(base.get(), detail.get(), 0.1f), 0);
  EXPECT_LT(worstDiff(*base, white), 1e-6f);
  EXPECT_LT(worstDiff(*detail, [](int, int) { return 0.0f; }), 1e-6f);
}

TEST(CBilateral16u, RefusedCallsChangeNothing) {
  Plane src = noisyScene(30, 20, 3, 0.0f, 1.0f);
  Plane base = copyOf(*src), detail = makePlane(30, 20, [](int, int) { return 7.0f; });
  Plane shortDetail = makePlane(30, 19, [](int, int) { return 7.0f; });
  CBilateral16u b;
  EXPECT_EQ(b.run(base.get(), shortDetail.get(), 0.1f), 2);
  b.rangeTop = b.rangeOffset;  // would divide by zero
  EXPECT_EQ(b.run(base.get(), detail.get(), 0.1f), 4);
  b.rangeOffset = 2.0f;
  b.rangeTop = 1.0f;
  EXPECT_EQ(b.run(base.get(), detail.get(), 0.1f), 4);
  b.rangeOffset = 0.0f;
  b.rangeTop = 1e6f;  // far too many range cells for the grid
  // Strength 0 selects the spacing 0.005, so this range would ask for about 2e8 cells.
  EXPECT_EQ(b.run(base.get(), detail.get(), 0.0f), 4);
  EXPECT_TRUE(samePixels(*base, *src));
  EXPECT_LT(worstDiff(*detail, [](int, int) { return 7.0f; }), 0.0f + 1e-9f);
}

TEST(CBilateral32f, MedianMaskZeroIsThePlainBilateralFilter) {
  Plane src = noisyScene(70, 50, 4, 0.0f, 1.0f);
  Plane a = copyOf(*src), b = copyOf(*src);
  CBilateral32f s;
  s.medianMask = 0;
  s.rangeSample = 0.1f;
  s.spatialSample = 6;
  ASSERT_EQ(s.run(a.get()), 0);
  // The same spacings, 6 pixels and 0.1, go to the bare filter, and the results must agree pixel
  // for pixel.
  BilateralFilter f;
  ASSERT_EQ(f.setup(70, 50, 6, 0, 0.0f, 1.0f, 0.1f), 0);
  ASSERT_EQ(f.proc(b.get(), b.get(), 0.0f), 0);
  EXPECT_TRUE(samePixels(*a, *b));
  s.release();
}

TEST(CBilateral32f, CrossMedianRemovesImpulsesAndTheFrameKeepsQuantisedValues) {
  for (int mask : {3, 5}) {
    auto flat = [](int, int) { return 0.5f; };
    Plane p = makePlane(40, 30, flat);
    p->row(10)[10] = 0.9f;  // an isolated impulse inside
    p->row(0)[20] = 0.9f;   // one in the frame: kept
    CBilateral32f s;
    s.medianMask = mask;
    s.rangeSample = 0.05f;
    ASSERT_EQ(s.run(p.get()), 0);
    EXPECT_NEAR(p->row(10)[10], 0.5f, 1e-4f) << mask;
    // The impulse stands 0.4 above its surroundings, which is 8 range samples of 0.05, so the
    // bilateral step must not average it away either.
    EXPECT_GT(p->row(0)[20], 0.6f) << mask;
    s.release();
  }
}

TEST(CBilateral32f, BadSettingsReturn4AndLeaveThePlaneUnchanged) {
  // Each row spoils one setting: an unsupported mask, a range spacing below 0.005, or a spatial
  // spacing of 3.
  struct Case {
    int mask;
    float range;
    int spatial;
  } cases[] = {{4, 0.1f, 8}, {1, 0.1f, 8}, {3, 0.004f, 8}, {3, 0.0f, 8}, {5, 0.1f, 3}};
  for (const Case& c : cases) {
    Plane p = noisyScene(20, 20, 5, 0.0f, 1.0f);
    const Plane before = copyOf(*p);
    CBilateral32f s;
    s.medianMask = c.mask;
    s.rangeSample = c.range;
    s.spatialSample = c.spatial;
    EXPECT_EQ(s.run(p.get()), 4) << c.mask << " " << c.range << " " << c.spatial;
    EXPECT_TRUE(samePixels(*p, *before));
  }
}

TEST(CBilateral32f, ReusesItsImagesAndFollowsANewSize) {
  CBilateral32f s;
  s.rangeSample = 0.1f;
  Plane a = noisyScene(40, 30, 6, 0.0f, 1.0f), b = noisyScene(41, 30, 7, 0.0f, 1.0f);
  auto white = [](int, int) { return 1.0f; };
  Plane c = makePlane(40, 30, white);
  ASSERT_EQ(s.run(a.get()), 0);
  GIMG<short>* first = s.shortA.get();
  // The size is still 40 by 30, so the work image must be the same object; the 41 pixel wide plane
  // below needs a new one.
  ASSERT_EQ(s.run(c.get()), 0);
  EXPECT_EQ(s.shortA.get(), first);
  EXPECT_LT(worstDiff(*c, white), 1e-6f);  // white stays white
  ASSERT_EQ(s.run(b.get()), 0);
  EXPECT_EQ(s.shortA->width, 41);
  EXPECT_NO_THROW(s.release());
  EXPECT_EQ(s.shortA, nullptr);
  EXPECT_EQ(s.filter, nullptr);
}

}  // namespace

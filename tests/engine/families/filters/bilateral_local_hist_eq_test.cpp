/*
 * Tests local histogram equalisation built on a bilateral grid, where setup() fixes the grid and
 * the output curve and proc() remaps a plane in place. Most cases go through equalised(), which
 * uses a fresh non-temporal object on a copy, so the source remains available for comparison. The
 * properties checked are output bounds, monotonic curves, clamping at the top, and the effect of
 * flatten, clip limit and tone weight. The temporal cases keep one object across calls, because
 * its curves carry over from image to image.
 */
#include "families/filters/bilateral_local_hist_eq.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "float_planes.h"

namespace {

// kTop is 0.05 + 0.9025 = 0.9525, which is 0.95 of the span left above kLow.
constexpr float kLow = 0.05f, kTop = 0.05f + 0.95f * 0.95f;  // default curve ends

Plane noise(int w, int h, unsigned seed, float lo = 0.0f, float hi = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(lo, hi);
  return makePlane(w, h, [&](int, int) { return u(rng); });
}

// Equalises a copy of src with the default curve settings over 0 .. 1.
Plane equalised(const GIMG<float>& src, int s, float rangeSample, float flatten, float clipLimit,
                float toneAmount = 0.0f) {
  Plane out = copyOf(src);
  BilateralLocalHistEq eq;
  EXPECT_EQ(eq.setup(src.width, src.height, s, 0, 0.0f, 1.0f, rangeSample, kLow, 0.95f, toneAmount, 0.5f), 0);
  EXPECT_EQ(eq.proc(out.get(), flatten, 0.0f, clipLimit), 0);
  return out;
}

TEST(BilateralLocalHistEq, OutputStaysWithinTheCurveRange) {
  for (float tone : {0.0f, 0.8f, -0.6f})
    for (float rangeSample : {0.1f, 0.07f}) {
      Plane src = noise(53, 41, 1);
      Plane out = equalised(*src, 8, rangeSample, 1.0f, 0.6f, tone);
      for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 53; ++x) {
          ASSERT_GE(out->row(y)[x], kLow - 1e-6f) << tone << " " << rangeSample;
          ASSERT_LE(out->row(y)[x], kTop + 1e-6f) << tone << " " << rangeSample;
        }
    }
}

TEST(BilateralLocalHistEq, LargerValuesNeverGiveSmallerOutputsAtOnePosition) {
  // Temporal mode with alpha 1 keeps the curves of the first call, so the second and
  // third calls read the same curves with different values.
  const int w = 48, h = 40;
  Plane scene = noise(w, h, 2, 0.0f, 1.2f);
  Plane lowValues = noise(w, h, 3, -0.2f, 1.2f);
  // Each value is raised by 0 to 0.12. This plane has to be built before lowValues is processed,
  // because proc() replaces the inputs it reads here.
  Plane highValues = makePlane(w, h, [&](int x, int y) { return lowValues->row(y)[x] + 0.01f * ((x * 7 + y) % 13); });
  BilateralLocalHistEq eq;
  ASSERT_EQ(eq.setup(w, h, 6, 1, 0.0f, 1.0f, 0.05f, kLow, 0.95f, 0.5f, 0.4f), 0);
  // The first call sets the curves from scene. With alpha 1 the next two calls leave them as they
  // are, so differences in output come from the pixel values alone.
  ASSERT_EQ(eq.proc(scene.get(), 1.0f, 1.0f, 0.7f), 0);
  ASSERT_EQ(eq.proc(lowValues.get(), 1.0f, 1.0f, 0.7f), 0);
  ASSERT_EQ(eq.proc(highValues.get(), 1.0f, 1.0f, 0.7f), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_GE(highValues->row(y)[x], lowValues->row(y)[x]) << x << "," << y;
}

TEST(BilateralLocalHistEq, TopOfTheRangeCountsAndValuesAboveItAreClamped) {
  // Range samples of 0.1 put 1.0 exactly on the top of the range; it shares the last data
  // cell with 0.9, so the dark pixels' curves are the same whether their bright
  // neighbours are 0.9, white or above white, and white reads the top of the curves.
  const int w = 64, h = 64;
  auto scene = [](float bright) {
    return [bright](int x, int y) { return (x + y) % 3 ? 0.2f : bright; };
  };
  Plane nearTop = equalised(*makePlane(w, h, scene(0.9f)), 8, 0.1f, 1.0f, 1.0f);
  Plane white = equalised(*makePlane(w, h, scene(1.0f)), 8, 0.1f, 1.0f, 1.0f);
  Plane over = equalised(*makePlane(w, h, scene(1.4f)), 8, 0.1f, 1.0f, 1.0f);
  EXPECT_TRUE(samePixels(*white, *over));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x + y) % 3) {
        // Exact equality holds because 0.9 and 1.0 count in the same cell, giving the dark pixels
        // identical histograms.
        ASSERT_EQ(white->row(y)[x], nearTop->row(y)[x]) << x << "," << y;
      } else {
        ASSERT_NEAR(white->row(y)[x], kTop, 1e-5f) << x << "," << y;
        // Although 0.9 shares the cell with white, it reads the curve at a lower position, so its
        // output must be clearly below the top.
        ASSERT_LT(nearTop->row(y)[x], kTop - 0.01f) << x << "," << y;
      }
}

TEST(BilateralLocalHistEq, FullFlatteningGivesOneStraightLine) {
  Plane src = noise(40, 36, 4);
  for (float rangeSample : {0.1f, 0.3f}) {
    Plane out = equalised(*src, 6, rangeSample, 0.0f, 0.5f);
    // The last cell may reach past the range: 0.3 gives 3.33, hence 4 cells spanning 1.2.
    // Subtracting 1e-6 keeps a quotient that rounding lifts just above a whole number from gaining
    // a cell.
    const double n = std::ceil(1.0 / rangeSample - 1e-6);  // data cells of the range axis
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 40; ++x) {
        const double v = src->row(y)[x];
        // The line ends at the end of the last cell, not at 1.0. With a sample of 0.3 an input of
        // 1.0 would give 0.05 + 0.9025 / 1.2 = 0.802 instead of kTop.
        ASSERT_NEAR(out->row(y)[x], kLow + (kTop - kLow) * v / (rangeSample * n), 2e-5) << x << "," << y;
      }
  }
}

TEST(BilateralLocalHistEq, ClipLimitOneOrAboveAndFlattenAbove099ChangeNothing) {
  Plane src = makePlane(50, 50, [](int x, int y) { return (x * y) % 17 < 3 ? 0.9f : 0.3f + 0.001f * x; });
  Plane base = equalised(*src, 5, 0.05f, 1.0f, 1.0f);
  // A limit of 1 already clips nothing, so 2 must match it bit for bit. The next two lines do the
  // same for flatten, where 0.995 and 3 act like 1.
  EXPECT_TRUE(samePixels(*base, *equalised(*src, 5, 0.05f, 1.0f, 2.0f)));
  EXPECT_TRUE(samePixels(*base, *equalised(*src, 5, 0.05f, 0.995f, 1.0f)));
  EXPECT_TRUE(samePixels(*base, *equalised(*src, 5, 0.05f, 3.0f, 1.0f)));
  // A tighter limit spreads the peaked histogram: less contrast between the two tones.
  Plane tight = equalised(*src, 5, 0.05f, 1.0f, 0.1f);
  const float spreadBase = base->row(20)[7] - base->row(20)[8];
  const float spreadTight = tight->row(20)[7] - tight->row(20)[8];
  EXPECT_LT(std::fabs(spreadTight), std::fabs(spreadBase));
}

TEST(BilateralLocalHistEq, ConstantPlaneStaysConstantAwayFromTheBorder) {
  auto flat = [](int, int) { return 0.42f; };
  Plane p = makePlane(48, 32, flat);
  Plane out = equalised(*p, 8, 0.1f, 1.0f, 0.5f);
  // Equalising moves the value away from 0.42, so pixels are compared with the centre. The margin
  // of 4 is half the spatial step of 8.
  const float centre = out->row(16)[24];
  for (int y = 4; y < 28; ++y)
    for (int x = 4; x < 44; ++x) EXPECT_NEAR(out->row(y)[x], centre, 1e-6f) << x << "," << y;
}

TEST(BilateralLocalHistEq, OneRowPlanesAndStatuses) {
  BilateralLocalHistEq eq;
  Plane p = noise(11, 1, 5);
  const Plane before = copyOf(*p);
  EXPECT_EQ(eq.proc(p.get(), 1.0f, 0.0f, 1.0f), 2);  // never set up
  EXPECT_EQ(eq.setup(11, 1, 1, 0, 0.0f, 1.0f, 0.1f, kLow, 0.95f, 0.0f, 0.5f), 5);
  ASSERT_EQ(eq.setup(11, 1, 3, 0, 0.0f, 1.0f, 0.1f, kLow, 0.95f, 0.0f, 0.5f), 0);
  Plane wrong = noise(12, 1, 6);
  EXPECT_EQ(eq.proc(wrong.get(), 1.0f, 0.0f, 0.3f), 2);
  // The refused call asked for 0.3, yet the stored limit is still 1.0. It changes once a call
  // succeeds, as checked below.
  EXPECT_EQ(eq.clipLimit(), 1.0f);
  EXPECT_TRUE(samePixels(*p, *before));
  ASSERT_EQ(eq.proc(p.get(), 1.0f, 0.0f, 0.3f), 0);
  EXPECT_EQ(eq.clipLimit(), 0.3f);
  for (int x = 0; x < 11; ++x) {
    EXPECT_GE(p->row(0)[x], kLow - 1e-6f);
    EXPECT_LE(p->row(0)[x], kTop + 1e-6f);
  }
  EXPECT_NO_THROW(p->release());
  EXPECT_NO_THROW(eq.release());
}

TEST(BilateralLocalHistEq, ToneWeightBumpsOrDipsTheCentre) {
  BilateralLocalHistEq eq;
  ASSERT_EQ(eq.setup(16, 16, 4, 0, 0.0f, 1.0f, 0.05f, kLow, 0.95f, 0.5f, 0.5f), 0);  // 24 range cells
  EXPECT_NEAR(eq.toneWeight(12), 1.5f, 1e-6f);
  // Cell 0 is one full half-axis from the centre cell 12, so the bump has faded to 0.5 *
  // exp(-11.1), about 7.5e-6.
  EXPECT_NEAR(eq.toneWeight(0), 1.0f + 0.5f * std::exp(-1.0 / (0.3 * 0.3)), 1e-6f);
  ASSERT_EQ(eq.setup(16, 16, 4, 0, 0.0f, 1.0f, 0.05f, kLow, 0.95f, -0.5f, 0.5f), 0);
  // A negative amount leaves the centre at 1 and raises the ends towards 1.5, so the weights do
  // not drop below 1.
  EXPECT_NEAR(eq.toneWeight(12), 1.0f, 1e-6f);
  EXPECT_GT(eq.toneWeight(0), 1.49f);
  ASSERT_EQ(eq.setup(16, 16, 4, 0, 0.0f, 1.0f, 0.05f, kLow, 0.95f, 0.0f, 0.5f), 0);
  for (int d = 0; d < 24; ++d) EXPECT_EQ(eq.toneWeight(d), 1.0f);
}

TEST(BilateralLocalHistEq, TemporalModeStartsUnblendedAndDoesNotDependOnThreads) {
  Plane a = noise(130, 90, 7), b = noise(130, 90, 8);
  auto run = [&](int threads) {
    // The count is set before setup(), so both the set-up and the two calls run with it.
    omp_set_num_threads(threads);
    BilateralLocalHistEq eq;
    EXPECT_EQ(eq.setup(130, 90, 8, 1, 0.0f, 1.0f, 0.05f, kLow, 0.95f, 0.3f, 0.5f), 0);
    Plane x = copyOf(*a), y = copyOf(*b);
    EXPECT_EQ(eq.proc(x.get(), 0.5f, 0.7f, 0.6f), 0);
    EXPECT_EQ(eq.proc(y.get(), 0.5f, 0.7f, 0.6f), 0);
    return std::make_pair(std::move(x), std::move(y));
  };
  const int threads = omp_get_max_threads();
  auto one = run(1);
  auto many = run(32);
  omp_set_num_threads(threads);
  EXPECT_TRUE(samePixels(*one.first, *many.first));
  EXPECT_TRUE(samePixels(*one.second, *many.second));
  Plane plainA = equalised(*a, 8, 0.05f, 0.5f, 0.6f, 0.3f);
  EXPECT_TRUE(samePixels(*one.first, *plainA));  // the first call is not blended
  Plane plainB = equalised(*b, 8, 0.05f, 0.5f, 0.6f, 0.3f);
  // The second call mixes in 0.7 of the first image's grid, so it must differ from equalising b
  // alone. Without this check a filter that ignored alpha would pass.
  EXPECT_FALSE(samePixels(*one.second, *plainB));
}

}  // namespace

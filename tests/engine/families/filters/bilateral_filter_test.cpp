/*
 * Verifies a bilateral filter that works through a coarse grid: setup() fixes image size, spatial
 * step, mode and value range, and proc() then filters an image in place, guided by a second plane
 * or by itself. Results are compared with a plain reference, with known images, or with
 * filtered(), which runs a fresh non-temporal filter on a copy. Grid snapshots show how the
 * temporal mode mixes successive calls. A successful setup() must come before proc(), and a
 * repeated one restarts the temporal recursion.
 */
#include "families/filters/bilateral_filter.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bilateral_grid_reference.h"
#include "float_planes.h"

namespace {

// Takes a copy because a later proc() on the same filter can overwrite the grid behind
// valueGrid().
std::vector<float> gridCopy(const BilateralFilter& f) {
  return std::vector<float>(f.valueGrid(), f.valueGrid() + f.shape().cells());
}

Plane noise(int w, int h, unsigned seed, float lo = 0.0f, float hi = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(lo, hi);
  return makePlane(w, h, [&](int, int) { return u(rng); });
}

// Ordinary (non-temporal) bilateral filter of a copy of src.
Plane filtered(const GIMG<float>& src, int s, float rangeSample) {
  Plane out = copyOf(src);
  BilateralFilter f;
  // EXPECT is used because GoogleTest's ASSERT macros return without a value and so do not compile
  // in a function that returns a Plane.
  EXPECT_EQ(f.setup(src.width, src.height, s, 0, 0.0f, 1.0f, rangeSample), 0);
  EXPECT_EQ(f.proc(out.get(), out.get(), 0.0f), 0);
  return out;
}

// Against a plain per-pixel splat, blur and slice, guided by another plane.
TEST(BilateralFilter, MatchesAPlainSplatBlurAndSlice) {
  for (auto [w, h, s, sample] : {std::tuple{41, 23, 4, 0.1f}, std::tuple{16, 40, 2, 0.06f}}) {
    const Plane guide = noise(w, h, 3, 0.0f, 0.999f);
    Plane image = noise(w, h, 4);
    const auto toRef = [](const GIMG<float>& p) {
      gridref::Plane r{p.width, p.height, std::vector<float>(static_cast<std::size_t>(p.width) * p.height)};
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) r.v[static_cast<std::size_t>(y) * p.width + x] = p.row(y)[x];
      return r;
    };
    // Has to run before proc(), which overwrites image. The guide stops at 0.999, so this
    // comparison stays clear of the clamped top of the range.
    const gridref::Plane want = gridref::filter({toRef(*image)}, toRef(*guide), s, 0.0f, 1.0f, sample)[0];
    BilateralFilter f;
    ASSERT_EQ(f.setup(w, h, s, 0, 0.0f, 1.0f, sample), 0);
    ASSERT_EQ(f.proc(image.get(), guide.get(), 0.0f), 0);
    EXPECT_LT(worstDiff(*image, [&](int x, int y) { return want.at(x, y); }), 2e-5f) << w << "x" << h;
  }
}

TEST(BilateralFilter, ConstantAndWhiteImagesComeBackUnchanged) {
  // Includes 16-bit white (1.0 = rangeMax) with range samples that divide the range
  // exactly, and guides outside the range, which act as its nearest end.
  struct Case {
    float value, rangeSample;
  } cases[] = {{0.3f, 0.1f}, {1.0f, 0.1f}, {1.0f, 0.25f}, {1.0f, 0.3f}, {1.0f, 0.005f}, {0.0f, 0.1f}};
  for (const Case& c : cases)
    for (int w : {2, 37}) {
      const int h = w == 2 ? 2 : 23;
      auto flat = [&](int, int) { return c.value; };
      Plane p = makePlane(w, h, flat);
      BilateralFilter f;
      ASSERT_EQ(f.setup(w, h, 2, 0, 0.0f, 1.0f, c.rangeSample), 0);
      if (w == 2) {
        EXPECT_EQ(f.shape().gx, 5);
      }
      ASSERT_EQ(f.proc(p.get(), p.get(), 0.0f), 0);
      // The limit is below two float steps at 1.0 (about 1.2e-7 each), so even a slight loss of
      // weight at the top of the range would fail.
      EXPECT_LT(worstDiff(*p, flat), 2e-7f) << c.value << " sample " << c.rangeSample << " width " << w;
      f.release();
    }
  Plane p = makePlane(16, 16, [](int, int) { return 0.6f; });
  // Half of this guide lies on the end of the range and half beyond it. The flat image can come
  // back as 0.6 only if both halves read cells that hold data.
  Plane over = makePlane(16, 16, [](int x, int) { return x < 8 ? 1.0f : 1.7f; });
  Plane under = makePlane(16, 16, [](int x, int) { return x < 8 ? 0.0f : -3.0f; });
  Plane q = copyOf(*p);
  BilateralFilter f;
  ASSERT_EQ(f.setup(16, 16, 4, 0, 0.0f, 1.0f, 0.1f), 0);
  ASSERT_EQ(f.proc(p.get(), over.get(), 0.0f), 0);
  ASSERT_EQ(f.proc(q.get(), under.get(), 0.0f), 0);
  EXPECT_LT(worstDiff(*p, [](int, int) { return 0.6f; }), 2e-7f);
  EXPECT_LT(worstDiff(*q, [](int, int) { return 0.6f; }), 2e-7f);
}

TEST(BilateralFilter, EdgesThreeRangeSamplesHighStayCrisp) {
  // Diagonal stripes five pixels wide that shift by one column every three rows, so edges fall at
  // varying places within the spatial cells of 4. The tones differ by 0.3, three range samples of
  // 0.1.
  auto step = [](int x, int y) { return (x + y / 3) % 10 < 5 ? 0.2f : 0.5f; };
  Plane p = makePlane(50, 40, step);
  BilateralFilter f;
  ASSERT_EQ(f.setup(50, 40, 4, 0, 0.0f, 1.0f, 0.1f), 0);
  ASSERT_EQ(f.proc(p.get(), p.get(), 0.0f), 0);
  EXPECT_LT(worstDiff(*p, step), 1e-6f);
}

TEST(BilateralFilter, OneRowImagesAreFiltered) {
  auto ramp = [](int x, int) { return 0.1f + 0.01f * x; };
  Plane p = makePlane(9, 1, ramp);
  Plane guide = makePlane(9, 1, ramp);
  BilateralFilter f;
  ASSERT_EQ(f.setup(9, 1, 3, 0, 0.0f, 1.0f, 0.2f), 0);
  ASSERT_EQ(f.proc(p.get(), guide.get(), 0.0f), 0);
  // The input rises along the row, and smoothing may flatten it but must not reverse the order of
  // neighbours.
  for (int x = 1; x < 9; ++x) EXPECT_GE(p->row(0)[x], p->row(0)[x - 1]);
  EXPECT_NO_THROW(p->release());
  EXPECT_NO_THROW(f.release());
}

// Status 5 marks unusable settings (step below 2, zero range sample, empty range). Status 2 marks
// a proc() call without a set-up, with a null image, or with a plane of the wrong size.
TEST(BilateralFilter, BadSetupAndSizeMismatchChangeNothing) {
  BilateralFilter f;
  Plane p = noise(20, 10, 1);
  const Plane before = copyOf(*p);
  EXPECT_EQ(f.proc(p.get(), p.get(), 0.0f), 2);  // never set up
  ASSERT_EQ(f.setup(20, 10, 4, 0, 0.0f, 1.0f, 0.1f), 0);
  const float* grid = f.valueGrid();
  for (int s : {1, 0, -3}) EXPECT_EQ(f.setup(30, 30, s, 0, 0.0f, 1.0f, 0.1f), 5);
  EXPECT_EQ(f.setup(20, 10, 4, 0, 0.0f, 1.0f, 0.0f), 5);
  EXPECT_EQ(f.setup(20, 10, 4, 0, 1.0f, 1.0f, 0.1f), 5);
  EXPECT_EQ(f.valueGrid(), grid);  // the earlier set-up still holds
  Plane shortGuide = noise(20, 9, 2);
  EXPECT_EQ(f.proc(p.get(), shortGuide.get(), 0.0f), 2);
  Plane wide = noise(21, 10, 3);
  EXPECT_EQ(f.proc(wide.get(), wide.get(), 0.0f), 2);
  EXPECT_EQ(f.proc(nullptr, p.get(), 0.0f), 2);
  EXPECT_TRUE(samePixels(*p, *before));
  // Succeeding after all the refusals shows that the first set-up is still usable, and the changed
  // pixels show that the earlier equality was not due to a filter that does nothing.
  EXPECT_EQ(f.proc(p.get(), p.get(), 0.0f), 0);
  EXPECT_FALSE(samePixels(*p, *before));
}

// Grids are reused while the cell counts and the mode stay equal: with step 4, 63 x 47 needs the
// same cells as 64 x 48. Reuse still marks the filter as fresh, so old content is not blended into
// the next image.
TEST(BilateralFilter, SetupKeepsGridsOfTheSameShapeAndMode) {
  BilateralFilter f;
  ASSERT_EQ(f.setup(64, 48, 4, 1, 0.0f, 1.0f, 0.1f), 0);
  const float* grid = f.valueGrid();
  Plane p = noise(64, 48, 4);
  ASSERT_EQ(f.proc(p.get(), p.get(), 0.5f), 0);
  EXPECT_FALSE(f.fresh());
  ASSERT_EQ(f.setup(64, 48, 4, 1, 0.0f, 1.0f, 0.1f), 0);
  EXPECT_TRUE(f.fresh());  // the temporal recursion restarts
  EXPECT_EQ(f.valueGrid(), grid);
  ASSERT_EQ(f.setup(63, 47, 4, 1, 0.0f, 1.0f, 0.1f), 0);  // same cells for a slightly smaller image
  EXPECT_EQ(f.valueGrid(), grid);
  ASSERT_EQ(f.setup(63, 47, 4, 0, 0.0f, 1.0f, 0.1f), 0);  // the mode changes: new grids
  // The grid address is not compared here, since a new allocation may land on the old address.
  EXPECT_FALSE(f.temporal());
}

// Alpha is the share of the previous grid: 0 ignores it, 1 keeps it whole, and values above 1 act
// as 1. The first call after setup() has no previous grid, so alpha has no effect there.
TEST(BilateralFilter, TemporalModeBlendsWithThePreviousGrid) {
  const int w = 40, h = 30;
  Plane a = noise(w, h, 5), b = noise(w, h, 6);
  // First call after a set-up: unblended, whatever alpha.
  {
    BilateralFilter t;
    ASSERT_EQ(t.setup(w, h, 4, 1, 0.0f, 1.0f, 0.1f), 0);
    Plane x = copyOf(*a);
    ASSERT_EQ(t.proc(x.get(), x.get(), 0.9f), 0);
    EXPECT_TRUE(samePixels(*x, *filtered(*a, 4, 0.1f)));
  }
  // Alpha 0: every call unblended.
  {
    BilateralFilter t;
    ASSERT_EQ(t.setup(w, h, 4, 1, 0.0f, 1.0f, 0.1f), 0);
    Plane x = copyOf(*a), y = copyOf(*b);
    ASSERT_EQ(t.proc(x.get(), x.get(), 0.0f), 0);
    ASSERT_EQ(t.proc(y.get(), y.get(), 0.0f), 0);
    EXPECT_TRUE(samePixels(*y, *filtered(*b, 4, 0.1f)));
  }
  // Alpha 1 (and above, clamped): the grid stays that of the first call.
  {
    BilateralFilter t;
    ASSERT_EQ(t.setup(w, h, 4, 1, 0.0f, 1.0f, 0.1f), 0);
    Plane x = copyOf(*a), y = copyOf(*b), z = copyOf(*b);
    ASSERT_EQ(t.proc(x.get(), x.get(), 1.0f), 0);
    const std::vector<float> first = gridCopy(t);
    ASSERT_EQ(t.proc(y.get(), y.get(), 1.0f), 0);
    EXPECT_EQ(gridCopy(t), first);
    ASSERT_EQ(t.proc(z.get(), z.get(), 7.0f), 0);
    EXPECT_EQ(gridCopy(t), first);
    // Both images are copies of b read through the grid left by a, so equal pixels confirm that
    // 7.0 behaves as 1.0.
    EXPECT_TRUE(samePixels(*y, *z));
  }
  // Alpha 0.5: the grid is the mean of the new grid and the previous blend.
  {
    BilateralFilter t, plain;
    ASSERT_EQ(t.setup(w, h, 4, 1, 0.0f, 1.0f, 0.1f), 0);
    ASSERT_EQ(plain.setup(w, h, 4, 0, 0.0f, 1.0f, 0.1f), 0);
    Plane x = copyOf(*a), y = copyOf(*b), u = copyOf(*a), v = copyOf(*b);
    ASSERT_EQ(t.proc(x.get(), x.get(), 0.5f), 0);
    ASSERT_EQ(plain.proc(u.get(), u.get(), 0.0f), 0);
    // Must be taken before plain filters v, which replaces the grid of a. The first temporal call
    // is unblended, so this is also the previous grid that t mixes in: cells of 0.2 and then 0.6
    // would give 0.4.
    const std::vector<float> gridA = gridCopy(plain);
    ASSERT_EQ(t.proc(y.get(), y.get(), 0.5f), 0);
    ASSERT_EQ(plain.proc(v.get(), v.get(), 0.0f), 0);
    const std::vector<float> gridB = gridCopy(plain), blended = gridCopy(t);
    for (size_t i = 0; i < blended.size(); ++i) ASSERT_NEAR(blended[i], 0.5f * gridA[i] + 0.5f * gridB[i], 1e-6f);
  }
}

TEST(BilateralFilter, ResultDoesNotDependOnThreadCount) {
  // Values up to 1.05 bring the clamped top of the range into the comparison, and neither side is
  // a multiple of the step 5, so partial cells occur at the borders.
  Plane src = noise(301, 203, 9, 0.0f, 1.05f);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  Plane one = filtered(*src, 5, 0.05f);
  omp_set_num_threads(32);
  Plane many = filtered(*src, 5, 0.05f);
  omp_set_num_threads(threads);
  // Demands identical pixels, so even a different order of float additions between threads would
  // fail.
  EXPECT_TRUE(samePixels(*one, *many));
}

}  // namespace

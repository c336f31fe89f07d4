/*
 * Checks the morphology filter's toggle contrast, square dilation, area opening and
 * Gaussian-shaped grey dilation and erosion. Plain integer references compute the expected pixels
 * from definitions: repeated 3 x 3 extremes feed a per-pixel toggle, and a full window search
 * stands for the Gaussian-shaped operators. The filter's results are read back as integers and
 * compared exactly, so a change in rounding, tie handling or treatment of the frame shows up.
 * Further tests fix the limits of the parameters and the behaviour without memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "foundation/errors.h"
#include "families/enhance/morphology_filter.h"
#include "prim/core.h"

namespace {

using Pixels = std::vector<int>;  // row-major, w x h

// Holds bytes but exchanges int vectors, so the references can add and subtract without wrapping.
// Values given to set have to lie within 0 to 255 to survive the cast.
struct Img8 {
  int w, h;
  GIMG<unsigned char> img;
  Img8(int width, int height, const Pixels& v) : w(width), h(height), img(width, height) { set(v); }
  void set(const Pixels& v) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.row(y)[x] = static_cast<uint8_t>(v[y * w + x]);
  }
  Pixels get() const {
    Pixels v;
    for (int y = 0; y < h; ++y) v.insert(v.end(), img.row(y), img.row(y) + w);
    return v;
  }
};

Pixels randomPixels(int n, unsigned seed, int levels = 256) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(0, levels - 1);
  Pixels v(static_cast<size_t>(n));
  // Spreads the levels over the byte range by a whole step: 256 levels use step 1, while 3 levels
  // use 127 and give 0, 127 and 254. The inner max avoids a division by zero for a single level.
  for (int& x : v) x = d(rng) * (255 / std::max(1, levels - 1));
  return v;
}

// n rounds of the 3 x 3 max (min) over the interior, the frame replicated after each.
Pixels extremeSteps(const Pixels& f, int w, int h, int n, bool dilate) {
  Pixels cur = f;
  for (int i = 0; i < n; ++i) {
    // Each round reads cur and writes next; working in place would let an extreme travel several
    // pixels within one round.
    Pixels next = cur;
    for (int y = 1; y < h - 1; ++y)
      for (int x = 1; x < w - 1; ++x) {
        int v = cur[y * w + x];
        for (int j = -1; j <= 1; ++j)
          for (int k = -1; k <= 1; ++k)
            v = dilate ? std::max(v, cur[(y + j) * w + x + k]) : std::min(v, cur[(y + j) * w + x + k]);
        next[y * w + x] = v;
      }
    // Rows are replicated before columns so that the corners come out right: next[0] ends as
    // next[1], which by then holds the interior corner next[w + 1]. The image must be at least 3 x
    // 3 to have an interior.
    for (int x = 0; x < w; ++x) {
      next[x] = next[w + x];
      next[(h - 1) * w + x] = next[(h - 2) * w + x];
    }
    for (int y = 0; y < h; ++y) {
      next[y * w] = next[y * w + 1];
      next[y * w + w - 1] = next[y * w + w - 2];
    }
    cur = next;
  }
  return cur;
}

Pixels toggled(const Pixels& f, const Pixels& hi, const Pixels& lo) {
  Pixels out(f.size());
  // Takes the nearer extreme. With f = 5, hi = 10 and lo = 2 the distances are 5 and 3, so the
  // result is 2; equal distances give hi.
  for (size_t i = 0; i < f.size(); ++i) out[i] = hi[i] - f[i] > f[i] - lo[i] ? lo[i] : hi[i];
  return out;
}

TEST(MorphologyBlocks, ToggleContrastMatchesStepwiseReference) {
  const int w = 11, h = 9;
  const Pixels f = randomPixels(w * h, 3);
  MorphologyFilter m;
  for (int n : {1, 2, 3}) {
    Img8 im(w, h, f);
    EXPECT_EQ(m.toggleContrast(&im.img, n), 1);
    // Both extremes take n steps from the original and a single toggle follows; it is not n
    // toggles in a row.
    EXPECT_EQ(im.get(), toggled(f, extremeSteps(f, w, h, n, true), extremeSteps(f, w, h, n, false))) << n;
  }
}

TEST(MorphologyBlocks, ToggleCountsAreLimited) {
  // A ramp: the n-step extremes keep moving up to 78 steps.
  const int w = 80, h = 4;
  Pixels f(w * h);
  for (int i = 0; i < w * h; ++i) f[i] = 3 * (i % w);
  MorphologyFilter m;
  // Each call starts from a fresh copy of the ramp, so the results differ only through the count.
  auto run = [&](int n) {
    Img8 im(w, h, f);
    m.toggleContrast(&im.img, n);
    return im.get();
  };
  EXPECT_EQ(run(0), f);
  EXPECT_EQ(run(-3), f);
  // Counts above 32 act as 32. The next check shows the limit is not lower: far from the frame
  // both extremes are equally distant and the dilation wins, so column 35 with value 105 becomes
  // 201 after 32 steps but 198 after 31.
  EXPECT_EQ(run(40), run(32));
  EXPECT_NE(run(32), run(31));
}

TEST(MorphologyBlocks, ToggleTieGoesToTheDilation) {
  // The centre value 5 is 5 away from both the minimum 0 and the maximum 10 of its neighbourhood.
  Img8 im(3, 3, {0, 0, 0, 0, 5, 10, 0, 0, 0});
  MorphologyFilter m;
  m.toggleContrast(&im.img, 1);
  EXPECT_EQ(im.get()[4], 10);
}

TEST(MorphologyBlocks, FractionalToggleBlendsTwoToggles) {
  const int w = 12, h = 10;
  const Pixels f = randomPixels(w * h, 5);
  MorphologyFilter m;
  for (float amount : {0.5f, 1.5f, 2.25f}) {
    const int n = static_cast<int>(amount);
    // The fraction is kept in 255ths and truncated: 0.5 gives 127 and 2.25 gives 63.
    const int u = static_cast<int>((amount - static_cast<float>(n)) * 255.0f);
    const Pixels tn = toggled(f, extremeSteps(f, w, h, n, true), extremeSteps(f, w, h, n, false));
    // The second toggle starts from the result of the first, yet its extremes are still those of
    // the original after n + 1 steps. For an amount of 0.5, n is 0 and tn is simply f.
    const Pixels next = toggled(tn, extremeSteps(f, w, h, n + 1, true), extremeSteps(f, w, h, n + 1, false));
    Pixels want(f.size());
    // Adding 127 before the division rounds to the nearest value: tn = 10, next = 20 and u = 127
    // give 3947 / 255 = 15.
    for (size_t i = 0; i < f.size(); ++i)
      want[i] = (tn[i] * (255 - u) + next[i] * u + 127) / 255;
    Img8 im(w, h, f);
    EXPECT_EQ(m.toggleContrastFrac(&im.img, amount), 1);
    EXPECT_EQ(im.get(), want) << amount;
  }
  // Too small an amount, or a fraction of 0.06 or less without whole steps: unchanged.
  for (float amount : {0.005f, 0.04f, -2.0f, std::nanf("")}) {
    Img8 im(w, h, f);
    m.toggleContrastFrac(&im.img, amount);
    EXPECT_EQ(im.get(), f) << amount;
  }
}

TEST(MorphologyBlocks, FlatImagesStayFlat) {
  const Pixels flat(48, 77);
  MorphologyFilter m;
  Img8 a(8, 6, flat), b(8, 6, flat), c(8, 6, flat), d(8, 6, flat);
  m.toggleContrast(&a.img, 3);
  m.toggleContrastFrac(&b.img, 2.7f);
  m.dilate3x3(&c.img, 2);
  // Source and destination are the same image here. The shape function is 0 at the centre of the
  // window and raises the other candidates, so the minimum stays 77.
  m.gaussErode(&d.img, &d.img, 1.5f);
  for (const Img8* i : {&a, &b, &c, &d}) EXPECT_EQ(i->get(), flat);
}

TEST(MorphologyBlocks, DilateGrowsASquareAndReplicatesTheFrame) {
  const int w = 9, h = 9;
  Pixels f(81, 0);
  // One bright pixel at (4, 4). Two rounds fill rows and columns 2 to 6, so (2, 2) is set while
  // row 1 stays dark; a third round reaches the interior corner (1, 1), from which the frame takes
  // its corner.
  f[4 * 9 + 4] = 200;
  MorphologyFilter m;
  Img8 im(w, h, f);
  m.dilate3x3(&im.img, 0);
  EXPECT_EQ(im.get(), f);
  m.dilate3x3(&im.img, 2);
  EXPECT_EQ(im.get(), extremeSteps(f, w, h, 2, true));
  EXPECT_EQ(im.get()[2 * 9 + 2], 200);
  EXPECT_EQ(im.get()[1 * 9 + 4], 0);
  Img8 corner(w, h, f);
  m.dilate3x3(&corner.img, 3);
  EXPECT_EQ(corner.get()[0], 200);  // the frame takes the interior's corner
}

TEST(MorphologyBlocks, AreaOpenBelowTwoBuildsNoTree) {
  const Pixels f = {0, 9, 0, 0};
  Img8 im(2, 2, f);
  MorphologyFilter m;
  // With allocations failing, an area of 1 still succeeds, which shows that it returns before it
  // needs memory for a tree. An area of 2 does need it and throws, leaving the pixels alone.
  prim::setAllocationFailure(true);
  EXPECT_EQ(m.areaOpen(&im.img, 1), 1);
  int code = 0;
  try {
    m.areaOpen(&im.img, 2);
  } catch (int c) {
    code = c;
  }
  // Has to be reset before the final call, which needs the memory, and so that later tests are not
  // affected.
  prim::setAllocationFailure(false);
  EXPECT_EQ(code, kErrMaxTree);
  EXPECT_EQ(im.get(), f);
  m.areaOpen(&im.img, 2);
  EXPECT_EQ(im.get(), Pixels(4, 0));
}

// Grey dilation (erosion) by its definition: max (min) over the window of the
// replicated source plus the Gaussian-shaped function.
Pixels gaussReference(const Pixels& f, int w, int h, float s, bool dilate) {
  // The radius grows with s but never drops below 1: s = 0.3 gives 0.94, truncated to 0 and raised
  // to 1, while s = 2 gives 3.49 and so 3.
  const int r = std::max(1, static_cast<int>(1.5 * s + 0.49));
  Pixels out(f.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Start values outside the reach of any sum, which lies between -255 and 510.
      int best = dilate ? -1000 : 1000;
      for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i) {
          // Zero at the centre and negative elsewhere, truncated towards zero: s = 1 at distance 1
          // gives -100. Since the centre adds nothing, a dilation lies between the pixel and 255
          // and an erosion between 0 and the pixel, so no clamp is needed.
          const int e = static_cast<int>((std::exp(-0.5f * static_cast<float>(i * i + j * j) / s) - 1.0f) * 255.0f);
          const int v = f[std::clamp(y + j, 0, h - 1) * w + std::clamp(x + i, 0, w - 1)] + (dilate ? e : -e);
          best = dilate ? std::max(best, v) : std::min(best, v);
        }
      out[y * w + x] = best;
    }
  return out;
}

TEST(MorphologyBlocks, GaussDilateAndErodeMatchTheirDefinition) {
  const int w = 17, h = 13;
  const Pixels f = randomPixels(w * h, 9);
  MorphologyFilter m;
  for (float s : {0.3f, 1.0f, 2.0f, 4.5f})
    for (bool dilate : {true, false}) {
      Img8 src(w, h, f), dst(w, h, Pixels(w * h, 0));
      if (dilate)
        EXPECT_EQ(m.gaussDilate(&src.img, &dst.img, s), 1);
      else
        EXPECT_EQ(m.gaussErode(&src.img, &dst.img, s), 1);
      const Pixels want = gaussReference(f, w, h, s, dilate);
      EXPECT_EQ(dst.get(), want) << s << " " << dilate;
      EXPECT_EQ(src.get(), f);
      // A smaller destination gets the part it covers, from the whole source.
      Img8 part(w - 3, h - 2, Pixels((w - 3) * (h - 2), 0));
      dilate ? m.gaussDilate(&src.img, &part.img, s) : m.gaussErode(&src.img, &part.img, s);
      for (int y = 0; y < h - 2; ++y)
        for (int x = 0; x < w - 3; ++x) ASSERT_EQ(part.get()[y * (w - 3) + x], want[y * w + x]) << x << "," << y;
    }
}

TEST(MorphologyBlocks, GaussDilateRadius) {
  // One bright pixel: s = 0.3 reaches 1 pixel (3 x 3), s = 2 reaches 3 pixels (7 x 7).
  const int w = 15, h = 15;
  Pixels f(225, 0);
  f[7 * 15 + 7] = 255;
  MorphologyFilter m;
  // The zero one pixel further out comes from the end of the window, not from the function fading
  // away: at s = 2 and distance 4 the function would still leave 255 - 250 = 5.
  for (auto [s, reach] : {std::pair{0.3f, 1}, std::pair{2.0f, 3}}) {
    Img8 src(w, h, f), dst(w, h, f);
    m.gaussDilate(&src.img, &dst.img, s);
    const Pixels out = dst.get();
    EXPECT_GT(out[7 * 15 + 7 + reach], 0) << s;
    EXPECT_EQ(out[7 * 15 + 7 + reach + 1], 0) << s;
    EXPECT_GT(out[(7 - reach) * 15 + 7], 0) << s;
  }
  // A spread of 0 copies.
  Img8 src(w, h, f), dst(w, h, Pixels(225, 3));
  // The destination was filled with 3, so a call that did nothing would be noticed.
  m.gaussDilate(&src.img, &dst.img, 0.0f);
  EXPECT_EQ(dst.get(), f);
}

}  // namespace

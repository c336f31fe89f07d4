/*
 * Checks the Gaussian plane filter against a double-precision model and hand-worked values. The
 * float overloads write into a caller's record, so destinations are prefilled with a marker, which
 * shows what was written and that a refused call wrote nothing. The in-place overload rounds to
 * integers and takes a sigma per direction; its result code tells which passes ran.
 */
#include "families/filters/plane_gauss_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "road/filters/gauss_kernels.h"
#include "plane_records.h"

namespace planefilter {
namespace {

// Gives multiples of 0.5 from 0 to 20, so a -1 marker can't be mistaken for a pattern value;
// pattern(1, 5, 0) is (35 + 29) % 41 = 23, halved to 11.5.
float pattern(int c, int x, int y) { return static_cast<float>((x * 7 + y * 13 + c * 29) % 41) * 0.5f; }

// Double-precision model of the float blur of one plane at an interior pixel.
double modelAt(int c, int x, int y, float sigma) {
  // The sums read k[0] to k[2 * half], which fits n taps only when n is odd.
  const int n = floatGaussLength(sigma), half = n / 2;
  std::vector<float> k(static_cast<size_t>(n));
  computeGauss(k.data(), n, sigma);
  double s = 0;
  for (int j = -half; j <= half; ++j)
    for (int i = -half; i <= half; ++i) s += double(k[size_t(j + half)]) * k[size_t(i + half)] * pattern(c, x + i, y + j);
  return s;
}

TEST(PlaneGaussFilter, ThreePlanesBlurTheInteriorAndLeaveTheOuterColumns) {
  const int w = 16, h = 13;
  OwnedPlanes3<float> src(w, h), dst(w, h), viaScratch(w, h);
  src.fill(pattern);
  dst.fill([](int, int, int) { return -1.0f; });
  viaScratch.fill([](int, int, int) { return -1.0f; });
  OwnedPlane<float> scratch(w, h);
  EXPECT_EQ(guassFilter(src.rec, dst.rec, 1.0f), 1);
  EXPECT_EQ(guassFilter(src.rec, viaScratch.rec, scratch.rec, 1.0f), 1);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(dst.values(c), viaScratch.values(c)) << c;
    for (int y = 0; y < h; ++y) {
      // Two columns on each side keep the marker in all rows, as the five-tap kernel for sigma 1
      // reaches two pixels.
      for (int x : {0, 1, w - 2, w - 1}) EXPECT_EQ(dst.at(c, x, y), -1.0f) << x << "," << y;
    }
    for (int y = 2; y < h - 2; ++y)
      for (int x = 2; x < w - 2; ++x) EXPECT_NEAR(dst.at(c, x, y), modelAt(c, x, y, 1.0f), 1e-4) << x << "," << y;
  }
  // The top rows are filtered horizontally only (their scratch rows are the input rows).
  EXPECT_NEAR(dst.at(1, 5, 0), 0.054489 * (pattern(1, 3, 0) + pattern(1, 7, 0)) +
                                   0.244201 * (pattern(1, 4, 0) + pattern(1, 6, 0)) + 0.40262 * pattern(1, 5, 0),
              1e-4);
  OwnedPlanes3<float> untouched(w, h);
  untouched.fill([](int, int, int) { return 3.0f; });
  EXPECT_EQ(guassFilter(src.rec, untouched.rec, 0.4f), 0);
  EXPECT_EQ(untouched.at(2, 5, 5), 3.0f);

  // A caller's record smaller than the source is refused, never reallocated: another
  // record may share its planes.
  OwnedPlanes3<float> narrow(w - 1, h);
  narrow.fill([](int, int, int) { return 3.0f; });
  const PlaneImage3<float> shared = narrow.rec;
  OwnedPlane<float> smallScratch(w, h - 1);
  EXPECT_EQ(guassFilter(src.rec, narrow.rec, 1.0f), 0);
  EXPECT_EQ(guassFilter(src.rec, untouched.rec, smallScratch.rec, 1.0f), 0);
  EXPECT_EQ(narrow.rec.data[0], shared.data[0]);
  EXPECT_EQ(smallScratch.rec.size.height, h - 1);
  EXPECT_EQ(narrow.values(1), std::vector<float>(static_cast<std::size_t>((w - 1) * h), 3.0f));
  EXPECT_EQ(untouched.at(2, 5, 5), 3.0f);
}

TEST(PlaneGaussFilter, OnePlaneIn16BitArithmetic) {
  const int w = 30, h = 28;
  struct Case { float sx, sy; int result; };
  // Sigma 0.4 or less turns a direction off: 3 means both passes ran, 5 only the vertical, 4 only
  // the horizontal, 0 neither.
  for (const Case c : {Case{1.0f, 1.0f, 3}, Case{0.3f, 2.0f, 5}, Case{2.0f, 0.2f, 4}, Case{0.4f, 0.4f, 0}}) {
    // The fraction shows the conversion: a filtered plane starts from 1280, an untouched one keeps
    // 1280.4.
    OwnedPlane<float> plane(w, h, [](int x, int y) { return x == 15 && y == 14 ? 1280.4f : 0.0f; });
    EXPECT_EQ(guassFilter(plane.rec, c.sx, c.sy), c.result) << c.sx << " " << c.sy;
    if (c.result == 0) {
      EXPECT_EQ(plane.at(15, 14), 1280.4f);
      continue;
    }
    // Impulse 1280 through integer kernels: each pass divides by its tap sum and rounds.
    auto pass = [](float s, int n, int d) {
      std::vector<int> k(static_cast<size_t>(n));
      const int sum = computeGauss(k.data(), n, s);
      return std::vector<int>{k[size_t(n / 2)], k[size_t(n / 2 + d)], sum};
    };
    // Only the centre tap meets the impulse. The vertical pass goes first, and since each pass
    // rounds, swapping them could change the result.
    double v = 1280.0;
    if (c.sy > 0.4f) {
      const auto p = pass(c.sy, verticalGaussLength16s(c.sy), 1);
      v = std::nearbyint(v * p[0] / p[2]);
    }
    if (c.sx > 0.4f) {
      const auto p = pass(c.sx, horizontalGaussLength16s(c.sx), 1);
      v = std::nearbyint(v * p[0] / p[2]);
    }
    EXPECT_EQ(plane.at(15, 14), v) << c.sx << " " << c.sy;
    for (float f : plane.values()) ASSERT_EQ(f, std::nearbyint(f));
  }
  // 0.4 becomes 0 before the blur, so the flat field comes out 0.
  OwnedPlane<float> low(12, 12, [](int, int) { return 0.4f; });
  EXPECT_EQ(guassFilter(low.rec, 1.0f, 1.0f), 3);
  for (float f : low.values()) ASSERT_EQ(f, 0.0f);
}

}  // namespace
}  // namespace planefilter

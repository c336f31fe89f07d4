/*
 * Checks square, cross-shaped and separable median filters against slow models that pick the
 * middle sample of each window. The models take the input as a flat list and keep the input values
 * in a frame where the window would cross the border, and the filters have to do the same.
 * randomValue() derives a sample from its coordinates alone, so the planes and the lists for the
 * models are filled separately and still agree.
 */
#include "road/filters/median_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "foundation/errors.h"
#include "plane_records.h"

namespace planefilter {
namespace {

// The unsigned products wrap around, which is well defined, and % 251 keeps the result in 0 ..
// 250, so 8-bit and 16-bit planes can hold the same samples.
int randomValue(int x, int y) { return static_cast<int>((x * 2654435761u + y * 40503u) % 251u); }

// Brute-force median of the selector's neighbourhood at (x, y).
int bruteMedian(const std::vector<int>& v, int w, int x, int y, int selector) {
  std::vector<int> win;
  // The margin is the reach of the window on each side, so a square window has 2m + 1 samples a
  // side; selector 1 keeps just the centre row and column. Both shapes hold an odd number of
  // samples, so the middle one is unique.
  const int m = medianMargin(selector);
  for (int j = -m; j <= m; ++j)
    for (int i = -m; i <= m; ++i)
      if (selector != 1 || i == 0 || j == 0) win.push_back(v[static_cast<size_t>((y + j) * w + x + i)]);
  std::nth_element(win.begin(), win.begin() + win.size() / 2, win.end());
  return win[win.size() / 2];
}

std::vector<int> model(const std::vector<int>& in, int w, int h, int selector) {
  std::vector<int> out = in;
  const int m = medianMargin(selector);
  if (m == 0) return out;
  // Windows read the input and not the output, so medians already written do not feed later ones.
  for (int y = m; y < h - m; ++y)
    for (int x = m; x < w - m; ++x) out[static_cast<size_t>(y * w + x)] = bruteMedian(in, w, x, y, selector);
  return out;
}

template <class T>
std::vector<int> ints(const std::vector<T>& v) { return std::vector<int>(v.begin(), v.end()); }

TEST(MedianFilter, EverySelectorAndMemberMatchesTheModel) {
  const int w = 19, h = 15;
  std::vector<int> in;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) in.push_back(randomValue(x, y));
  for (int selector : {-1, 0, 1, 2, 3, 4, 5}) {
    const std::vector<int> want = model(in, w, h, selector);
    OwnedPlane<int16_t> own16(w, h, randomValue), with16(w, h, randomValue), scratch16(3, 40);
    OwnedPlane<uint8_t> own8(w, h, randomValue), with8(w, h, randomValue), scratch8(w, h);
    EXPECT_EQ(medianFilter16s(own16.rec, selector), 1);
    EXPECT_EQ(medianFilter16s(with16.rec, selector, scratch16.rec), 1);
    EXPECT_EQ(medianFilter8u(own8.rec, selector), 1);
    EXPECT_EQ(medianFilter8u(with8.rec, selector, scratch8.rec), 1);
    EXPECT_EQ(ints(own16.values()), want) << selector;
    EXPECT_EQ(ints(with16.values()), want) << selector;
    EXPECT_EQ(ints(own8.values()), want) << selector;
    EXPECT_EQ(ints(with8.values()), want) << selector;
    EXPECT_EQ(scratch16.rec.size.width, w);  // the caller's scratch took the plane's size
  }
}

TEST(MedianFilter, SpikeInsideIsRemovedSpikeOnTheEdgeStays) {
  OwnedPlane<int16_t> p(9, 9, [](int x, int y) {
    return (x == 4 && y == 4) || (x == 0 && y == 3) || (x == 5 && y == 8) ? 900 : 10;
  });
  medianFilter16s(p.rec, 1);
  EXPECT_EQ(p.at(4, 4), 10);
  EXPECT_EQ(p.at(0, 3), 900);
  EXPECT_EQ(p.at(5, 8), 900);
}

TEST(MedianFilter, FloatPlanesAreQuantisedEvenWithoutAMedian) {
  OwnedPlane<float> p(4, 1);
  // Halves go to the even neighbour, so 1.5 and 2.5 both become 2, and values outside the 16-bit
  // range stop at its ends.
  const float in[4] = {1.5f, 2.5f, 40000.0f, -40000.0f};
  for (int x = 0; x < 4; ++x) p.at(x, 0) = in[x];
  EXPECT_EQ(medianFilter16s(p.rec, 0), 1);
  EXPECT_EQ(p.values(), (std::vector<float>{2.0f, 2.0f, 32767.0f, -32768.0f}));
}

TEST(MedianFilter, ThreePlaneMembersFilterEachPlane) {
  const int w = 12, h = 11;
  auto pattern = [](int c, int x, int y) { return randomValue(x + 3 * c, y); };
  OwnedPlanes3<float> f(w, h);
  OwnedPlanes3<int16_t> s(w, h);
  // The pattern holds whole numbers, so the added 0.25 vanishes in the rounding and the result
  // must equal the model of the plain pattern. Plane 1, with selector 0, shows that rounding
  // alone.
  f.fill([&](int c, int x, int y) { return pattern(c, x, y) + 0.25f; });
  s.fill(pattern);
  const int selectors[3] = {1, 0, 4};
  EXPECT_EQ(medianFilter16s(f.rec, selectors), 1);
  EXPECT_EQ(medianFilter16s(s.rec, 3), 1);
  for (int c = 0; c < 3; ++c) {
    std::vector<int> in;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) in.push_back(pattern(c, x, y));
    EXPECT_EQ(ints(f.values(c)), model(in, w, h, selectors[c])) << c;
    EXPECT_EQ(ints(s.values(c)), model(in, w, h, 3)) << c;
  }
}

TEST(MedianFilter, TinyPlanesKeepTheirValues) {
  OwnedPlane<int16_t> p(5, 3, randomValue);
  const auto before = p.values();
  EXPECT_EQ(medianFilter16s(p.rec, 4), 1);
  EXPECT_EQ(p.values(), before);
}

TEST(MedianFilter, AllocationFailureThrowsBeforeWriting) {
  OwnedPlane<int16_t> p(9, 9, randomValue);
  const auto before = p.values();
  // Stays on until switched off, hence the reset right after the call; EXPECT_THROW catches the
  // exception, so that line is reached.
  prim::setAllocationFailure(true);
  EXPECT_THROW(medianFilter16s(p.rec, 2), MemoryException);
  prim::setAllocationFailure(false);
  EXPECT_EQ(p.values(), before);
}

// Model of a separable median: one-dimensional medians first along `firstVertical`.
std::vector<int> separableModel(const std::vector<int>& in, int w, int h, bool firstVertical,
                                int n1, int n2) {
  // The wider window sets the frame for both passes: lengths 3 and 5 give m = 2, so the
  // three-sample pass also skips two rows and columns although it would need only one.
  const int m = std::max(n1, n2) / 2;
  auto pass = [&](const std::vector<int>& src, bool vertical, int n) {
    std::vector<int> dst = src;
    for (int y = m; y < h - m; ++y)
      for (int x = m; x < w - m; ++x) {
        std::vector<int> win;
        for (int d = -(n / 2); d <= n / 2; ++d)
          win.push_back(src[static_cast<size_t>(vertical ? (y + d) * w + x : y * w + x + d)]);
        std::sort(win.begin(), win.end());
        dst[static_cast<size_t>(y * w + x)] = win[win.size() / 2];
      }
    return dst;
  };
  // The second pass reads the output of the first, and the order matters: swapping two medians can
  // change the result.
  return pass(pass(in, firstVertical, n1), !firstVertical, n2);
}

TEST(SeparableMedian, TableOfMembers) {
  const int w = 13, h = 12;
  std::vector<int> in;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) in.push_back(randomValue(x, y));
  struct Case8 { const char* name; int (*fn)(PlaneImage<uint8_t>&, PlaneImage<uint8_t>&); bool vertFirst; int n1, n2; };
  struct Case16 { const char* name; int (*fn)(PlaneImage<int16_t>&, PlaneImage<int16_t>&); bool vertFirst; int n1, n2; };
  for (const Case8& c : {Case8{"V5H5_8u", medianSepV5H5_8u, true, 5, 5}, Case8{"V3H5_8u", medianSepV3H5_8u, true, 3, 5},
                         Case8{"V3H3_8u", medianSepV3H3_8u, true, 3, 3}}) {
    OwnedPlane<uint8_t> a(w, h, randomValue), b(w, h);
    EXPECT_EQ(c.fn(a.rec, b.rec), 1);
    EXPECT_EQ(ints(a.values()), separableModel(in, w, h, c.vertFirst, c.n1, c.n2)) << c.name;
  }
  for (const Case16& c : {Case16{"V5H5_16s", medianSepV5H5_16s, true, 5, 5}, Case16{"V3H5_16s", medianSepV3H5_16s, true, 3, 5},
                          Case16{"H5V5_16s", medianSepH5V5_16s, false, 5, 5}}) {
    OwnedPlane<int16_t> a(w, h, randomValue), b(2, 2);  // too small: replaced
    EXPECT_EQ(c.fn(a.rec, b.rec), 1);
    EXPECT_EQ(ints(a.values()), separableModel(in, w, h, c.vertFirst, c.n1, c.n2)) << c.name;
  }
}

TEST(SeparableMedian, IsolatedPeakVanishesWithoutShifting) {
  OwnedPlane<uint8_t> a(9, 9, [](int x, int y) { return x == 4 && y == 5 ? 255 : 0; }), b(9, 9);
  medianSepV3H3_8u(a.rec, b.rec);
  for (uint8_t v : a.values()) ASSERT_EQ(v, 0);
  // A 3 x 3 block survives in place.
  OwnedPlane<uint8_t> c(9, 9, [](int x, int y) { return x >= 3 && x <= 5 && y >= 2 && y <= 4 ? 200 : 0; });
  // At the block's corner (3, 2) the window holds 0, 200, 200 in both passes, so 200 stays. Just
  // outside, at (2, 2), the horizontal window holds 0, 0, 200 and gives 0.
  const auto block = c.values();
  medianSepV3H3_8u(c.rec, b.rec);
  EXPECT_EQ(c.values(), block);
}

}  // namespace
}  // namespace planefilter

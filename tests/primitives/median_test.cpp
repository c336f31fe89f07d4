/*
 * Checks median filters with rectangular, cross, vertical and horizontal neighbourhoods against a
 * plain sort of the same samples. The filters read around the region they are given, so each test
 * starts the region far enough inside the plane for its mask to fit. The rest covers anchors,
 * error statuses and unsigned ordering.
 */
#include "prim/median.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "strided_plane.h"

namespace {

template <class T>
using Plane = StridedPlane<T>;

// The fixed seed makes a failure repeatable. The range spans zero, so signed types are tested with
// negative values too.
template <class T>
Plane<T> randomPlane(int w, int h, unsigned seed) {
  Plane<T> p(w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-300, 300);
  for (auto& v : p.px) v = static_cast<T>(d(rng));
  return p;
}

// Takes the samples by value, since sorting reorders them. The windows used here have odd counts,
// so index size / 2 is the true middle: 4 of 0 to 8 for a 3 x 3 mask.
template <class T>
T bruteMedian(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

TEST(Median, SquareMasksMatchSortingOverRandomPlanes) {
  for (int k : {1, 3, 5, 7, 11}) {
    auto src = randomPlane<int16_t>(90, 20, 7u + k);  // wider than one strip of lanes
    const int r = k / 2;
    Plane<int16_t> dst(90, 20);
    // Shrunk by the mask radius on each side so that no window leaves the plane: for k = 11, r is
    // 5 and the region 80 x 10.
    const prim::Size roi{90 - 2 * r, 20 - 2 * r};
    ASSERT_EQ(prim::filterMedian(src.ptr(r, r), src.step(), dst.ptr(r, r), dst.step(), roi,
                                 prim::Size{k, k}, r, r),
              prim::kOk);
    for (int y = r; y < 20 - r; ++y)
      for (int x = r; x < 90 - r; ++x) {
        std::vector<int16_t> win;
        for (int j = -r; j <= r; ++j)
          for (int i = -r; i <= r; ++i) win.push_back(src.at(x + i, y + j));
        ASSERT_EQ(dst.at(x, y), bruteMedian(win)) << "k " << k << " at " << x << "," << y;
      }
  }
}

TEST(Median, AnchorSelectsTheWindowPosition) {
  // Mask 3 x 1 anchored at its left end: window is x .. x + 2.
  Plane<uint8_t> src(6, 1), dst(6, 1);
  const uint8_t row[6] = {9, 1, 5, 7, 3, 8};
  std::copy(row, row + 6, src.ptr(0, 0));
  // Four outputs use all six samples, as the window of the last one, x = 3, ends at x = 5.
  ASSERT_EQ(prim::filterMedian(src.ptr(0, 0), src.step(), dst.ptr(0, 0), dst.step(),
                               prim::Size{4, 1}, prim::Size{3, 1}, 0, 0),
            prim::kOk);
  // The windows are {9, 1, 5}, {1, 5, 7}, {5, 7, 3} and {7, 3, 8}.
  const uint8_t want[4] = {5, 5, 5, 7};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.at(x, 0), want[x]) << x;
}

TEST(Median, CrossAndLineNeighbourhoods) {
  // A 7 x 7 plane with a distinct value at each place; check one output against the
  // samples each neighbourhood names.
  Plane<float> src(7, 7), dst(7, 7);
  std::mt19937 rng(3);
  for (auto& v : src.px) v = static_cast<float>(rng() % 1000);
  // The filters share one signature, so a function pointer lets a single loop run them all. The
  // offsets are (dx, dy) from the output pixel and spell out the samples that the filter must use
  // for that mask.
  struct Case {
    const char* name;
    prim::Status (*run)(const float*, int, float*, int, prim::Size, int);
    int mask;
    std::vector<std::pair<int, int>> offsets;
  };
  const std::vector<Case> cases = {
      {"cross3", prim::filterMedianCross<float>, 3, {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}}},
      {"cross5", prim::filterMedianCross<float>, 5,
       {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-2, 0}, {2, 0}, {0, -2}, {0, 2}}},
      {"vert3", prim::filterMedianVert<float>, 3, {{0, -1}, {0, 0}, {0, 1}}},
      {"vert5", prim::filterMedianVert<float>, 5, {{0, -2}, {0, -1}, {0, 0}, {0, 1}, {0, 2}}},
      {"horiz3", prim::filterMedianHoriz<float>, 3, {{-1, 0}, {0, 0}, {1, 0}}},
      {"horiz5", prim::filterMedianHoriz<float>, 5, {{-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}}},
  };
  for (const auto& c : cases) {
    // Starting at (2, 2) with a 3 x 3 region leaves the border of two samples that a mask of 5
    // needs.
    ASSERT_EQ(c.run(src.ptr(2, 2), src.step(), dst.ptr(2, 2), dst.step(), prim::Size{3, 3}, c.mask),
              prim::kOk)
        << c.name;
    for (int y = 2; y < 5; ++y)
      for (int x = 2; x < 5; ++x) {
        std::vector<float> win;
        for (auto [dx, dy] : c.offsets) win.push_back(src.at(x + dx, y + dy));
        EXPECT_EQ(dst.at(x, y), bruteMedian(win)) << c.name << " at " << x << "," << y;
      }
    // A mask of 4 has no centre sample, and each of the filters must refuse it.
    EXPECT_EQ(c.run(src.ptr(2, 2), src.step(), dst.ptr(2, 2), dst.step(), prim::Size{3, 3}, 4),
              prim::kSizeErr)
        << c.name;
  }
}

TEST(Median, BadArgumentsGiveTheirStatuses) {
  Plane<uint16_t> p(4, 4), q(4, 4);
  EXPECT_EQ(prim::filterMedian(p.ptr(1, 1), p.step(), q.ptr(1, 1), q.step(), prim::Size{0, 2},
                               prim::Size{3, 3}, 1, 1),
            prim::kSizeErr);
  EXPECT_EQ(prim::filterMedian(p.ptr(1, 1), p.step(), q.ptr(1, 1), q.step(), prim::Size{2, 2},
                               prim::Size{3, 0}, 1, 1),
            prim::kSizeErr);
  // The type is spelled out because it can't be deduced from nullptr.
  EXPECT_EQ(prim::filterMedianCross<uint16_t>(nullptr, p.step(), q.ptr(1, 1), q.step(),
                                              prim::Size{2, 2}, 3),
            prim::kNullPtrErr);
}

// Sorted, the values are 0, 1, 2, 3, 65534 and four times 65535, so the fifth of nine is 65534.
// Compared as signed 16-bit numbers, 65535 would be -1 and the median would come out as 65535.
TEST(Median, UnsignedExtremesSortByValue) {
  Plane<uint16_t> src(3, 3), dst(3, 3);
  const uint16_t v[9] = {65535, 0, 65535, 1, 65535, 2, 3, 65535, 65534};
  std::copy(v, v + 9, src.px.begin());
  // Written by coordinates, so the window is right however px lays out its rows.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) src.at(x, y) = v[y * 3 + x];
  ASSERT_EQ(prim::filterMedian(src.ptr(1, 1), src.step(), dst.ptr(1, 1), dst.step(),
                               prim::Size{1, 1}, prim::Size{3, 3}, 1, 1),
            prim::kOk);
  EXPECT_EQ(dst.at(1, 1), 65534);
}

}  // namespace

/*
 * Checks maximum and minimum filters over rectangles, and the 3 x 3 dilation and erosion that work
 * in place. The rectangular filters are compared with a direct scan of each window, the in-place
 * ones with results worked out by hand. All of them read samples outside the region they write, so
 * the regions sit inside a larger plane.
 */
#include "prim/morphology.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "strided_plane.h"

namespace {

template <class T>
using Plane = StridedPlane<T>;

TEST(Morphology, RectangularMaxAndMinWithAnchorMatchBruteForce) {
  Plane<uint8_t> src(40, 12);
  std::mt19937 rng(11);
  for (auto& v : src.px) v = static_cast<uint8_t>(rng());
  struct Case { int mw, mh, ax, ay; };
  // A centred square, a centred row, a column anchored at its bottom and an even-sized mask
  // anchored at its top left corner. From the region at (4, 4) the windows reach at most columns 2
  // to 36 and rows 1 to 8, inside the 40 x 12 plane.
  for (const Case c : {Case{3, 3, 1, 1}, Case{5, 1, 2, 0}, Case{1, 4, 0, 3}, Case{4, 2, 0, 0}}) {
    Plane<uint8_t> mx(40, 12), mn(40, 12);
    const int x0 = 4, y0 = 4;
    const prim::Size roi{30, 4};
    ASSERT_EQ(prim::filterMax(src.ptr(x0, y0), src.step(), mx.ptr(x0, y0), mx.step(), roi,
                              prim::Size{c.mw, c.mh}, c.ax, c.ay),
              prim::kOk);
    ASSERT_EQ(prim::filterMin(src.ptr(x0, y0), src.step(), mn.ptr(x0, y0), mn.step(), roi,
                              prim::Size{c.mw, c.mh}, c.ax, c.ay),
              prim::kOk);
    for (int y = y0; y < y0 + roi.height; ++y)
      for (int x = x0; x < x0 + roi.width; ++x) {
        // Each starts at the far end of the type's range, so the first sample replaces it or
        // equals it.
        uint8_t hi = 0, lo = 255;
        for (int j = 0; j < c.mh; ++j)
          for (int i = 0; i < c.mw; ++i) {
            // The anchor is the output's place within the mask: with height 4 and ay = 3 the
            // window covers rows y - 3 to y.
            const uint8_t v = src.at(x - c.ax + i, y - c.ay + j);
            hi = std::max(hi, v);
            lo = std::min(lo, v);
          }
        ASSERT_EQ(mx.at(x, y), hi) << c.mw << "x" << c.mh << " at " << x << "," << y;
        ASSERT_EQ(mn.at(x, y), lo) << c.mw << "x" << c.mh << " at " << x << "," << y;
      }
  }
}

TEST(Morphology, InPlace3x3UsesValuesFromBeforeTheCall) {
  // A single peak must grow to exactly a 3 x 3 block, not smear along the scan order.
  Plane<float> p(7, 7);
  p.at(3, 3) = 5.0f;
  p.at(0, 0) = -1.0f;  // outside the region's reach except through the frame
  // If new values were read back, the 5 at (2, 2) would spread to pixels further along the scan,
  // such as (4, 2)'s neighbour (5, 2).
  ASSERT_EQ(prim::dilate3x3InPlace(p.ptr(1, 1), p.step(), prim::Size{5, 5}), prim::kOk);
  for (int y = 1; y < 6; ++y)
    for (int x = 1; x < 6; ++x) {
      const bool near = std::abs(x - 3) <= 1 && std::abs(y - 3) <= 1;
      EXPECT_EQ(p.at(x, y), near ? 5.0f : 0.0f) << x << "," << y;
    }
  EXPECT_EQ(p.at(0, 0), -1.0f);  // the frame is read, never written

  Plane<int16_t> q(5, 5);
  for (auto& v : q.px) v = 10;
  q.at(2, 2) = -7;
  // The window of (1, 3) spans columns 0 to 2 and rows 2 to 4, so it holds both -7 and -9 and
  // takes the lower. The other eight pixels touch the centre but not this corner, so they become
  // -7.
  q.at(0, 4) = -9;  // corner of the frame reaches pixel (1, 3)
  ASSERT_EQ(prim::erode3x3InPlace(q.ptr(1, 1), q.step(), prim::Size{3, 3}), prim::kOk);
  for (int y = 1; y < 4; ++y)
    for (int x = 1; x < 4; ++x) EXPECT_EQ(q.at(x, y), (x == 1 && y == 3) ? -9 : -7) << x << "," << y;
}

TEST(Morphology, BadArgumentsGiveTheirStatuses) {
  Plane<uint8_t> p(4, 4), q(4, 4);
  EXPECT_EQ(prim::filterMax(p.ptr(1, 1), p.step(), q.ptr(1, 1), q.step(), prim::Size{2, 2},
                            prim::Size{0, 3}, 0, 0),
            prim::kSizeErr);
  EXPECT_EQ(prim::filterMin(p.ptr(1, 1), p.step(), q.ptr(1, 1), q.step(), prim::Size{2, -1},
                            prim::Size{3, 3}, 1, 1),
            prim::kSizeErr);
  // A null image is reported as such even though the size is valid.
  EXPECT_EQ(prim::dilate3x3InPlace<uint8_t>(nullptr, p.step(), prim::Size{2, 2}), prim::kNullPtrErr);
}

}  // namespace

/*
 * Exercises the maximum, minimum, closing and toggle-contrast filters on 8-bit planes. Results are
 * checked against a direct window search or against small hand-made scenes. The plain filters copy
 * the frame where the window does not fit, closing and toggle contrast write back into their
 * input, and -6 reports sizes or regions that do not fit.
 */
#include "families/filters/morph_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "plane_records.h"

namespace planefilter {
namespace {

// Unsigned arithmetic wraps, and only the low byte counts, so the value is (177x + 97y) mod 256:
// (1, 1) gives 274 - 256 = 18.
int pattern(int x, int y) { return static_cast<int>((x * 2654435761u + y * 97u) % 256u); }

TEST(MorphFilter, MaxAndMinKeepTheFrameAndFilterTheInterior) {
  const int w = 14, h = 11, rx = 2, ry = 1;
  OwnedPlane<uint8_t> a(w, h, pattern), mx(w, h), mn(3, 3);
  EXPECT_EQ(maxFilter8u(a.rec, mx.rec, rx, ry), 0);
  EXPECT_EQ(minFilter8u(a.rec, mn.rec, rx, ry), 0);  // too small: replaced
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool frame = x < rx || x >= w - rx || y < ry || y >= h - ry;
      int hi = a.at(x, y), lo = a.at(x, y);
      if (!frame)
        for (int j = -ry; j <= ry; ++j)
          for (int i = -rx; i <= rx; ++i) {
            hi = std::max<int>(hi, a.at(x + i, y + j));
            lo = std::min<int>(lo, a.at(x + i, y + j));
          }
      ASSERT_EQ(mx.at(x, y), hi) << x << "," << y;
      ASSERT_EQ(mn.at(x, y), lo) << x << "," << y;
    }
  OwnedPlane<uint8_t> tiny(4, 9, pattern), out(4, 9);
  // A radius of 2 needs five columns and the plane has four, so no interior is left.
  EXPECT_EQ(maxFilter8u(tiny.rec, out.rec, 2, 1), -6);
}

TEST(MorphFilter, ClosingFillsAHoleInPlace) {
  OwnedPlane<uint8_t> a(9, 9, [](int x, int y) { return x == 4 && y == 4 ? 0 : 180; }), b(9, 9);
  // The result is read from a; b is the second plane the call needs.
  EXPECT_EQ(closeFilter8u(a.rec, b.rec, 1, 1, 1, 1), 0);
  for (uint8_t v : a.values()) ASSERT_EQ(v, 180);
  // A target region reaching outside a is refused.
  OwnedPlane<uint8_t> c(9, 9, pattern);
  const auto before = c.values();
  EXPECT_EQ(closeFilter8u(c.rec, b.rec, 1, 1, 3, 0), -6);
  // The refusal must come before anything is written to c.
  EXPECT_EQ(c.values(), before);
}

TEST(MorphFilter, ToggleContrastMovesToTheExtremeBeyondTheMidRange) {
  // Window values 10 .. 20 (mid-range 15): 16 goes up to 20, 15 down to 10.
  auto scene = [](int centre) {
    // One corner holds the minimum 10 and the other neighbours 20, so the centre value alone
    // decides the direction.
    return [centre](int x, int y) { return x == 1 && y == 1 ? centre : (x == 0 && y == 0 ? 10 : 20); };
  };
  for (auto [centre, want] : {std::pair{16, 20}, std::pair{15, 10}}) {
    OwnedPlane<uint8_t> a(3, 3, scene(centre)), lo(1, 1), hi(1, 1), mask(1, 1);
    EXPECT_EQ(toggleContrast8u(a.rec, 1, 1, lo.rec, hi.rec, mask.rec), 1);
    EXPECT_EQ(a.at(1, 1), want) << centre;
    EXPECT_EQ(a.at(0, 0), 10);  // frame untouched
    EXPECT_EQ(lo.at(0, 0), 10);
    EXPECT_EQ(hi.at(0, 0), 20);
    // The mask marks pixels that went to the minimum with 255 and those that went to the maximum
    // with 0.
    EXPECT_EQ(mask.at(0, 0), want == 10 ? 255 : 0);
  }
  // Mid-range halves round to even: min 10, max 21 -> 15.5 -> 16, so 16 goes down.
  OwnedPlane<uint8_t> a(3, 3, [](int x, int y) { return x == 1 && y == 1 ? 16 : (x == 0 && y == 0 ? 10 : 21); });
  OwnedPlane<uint8_t> lo(0, 0), hi(0, 0), mask(0, 0);  // empty: allocated to the interior
  toggleContrast8u(a.rec, 1, 1, lo.rec, hi.rec, mask.rec);
  // Had 15.5 been rounded down to 15, the 16 would lie above it and go up to 21.
  EXPECT_EQ(a.at(1, 1), 10);
}

}  // namespace
}  // namespace planefilter

/*
 * Exercises the drawing of horizontal lines, discs and thick lines into an 8-bit mask with a row
 * step larger than its width. Shapes are drawn into a fresh or reused mask, and the set pixels are
 * compared as a set of (x, y) pairs. Clipping at the borders, the return values for empty shapes
 * and very large coordinates are the main concerns.
 */
#include "families/filters/mask_drawing.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

// An 8 x 6 mask with a row step of 11 bytes; pixels outside width stay untouched.
struct Mask {
  static constexpr int kW = 8, kH = 6, kStep = 11;
  std::vector<uint8_t> px = std::vector<uint8_t>(kStep * kH, 0);
  uint8_t* data() { return px.data(); }
  // Scans the full step and not just the width, so a stray write into columns 8 to 10 turns up as
  // an unexpected pixel.
  std::set<std::pair<int, int>> set() const {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kStep; ++x)
        if (px[static_cast<size_t>(y * kStep + x)]) s.insert({x, y});
    return s;
  }
};

using Pixels = std::set<std::pair<int, int>>;

TEST(MaskDrawing, HorizontalLineIsClippedAndReportsEmptySpans) {
  Mask m;
  // The ends come in reverse order: 9 and 5 are swapped to 5..9, then cut to 5..7.
  EXPECT_EQ(drawHLine8u(m.data(), Mask::kStep, Mask::kW, Mask::kH, 9, 5, 2, 7), 1);
  EXPECT_EQ(m.set(), (Pixels{{5, 2}, {6, 2}, {7, 2}}));
  EXPECT_EQ(m.px[2 * Mask::kStep + 5], 7);
  EXPECT_EQ(drawHLine8u(m.data(), Mask::kStep, Mask::kW, Mask::kH, 0, 3, 6, 1), 0);   // y outside
  EXPECT_EQ(drawHLine8u(m.data(), Mask::kStep, Mask::kW, Mask::kH, -5, -1, 0, 1), 0); // left of it
  EXPECT_EQ(drawHLine8u(m.data(), Mask::kStep, Mask::kW, Mask::kH, 8, 12, 0, 1), 0);  // right of it
  // The three empty spans above added no pixel.
  EXPECT_EQ(m.set().size(), 3u);
}

TEST(MaskDrawing, Discs) {
  struct Case { int cx, cy, r, result; Pixels want; };
  // Half widths fit rounding to the nearest integer: for r = 2, one row off centre, sqrt(4 - 1) =
  // 1.73 gives 2, and two rows off gives 0.
  const std::vector<Case> cases = {
      {3, 2, 1, 1, {{3, 1}, {2, 2}, {3, 2}, {4, 2}, {3, 3}}},  // plus shape
      {3, 2, 0, 1, {{3, 2}}},
      {-1, 2, 0, 0, {}},                                       // single pixel outside
      {3, 2, -1, 0, {}},
      {0, 0, 1, 1, {{0, 0}, {1, 0}, {0, 1}}},                  // clipped at the corner
      {7, 5, 2, 1, {{5, 5}, {6, 5}, {7, 5}, {5, 4}, {6, 4}, {7, 4}, {7, 3}}},  // half 2, 2, 0
  };
  for (const auto& c : cases) {
    Mask m;
    EXPECT_EQ(drawDisc8u(m.data(), Mask::kStep, Mask::kW, Mask::kH, c.cx, c.cy, c.r, 255), c.result)
        << c.cx << "," << c.cy << " r " << c.r;
    EXPECT_EQ(m.set(), c.want) << c.cx << "," << c.cy << " r " << c.r;
  }
}

TEST(MaskDrawing, Lines) {
  struct Case { int x0, y0, x1, y1, r; Pixels want; };
  // Halves go to the smaller coordinate in both directions: from (0, 0) to (4, 2) the exact rows
  // are 0, 0.5, 1, 1.5, 2 and the drawn ones 0, 0, 1, 1, 2.
  const std::vector<Case> cases = {
      {0, 0, 4, 2, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {4, 2, 0, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},  // reversed: the same pixels
      {1, 0, 2, 3, 0, {{1, 0}, {1, 1}, {2, 2}, {2, 3}}},          // steps along y
      {2, 2, 2, 2, 1, {{2, 1}, {1, 2}, {2, 2}, {3, 2}, {2, 3}}},  // one disc
      {0, 0, 4, 2, -1, {}},
      {-3, 1, 9, 1, 0, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}},
  };
  for (const auto& c : cases) {
    Mask m;
    // The result is 1 even for radius -1, where nothing is drawn; drawDisc8u returns 0 for that
    // radius.
    EXPECT_EQ(drawLine8u(m.data(), Mask::kStep, Mask::kW, Mask::kH, c.x0, c.y0, c.x1, c.y1, c.r, 9), 1);
    EXPECT_EQ(m.set(), c.want) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
  }
}

TEST(MaskDrawing, FarCoordinatesStayInsideTheMask) {
  Mask m;
  // The ends lie 4000000000 apart, more than a 32-bit int can hold. Radius 1 covers rows 2 to 4,
  // hence 3 x 8 pixels.
  EXPECT_EQ(drawLine8u(m.data(), Mask::kStep, Mask::kW, Mask::kH, -2000000000, 3, 2000000000, 3, 1, 1), 1);
  EXPECT_EQ(m.set().size(), static_cast<size_t>(3 * Mask::kW));
  // The squared radius, 4e18, needs 64 bits; the disc covers the whole mask.
  EXPECT_EQ(drawDisc8u(m.data(), Mask::kStep, Mask::kW, Mask::kH, 4, 3, 2000000000, 2), 1);
  EXPECT_EQ(m.set().size(), static_cast<size_t>(Mask::kW * Mask::kH));
}

}  // namespace

// Plane pyramid: layer sizes, band-pass layers that fold back into the plane, refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "foundation/img.h"
#include "families/denoise/plane_pyramid.h"

using namespace vl;

namespace {

// The same size and seed give the same plane, so a second call supplies the untouched original.
// Peaks near 8000 plus noise of 800 leave ample room in a short.
std::unique_ptr<GIMG<short>> texturedPlane(int w, int h, unsigned seed) {
  auto p = std::make_unique<GIMG<short>>(w, h);
  std::mt19937 rng(seed);
  std::normal_distribution<float> n(0.0f, 800.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p->row(y)[x] = static_cast<short>(std::lround(8000 * std::sin(x * 0.05) * std::cos(y * 0.03) + n(rng)));
  return p;
}

int maxDiff(const GIMG<short>& a, const GIMG<short>& b) {
  int worst = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) worst = std::max(worst, std::abs(a.row(y)[x] - b.row(y)[x]));
  return worst;
}

}  // namespace

TEST(PlanePyramid, LayersHalveAndCollapseBackToThePlane) {
  auto plane = texturedPlane(1000, 600, 1);
  auto original = texturedPlane(1000, 600, 1);
  // The pyramid works in the plane's own storage as layer 0, so the plane must outlive it.
  PlanePyramid p(plane.get(), 3);
  ASSERT_EQ(p.levels, 3);
  const int sizes[4][2] = {{1000, 600}, {500, 300}, {250, 150}, {125, 75}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p.layer[i]->roiWidth, sizes[i][0]);
    EXPECT_EQ(p.layer[i]->roiHeight, sizes[i][1]);
  }
  EXPECT_GT(maxDiff(*plane, *original), 1000);  // the plane now holds its finest band
  // Wrong destination sizes and k < 1 are refused.
  GIMG<short> wrong(499, 300), right(500, 300);
  EXPECT_EQ(p.expandInto(&wrong, 3), 0);
  EXPECT_EQ(p.expandInto(&right, 0), 0);
  GIMG<short> mid(250, 150);
  // A k above the top layer is accepted, and the result is 2, the index of the layer with this
  // size.
  EXPECT_EQ(p.expandInto(&mid, 999), 2);
  // Each call folds the top layer into the one below and returns the new top index. At 0 further
  // calls change nothing.
  EXPECT_EQ(p.collapseTop(), 2);
  EXPECT_EQ(p.collapseTop(), 1);
  EXPECT_EQ(p.collapseTop(), 0);
  EXPECT_EQ(p.collapseTop(), 0);
  EXPECT_EQ(p.layer[1], nullptr);
  // Folding rounds to whole shorts, hence a few steps of tolerance.
  EXPECT_LE(maxDiff(*plane, *original), 3);
}

TEST(PlanePyramid, FoldDownMovesALayerIntoTheOneBelow) {
  auto plane = texturedPlane(300, 280, 2);
  auto original = texturedPlane(300, 280, 2);
  PlanePyramid p(plane.get(), 3);
  // Layer 0 has nothing below it, and the top layer 3 is refused too.
  for (int k : {0, 3, 4}) EXPECT_EQ(p.foldDown(k), 0) << k;
  // The folded layer is zeroed but stays in place, so the later collapses still pass through it.
  EXPECT_EQ(p.foldDown(1), 3);
  for (int y = 0; y < p.layer[1]->height; ++y)
    for (int x = 0; x < p.layer[1]->width; ++x) ASSERT_EQ(p.layer[1]->row(y)[x], 0);
  // Layer 0 now holds the plane less its coarse part; the rest folds back as before.
  EXPECT_EQ(p.collapseTop(), 2);
  EXPECT_EQ(p.collapseTop(), 1);
  EXPECT_EQ(p.collapseTop(), 0);
  EXPECT_LE(maxDiff(*plane, *original), 4);

  auto other = texturedPlane(300, 280, 3);
  // Eight halvings are too many for 300 x 280, and a refused pyramid must still take further
  // calls.
  PlanePyramid refused(other.get(), 8);
  EXPECT_EQ(refused.levels, -1);
  EXPECT_EQ(refused.collapseTop(), 0);
  EXPECT_EQ(refused.layer[1], nullptr);
}

/*
 * Builds pyramids from a synthetic plane and checks them against the source: level sizes and edge
 * extension, the rebuild from Laplacian bands, and the split of a level into detail and low pass.
 * Pyramid objects are rebuilt within a test, so state left by an earlier build is part of what is
 * checked.
 */
#include "families/denoise/image_pyramid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "noisy_photo.h"

using namespace noisyphoto;

namespace {

Plane pattern(int w, int h) {
  Plane p = newPlane(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p->row(y)[x] = 0.5f + 0.3f * std::sin(0.37f * x + 0.11f * y) + 0.001f * ((x * 13 + y * 7) % 17);
  return p;
}

TEST(ImagePyramid, LevelSizesAndExtension) {
  Plane src = pattern(101, 77);
  CImagePyramid pyr;
  ASSERT_EQ(pyr.build(src.get(), 3, false), 0);
  // With 3 reductions the sides are rounded up to multiples of 2^3 = 8, so that the halvings come
  // out even: 101 becomes 13 x 8 = 104 and 77 becomes 10 x 8 = 80.
  const int sizes[4][2] = {{104, 80}, {52, 40}, {26, 20}, {13, 10}};
  for (int k = 0; k < 4; ++k) {
    ASSERT_NE(pyr.level[k], nullptr);
    EXPECT_EQ(pyr.level[k]->width, sizes[k][0]);
    EXPECT_EQ(pyr.level[k]->height, sizes[k][1]);
  }
  EXPECT_EQ(pyr.level[4], nullptr);
  for (int y = 0; y < 77; ++y)
    for (int x = 101; x < 104; ++x) EXPECT_EQ(pyr.level[0]->row(y)[x], src->row(y)[100]);
  for (int y = 77; y < 80; ++y)
    for (int x = 0; x < 101; ++x) EXPECT_EQ(pyr.level[0]->row(y)[x], src->row(76)[x]);
  // A flat plane stays flat at every level.
  Plane flat = newPlane(64, 48, 0.25f);
  ASSERT_EQ(pyr.build(flat.get(), 3, false), 0);
  for (int k = 0; k <= 3; ++k) EXPECT_NEAR(pyr.level[k]->row(pyr.level[k]->height - 1)[0], 0.25f, 1e-6f) << k;
  // The refused builds ask for a Laplacian, so nLevels still at 3 and laplacian still false show
  // that a bad level count changes no state.
  for (int n : {0, 8, -1}) EXPECT_EQ(pyr.build(src.get(), n, true), 4);
  EXPECT_EQ(pyr.nLevels, 3);
  EXPECT_FALSE(pyr.laplacian);
}

TEST(ImagePyramid, LaplacianRebuildsTheSourceAndOnlyOnce) {
  Plane src = pattern(90, 70);
  CImagePyramid pyr;
  Plane out = newPlane(90, 70);
  EXPECT_EQ(pyr.reconstruct(out.get()), 4);  // nothing built
  ASSERT_EQ(pyr.build(src.get(), 4, true), 0);
  // Band levels are small where the source is smooth; the residual carries the mean.
  for (int pass = 0; pass < 2; ++pass) {
    // The second pass would differ if reconstruct summed the bands into the stored levels.
    ASSERT_EQ(pyr.reconstruct(out.get()), 0);
    float worst = 0;
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 90; ++x) worst = std::max(worst, std::fabs(out->row(y)[x] - src->row(y)[x]));
    EXPECT_LT(worst, 1e-5f) << "pass " << pass;
  }
  // A new flag rebuilds: a Gaussian pyramid's level 0 is the extended source.
  ASSERT_EQ(pyr.build(src.get(), 4, false), 0);
  EXPECT_EQ(pyr.level[0]->row(10)[10], src->row(10)[10]);
  ASSERT_EQ(pyr.build(src.get(), 4, true), 0);
  EXPECT_LT(std::fabs(pyr.level[0]->row(10)[10]), 0.3f);  // a band, not the source
}

TEST(ImagePyramid, ExtractDetail) {
  Plane src = pattern(64, 64);
  CImagePyramid pyr;
  ASSERT_EQ(pyr.build(src.get(), 2, false), 0);
  Plane detail = newPlane(64, 64), wrong = newPlane(32, 64);
  // With 2 reductions, level 2 is the coarsest and has no smaller level to expand and subtract.
  EXPECT_EQ(pyr.extractDetail(2, detail.get()), 4);
  EXPECT_EQ(pyr.extractDetail(-1, detail.get()), 4);
  EXPECT_EQ(pyr.extractDetail(0, wrong.get()), 2);
  // Level 0 is left holding the expanded low pass, which is why the sum below is compared with
  // src.
  ASSERT_EQ(pyr.extractDetail(0, detail.get()), 0);
  // detail + expanded low pass = level 0 = the source
  for (int y = 0; y < 64; y += 5)
    for (int x = 0; x < 64; x += 3)
      EXPECT_NEAR(detail->row(y)[x] + pyr.level[0]->row(y)[x], src->row(y)[x], 1e-6f);
  CImagePyramid lap;
  lap.build(src.get(), 2, true);
  EXPECT_EQ(lap.extractDetail(0, detail.get()), 4);
}

}  // namespace

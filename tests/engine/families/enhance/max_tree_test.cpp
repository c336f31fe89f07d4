/*
 * Checks a grey-level area opening and the max tree behind it. Small helpers load a flat pixel
 * list into an image, run the operator and read the result back, so a test can compare plain
 * vectors. Random images and a photo crop are held against a slow opening that flood-fills each
 * threshold in turn. Hand-made pictures pin down the node layout, the agreement of the two filter
 * rules, odd area values, the region of interest and the state of the image after a failed
 * allocation.
 */
#include "families/enhance/max_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "allocation_countdown.h"
#include "foundation/errors.h"
#include "families/enhance/area_opening.h"
#include "noisy_photo.h"

namespace {

using Pixels = std::vector<uint8_t>;

// Owns an image together with its size and moves pixels in and out row by row through row(y), so
// nothing here depends on rows being adjacent in memory. The vector given to set must hold at
// least w * h values.
struct Image {
  int w, h;
  GIMG<unsigned char> img;
  Image(int width, int height, const Pixels& v) : w(width), h(height), img(width, height) { set(v); }
  void set(const Pixels& v) {
    for (int y = 0; y < h; ++y) std::copy_n(v.begin() + y * w, w, img.row(y));
  }
  Pixels get() const {
    Pixels v;
    for (int y = 0; y < h; ++y) v.insert(v.end(), img.row(y), img.row(y) + w);
    return v;
  }
};

// Runs the operator in place on a fresh image, so the caller's vector stays usable as the input of
// the reference.
Pixels opened(int w, int h, const Pixels& v, double area) {
  Image im(w, h, v);
  AreaOpening op;
  op.area = area;
  EXPECT_EQ(op.apply(&im.img), 0);
  return im.get();
}

// Area opening from its definition: a pixel keeps the highest threshold t at which its
// 4-connected component of {f >= t} still has at least lambda pixels; the whole image
// (the component at the minimum) always survives.
Pixels referenceOpening(int w, int h, const Pixels& f, int lambda) {
  const int lo = *std::min_element(f.begin(), f.end());
  Pixels out(f.size(), static_cast<uint8_t>(lo));
  // Thresholds rise, and a component at t lies inside one at t - 1, so the last write to a pixel
  // is its highest surviving threshold. For {1, 50, 90, 50, 1} and lambda 3, the middle three
  // pixels are written up to t = 50; from 51 on the component has one pixel and the 50 stays.
  for (int t = lo + 1; t < 256; ++t) {
    std::vector<int> label(f.size(), -1);
    for (int s = 0; s < w * h; ++s) {
      if (f[s] < t || label[s] >= 0) continue;
      std::vector<int> comp{s}, stack{s};
      label[s] = s;
      while (!stack.empty()) {
        const int p = stack.back();
        stack.pop_back();
        const int x = p % w, y = p / w;
        const int nb[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
        for (const auto& q : nb) {
          if (q[0] < 0 || q[0] >= w || q[1] < 0 || q[1] >= h) continue;
          const int qi = q[1] * w + q[0];
          if (f[qi] >= t && label[qi] < 0) {
            // Labelled when pushed, not when popped: otherwise a pixel reached from two neighbours
            // would enter comp twice and inflate the size compared with lambda.
            label[qi] = s;
            comp.push_back(qi);
            stack.push_back(qi);
          }
        }
      }
      if (static_cast<int>(comp.size()) >= lambda)
        for (int p : comp) out[p] = static_cast<uint8_t>(t);
    }
  }
  return out;
}

TEST(MaxTree, AreaOpeningMatchesItsDefinitionOnRandomImages) {
  std::mt19937 rng(7);
  // The one-pixel, one-column and one-row shapes exercise pixels that lack neighbours on one or
  // both axes.
  const int sizes[][2] = {{1, 1}, {1, 9}, {11, 1}, {13, 9}, {24, 17}};
  for (const auto& s : sizes)
    for (int levels : {3, 8, 256}) {
      const int w = s[0], h = s[1];
      Pixels f(static_cast<size_t>(w * h));
      std::uniform_int_distribution<int> d(0, levels - 1);
      // Few levels give large flat components, 256 levels give mostly tiny ones. The factor 37
      // spreads the levels and the remainder keeps them in a byte: with 8 levels, 7 * 37 = 259
      // becomes 3, so the values are still distinct.
      for (auto& v : f) v = static_cast<uint8_t>(d(rng) * (levels < 256 ? 37 : 1) % 256);
      // Lambda 0 and 1 can remove nothing, since a component has at least one pixel. With w * h +
      // 1 no component is large enough, and only the rule that the minimum level survives defines
      // the result.
      for (int lambda : {0, 1, 2, 3, 5, 9, 40, w * h, w * h + 1})
        EXPECT_EQ(opened(w, h, f, lambda), referenceOpening(w, h, f, lambda))
            << w << "x" << h << " levels " << levels << " lambda " << lambda;
    }
}

TEST(MaxTree, AreaOpeningMatchesItsDefinitionOnAPhotograph) {
  const noisyphoto::Rgb photo = noisyphoto::loadPhoto("camera.png");
  if (photo.empty()) GTEST_SKIP() << "camera.png is not in the photo cache";
  // A 56 x 40 crop around the camera and the coat: textured and flat parts.
  const int w = 56, h = 40, x0 = 200, y0 = 120;
  Pixels f;
  // Takes plane 1 only, scaled by 255 and rounded to the nearest integer.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      f.push_back(static_cast<uint8_t>(std::lround(photo.p[1]->row(y0 + y)[x0 + x] * 255.0f)));
  for (int lambda : {6, 40, 300}) {
    const Pixels out = opened(w, h, f, lambda);
    EXPECT_EQ(out, referenceOpening(w, h, f, lambda)) << lambda;
    // Guards against a comparison that holds only because neither side changed anything.
    EXPECT_NE(out, f) << lambda;
  }
}

TEST(MaxTree, NodesOfASmallImage) {
  // 20 background; a bright 2 x 2 block of 60 around one pixel of 90; two pixels of 90
  // that touch only at a corner.
  const int w = 5, h = 4;
  const Pixels f = {20, 20, 20, 20, 90,  //
                    60, 60, 20, 90, 20,  //
                    60, 90, 20, 20, 20,  //
                    20, 20, 20, 20, 20};
  // The buffer type wants a writable pointer although f is const. This is sound only while buf
  // serves as a source, which is why both filters below write into buffers of their own.
  GrayBuffer8 buf{w, h, const_cast<uint8_t*>(f.data())};
  MaxTree* t = MaxTreeCreate(buf);
  ASSERT_NE(t, nullptr);
  // A level's nodes start at the number of pixels darker than it: 14 pixels of 20 put level 60 at
  // 14, and 3 pixels of 60 put level 90 at 17. The range leaves room for one node per pixel, while
  // levelNodeCount tells how many are used.
  EXPECT_EQ(t->levelStart[20], 0u);
  EXPECT_EQ(t->levelStart[60], 14u);
  EXPECT_EQ(t->levelStart[90], 17u);
  EXPECT_EQ(t->levelNodeCount[20], 1u);
  EXPECT_EQ(t->levelNodeCount[60], 1u);
  EXPECT_EQ(t->levelNodeCount[90], 3u);
  const MaxTreeNode& root = t->nodes[0];
  EXPECT_EQ(root.parent, 0u);
  EXPECT_EQ(root.area, 20u);
  EXPECT_EQ(root.level, 20);
  const MaxTreeNode& block = t->nodes[14];
  EXPECT_EQ(block.parent, 0u);
  // The area takes in brighter descendants: three pixels of 60 plus the 90 they surround.
  EXPECT_EQ(block.area, 4u);
  // The order of nodes within one level is not fixed by this test, so the parents are sorted
  // before the comparison. Two peaks hang from the root and one from the block at index 14.
  std::vector<uint64_t> peakParents;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t->nodes[17 + i].area, 1u);
    peakParents.push_back(t->nodes[17 + i].parent);
  }
  std::sort(peakParents.begin(), peakParents.end());
  EXPECT_EQ(peakParents, (std::vector<uint64_t>{0, 0, 14}));
  // Each pixel points at a node of its own level.
  for (int p = 0; p < w * h; ++p) EXPECT_EQ(t->nodes[t->levelStart[f[p]] + t->status[p]].level, f[p]) << p;

  // Subtractive and direct rules agree: a kept node's ancestors are all kept.
  for (uint64_t lambda : {1u, 2u, 4u, 5u, 21u}) {
    // The areas are 1, 4 and 20, so these limits keep everything, drop the peaks, just keep the
    // block at 4, drop it at 5, and at 21 exceed even the root.
    Pixels a(f.size()), b(f.size());
    GrayBuffer8 outA{w, h, a.data()}, outB{w, h, b.data()};
    AreaFilterDirect(t, buf, outA, lambda);
    AreaFilterSubtractive(t, buf, outB, lambda);
    EXPECT_EQ(a, b) << lambda;
  }
  MaxTreeRelease(t);
}

TEST(MaxTree, OpeningsOfSmallFixtures) {
  struct Case {
    const char* what;
    int w, h;
    Pixels in;
    // Kept as a double, as the operator takes it, so that fractional and negative areas can be
    // listed too.
    double area;
    Pixels out;
  };
  const Case cases[] = {
      {"constant image, any area", 3, 2, {7, 7, 7, 7, 7, 7}, 100, {7, 7, 7, 7, 7, 7}},
      {"3-pixel blob survives area 3", 4, 3, {5, 5, 5, 5, 5, 200, 200, 5, 5, 200, 5, 5}, 3,
       {5, 5, 5, 5, 5, 200, 200, 5, 5, 200, 5, 5}},
      {"3-pixel blob goes at area 4", 4, 3, {5, 5, 5, 5, 5, 200, 200, 5, 5, 200, 5, 5}, 4,
       {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}},
      {"area 3.9 truncates to 3", 4, 3, {5, 5, 5, 5, 5, 200, 200, 5, 5, 200, 5, 5}, 3.9,
       {5, 5, 5, 5, 5, 200, 200, 5, 5, 200, 5, 5}},
      {"corner neighbours are two components", 3, 3, {0, 0, 0, 0, 9, 0, 0, 0, 9}, 2,
       {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"blob steps down to its nearest large enough ancestor", 5, 1, {1, 50, 90, 50, 1}, 3, {1, 50, 50, 50, 1}},
      {"dark hole is left alone", 3, 3, {80, 80, 80, 80, 2, 80, 80, 80, 80}, 8,
       {80, 80, 80, 80, 2, 80, 80, 80, 80}},
      {"root keeps its level above 0", 2, 2, {40, 60, 60, 60}, 1000, {40, 40, 40, 40}},
      {"negative area removes nothing", 2, 1, {0, 9}, -5, {0, 9}},
  };
  for (const Case& c : cases) EXPECT_EQ(opened(c.w, c.h, c.in, c.area), c.out) << c.what;
}

TEST(MaxTree, OpeningWorksOnTheRegionOfInterest) {
  GIMG<unsigned char> img(6, 5);
  for (int y = 0; y < 5; ++y) std::fill_n(img.row(y), 6, 250);
  img.shiftRoi(1, 1);
  img.roiWidth -= 1;
  img.roiHeight -= 1;  // a 4 x 3 region with a frame of 250 around it
  // The 99 is a component of one pixel, below the area of 2, and must sink to the surrounding 3.
  const uint8_t inside[3][4] = {{3, 3, 3, 3}, {3, 99, 3, 3}, {3, 3, 3, 3}};
  for (int y = 0; y < 3; ++y) std::copy_n(inside[y], 4, img.roiRow(y));
  AreaOpening op;
  op.area = 2;
  ASSERT_EQ(op.apply(&img), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(img.roiRow(y)[x], 3);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(img.row(0)[x], 250);
  EXPECT_EQ(img.row(4)[0], 250);
  img.release();
}

TEST(MaxTree, AllocationFailureLeavesTheImageAndThrows109) {
  const Pixels f = {1, 9, 1, 1, 9, 9, 1, 1, 1};
  Image im(3, 3, f);
  int code = 0;
  // The helper gets three callables: one restoring the input, one running the opening and one
  // telling whether the pixels are still the input.
  const int failures = allocationFailuresLeaveDataAlone(
      [&] { im.set(f); },
      [&] {
        try {
          areaOpenOrThrow(&im.img, 4);
        } catch (int c) {
          code = c;
          // Passed on after the code is noted, so the helper sees the failure as well.
          throw;
        }
      },
      [&] { return im.get() == f; });
  EXPECT_GT(failures, 0);
  EXPECT_EQ(code, kErrMaxTree);
  // The last run had enough memory: the three connected pixels of 9 fall short of area 4 and drop
  // to 1.
  EXPECT_EQ(im.get(), (Pixels{1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

}  // namespace

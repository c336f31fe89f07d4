// The smoothing's band memory: a tile filtered beside other tiles keeps its strip blocks
// within kStripBytesBesideOthers whatever the range sampling and the thread count, and
// filters exactly as a tile filtered alone.
#include "road/effect/fuse_joint_bilateral.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/parallel.h"
#include "float_planes.h"

namespace {

struct Tile {
  Plane p[3];
  GIMG<float>* planes[3];
  Tile(int w, int h) {
    for (int c = 0; c < 3; ++c) {
      p[c] = makePlane(w, h, [c](int x, int y) { return 0.5f + 0.4f * std::sin(0.013f * x * (c + 1) + 0.021f * y); });
      planes[c] = p[c].get();
    }
  }
};

TEST(FusionStripMemory, TileBesideOthersKeepsItsBlocksWithinTheBound) {
  if (vl::parallelThreads() < 2) GTEST_SKIP() << "one thread holds one block in any case";
  // A 2048-pixel wide tile at the finest range sampling: blocks of about 13 MB, two of
  // which pass the bound.
  const float radii[3] = {4, 4, 4}, thresholds[3] = {0.005f, 0.005f, 0.005f};
  const ChannelWeights3 weights;
  Tile alone(2048, 256), beside(2048, 256);
  FusionWork aloneWork, besideWork;
  aloneWork.guidesSideBySide = true;
  besideWork.guidesSideBySide = false;
  ASSERT_EQ(fuseJointBilateral3(&weights, alone.planes, radii, thresholds, &aloneWork), 0);
  ASSERT_EQ(fuseJointBilateral3(&weights, beside.planes, radii, thresholds, &besideWork), 0);
  const std::size_t held = besideWork.stripBlocks.heldBytes();
  EXPECT_GT(held, 0u);
  EXPECT_LE(held, kStripBytesBesideOthers);
  EXPECT_GT(aloneWork.stripBlocks.heldBytes(), kStripBytesBesideOthers) << "the tile alone takes a block a thread";
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(samePixels(*alone.p[c], *beside.p[c])) << c;
  aloneWork.release();
  besideWork.release();
}

}  // namespace

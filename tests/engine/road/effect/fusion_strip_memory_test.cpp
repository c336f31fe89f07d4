// The smoothing's band memory: under a memory limit (here an address-space limit), or
// when its blocks are large, a tile filtered beside other tiles keeps its strip blocks
// within kStripBytesBesideOthers whatever the thread count, and its guides take turns
// (with the blend's running sums) where without a limit they are filtered side by side;
// alone it takes a block a thread. Either way it filters exactly as a tile filtered alone.
#include "road/effect/fuse_joint_bilateral.h"

#include <gtest/gtest.h>

#include <cmath>

#include "address_space_limit.h"
#include "foundation/parallel.h"
#include "float_planes.h"
#include "road/effect/lane_memory.h"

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

TEST(FusionStripMemory, TileBesideOthersKeepsLargeBlocksWithinTheBound) {
  if (vl::parallelThreads() < 2) GTEST_SKIP() << "one thread holds one block in any case";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit does not fit the sanitizer's shadow memory";
#endif
  // A 2048-pixel wide tile at the finest range sampling: blocks of about 13 MB, two of
  // which pass the bound.
  const float radii[3] = {4, 4, 4}, thresholds[3] = {0.005f, 0.005f, 0.005f};
  const ChannelWeights3 weights;
  Tile alone(2048, 256), unbound(2048, 256), bound(2048, 256);
  FusionWork aloneWork, unboundWork, boundWork;
  aloneWork.guidesSideBySide = true;
  unboundWork.guidesSideBySide = boundWork.guidesSideBySide = false;
  ASSERT_EQ(fuseJointBilateral3(&weights, alone.planes, radii, thresholds, &aloneWork), 0);
  // Blocks that large are bounded with no memory limit too.
  ASSERT_EQ(fuseJointBilateral3(&weights, unbound.planes, radii, thresholds, &unboundWork), 0);
  EXPECT_LE(unboundWork.stripBlocks.heldBytes(), kStripBytesBesideOthers) << "large blocks are bounded without a limit";
  EXPECT_FALSE(unboundWork.weightSum) << "without a limit, the guides of a tile beside others run side by side";
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(samePixels(*alone.p[c], *unbound.p[c])) << c;
  {
    AddressSpaceLimit limit;
    ASSERT_TRUE(limit.set() || !AddressSpaceLimit::unlimited()) << "could not set an address-space limit";
    ASSERT_EQ(fuseJointBilateral3(&weights, bound.planes, radii, thresholds, &boundWork), 0);
  }
  const std::size_t held = boundWork.stripBlocks.heldBytes();
  EXPECT_GT(held, 0u);
  EXPECT_LE(held, kStripBytesBesideOthers);
  EXPECT_TRUE(boundWork.weightSum) << "under a limit, the guides take turns";
  EXPECT_GT(aloneWork.stripBlocks.heldBytes(), kStripBytesBesideOthers) << "the tile alone takes a block a thread";
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(samePixels(*alone.p[c], *bound.p[c])) << c;
  aloneWork.release();
  unboundWork.release();
  boundWork.release();
}

// The lanes of a walk take their blocks from the walk's memory: a thread filters one strip
// at a time, so a second lane's tile takes the blocks the first one gave back.
TEST(FusionStripMemory, LanesOfAWalkShareOneSetOfBlocks) {
  const float radii[3] = {4, 4, 4}, thresholds[3] = {0.05f, 0.05f, 0.05f};
  const ChannelWeights3 weights;
  Tile alone(300, 200), first(300, 200), second(300, 200);
  FusionWork aloneWork;
  aloneWork.guidesSideBySide = false;
  ASSERT_EQ(fuseJointBilateral3(&weights, alone.planes, radii, thresholds, &aloneWork), 0);
  LaneMemory memory;
  for (int lane = 0; lane < 2; ++lane) memory.work(lane).fusion.guidesSideBySide = false;
  ASSERT_EQ(fuseJointBilateral3(&weights, first.planes, radii, thresholds, &memory.work(0).fusion), 0);
  const std::size_t held = memory.stripBlocks.heldBytes();
  EXPECT_EQ(held, aloneWork.stripBlocks.heldBytes());
  ASSERT_EQ(fuseJointBilateral3(&weights, second.planes, radii, thresholds, &memory.work(1).fusion), 0);
  EXPECT_EQ(memory.stripBlocks.heldBytes(), held) << "the second lane made blocks of its own";
  EXPECT_EQ(memory.work(0).fusion.stripBlocks.heldBytes() + memory.work(1).fusion.stripBlocks.heldBytes(), 0u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_TRUE(samePixels(*alone.p[c], *first.p[c])) << c;
    EXPECT_TRUE(samePixels(*alone.p[c], *second.p[c])) << c;
  }
  aloneWork.release();
  memory.release();
  EXPECT_EQ(memory.stripBlocks.heldBytes(), 0u);
}

// Blocks grow for a larger tile while a smaller one is still held: the held block stays
// valid until it is given back, and is freed then instead of being handed out again.
TEST(FusionStripMemory, ABlockTooSmallForLaterTilesIsFreedWhenGivenBack) {
  FusionWork::StripBlocks blocks;
  blocks.reserve(100, 1);
  float* small = blocks.take();
  small[99] = 1.0f;
  blocks.reserve(200, 2);
  EXPECT_EQ(blocks.heldBytes(), 300 * sizeof(float));
  blocks.give(small);
  EXPECT_EQ(blocks.heldBytes(), 200 * sizeof(float));
  float* a = blocks.take();
  float* b = blocks.take();
  a[199] = b[199] = 1.0f;
  EXPECT_NE(a, b);
  EXPECT_EQ(blocks.heldBytes(), 400 * sizeof(float));
  blocks.give(a);
  blocks.give(b);
  blocks.release();
  EXPECT_EQ(blocks.heldBytes(), 0u);
}

}  // namespace

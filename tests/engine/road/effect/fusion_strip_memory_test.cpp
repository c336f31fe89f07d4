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

}  // namespace

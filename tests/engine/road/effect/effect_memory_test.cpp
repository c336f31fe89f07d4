// The tile working memory the host's memory check counts (effect_memory.h) against what a
// lane really allocates for a 1024 x 1024 tile at the setting that takes the most.
#include "road/effect/sizing/effect_memory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "address_space_limit.h"
#include "road/effect/lane_memory.h"
#include "road/effect/sorbel_block_step.h"

namespace {

// Bytes the process holds from malloc (arena and mapped blocks).
int64_t heldBytes() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks) + static_cast<int64_t>(m.hblkhd);
}

// At most a lane for three threads (two in a team of at most eight), never more than the
// tiles, and no more than equal waves need (24 tiles: 3 waves of 8, not 10, 10 and 4).
TEST(EffectMemory, LanesOfThreeThreadsNeverMoreThanTilesInEqualWaves) {
  struct Case {
    int threads, tiles, lanes;
  };
  for (const Case& c : {Case{1, 9, 1}, Case{2, 9, 1}, Case{3, 9, 1}, Case{4, 24, 2}, Case{8, 9, 3}, Case{8, 24, 4},
                        Case{9, 24, 3}, Case{32, 9, 9},
                        Case{32, 40, 10}, Case{6, 1, 1}, Case{32, 24, 8}, Case{32, 11, 6}, Case{16, 24, 5},
                        Case{32, 2147483647, 10}, Case{0, 5, 1}})
    EXPECT_EQ(vleffect::effectLanes(c.threads, c.tiles), c.lanes) << c.threads << " threads, " << c.tiles << " tiles";
}

// Every thread of the team gets a lane: a team the lanes do not divide is not cut down to
// a multiple of them (32 threads on the 6 lanes of a 6-megapixel pass ran 30).
TEST(EffectMemory, LanesShareOutEveryThreadOfTheTeam) {
  struct Case {
    int threads, lanes, each;
  };
  for (const Case& c : {Case{32, 6, 6}, Case{32, 8, 4}, Case{32, 10, 4}, Case{7, 3, 3}, Case{8, 4, 2},
                        Case{16, 5, 4}, Case{5, 1, 5}, Case{0, 1, 1}, Case{1, 1, 1}}) {
    const int each = vleffect::laneThreads(c.threads, c.lanes);
    EXPECT_EQ(each, c.each) << c.threads << " threads, " << c.lanes << " lanes";
    EXPECT_GE(each * c.lanes, c.threads) << c.threads << " threads, " << c.lanes << " lanes";
  }
}

TEST(EffectMemory, OneLaneOfA1024TileTakesTheFigureTheHostCounts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit does not fit the sanitizer's shadow memory";
#endif
  const int n = vleffect::kTileLength;
  const int64_t before = heldBytes();
  {
    LaneMemory memory;
    GIMG<float>* planes[3];
    memory.slot(0, n, n, planes);
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < n; ++y) {
        float* row = planes[c]->row(y);
        for (int x = 0; x < n; ++x) row[x] = 0.5f + 0.4f * std::sin(0.013f * x * (c + 1) + 0.021f * y);
      }
    SorbelTileWork& work = memory.work(0);
    work.fusion.guidesSideBySide = false;  // a lane beside others, as the host counts
    // The finest threshold and the smallest radius: the grid's bands take the most. The
    // host's figure is what a lane takes under a memory limit, where its smoothing keeps
    // its band memory bounded (without one, a lane's team takes a band block a thread).
    const float thresholds[3] = {0.005f, 0.005f, 0.005f}, weights[3] = {1, 1, 1};
    {
      AddressSpaceLimit limit;
      if (!limit.set() && AddressSpaceLimit::unlimited()) GTEST_SKIP() << "no address-space limit could be set";
      ASSERT_EQ(sorbelBlockStep(planes, true, 3, true, thresholds, weights, 1.5f, 1.3f, 0.025f, 4.0f, &work), 1);
    }
    const int64_t measured = heldBytes() - before;
    const int64_t figure = vleffect::effectTileBytes(n, n);
    std::printf("one lane, %d x %d tile: %lld bytes held (%.1f a pixel), figure %lld\n", n, n,
                static_cast<long long>(measured), static_cast<double>(measured) / (double(n) * n),
                static_cast<long long>(figure));
    // At most a fifth above the figure: the grid's bands grow with the team (measured: 71
    // bytes a pixel of the bare tile on 1 thread, 78 on 2, 86 on 8, 92 on 32; the host
    // counts the tile's borders as well). The figure is the one the host's refusal
    // threshold and the editor's measured peaks (run_memory) were set with, when a lane
    // took 107-127 bytes a pixel; it stays above what a lane takes now, but not far above.
    EXPECT_LE(measured, figure * 6 / 5) << "a lane takes far more than the host counts";
    EXPECT_GE(measured, figure * 3 / 5) << "the host counts far more than a lane takes";
    memory.release();
  }
}

}  // namespace

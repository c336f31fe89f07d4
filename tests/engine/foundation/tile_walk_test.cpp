#include "foundation/tile_walk.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

// 64 blocks, every fifth with nothing to do; the walk is cancelled by the 20th report.
// The reports are counted in plain ints: the walker must run them one at a time.
TEST(TileWalk, EveryBlockIsReportedOnceAndACancelSkipsTheWorkOfLaterBlocks) {
  const int saved = omp_get_max_threads();
  for (int threads : {1, 7}) {
    omp_set_num_threads(threads);
    constexpr long kBlocks = 64;
    std::vector<int> reported(kBlocks, 0);
    std::vector<std::atomic<int>> worked(kBlocks);
    int reports = 0;
    bool cancelled = false;
    vl::walkTiles(
        kBlocks,
        [&](long k) {
          if (cancelled) return false;
          return k % 5 != 0;
        },
        [&](long k) { ++worked[k]; },
        [&](long k) {
          ++reported[k];
          if (++reports == 20) cancelled = true;
        });
    int ran = 0;
    for (long k = 0; k < kBlocks; ++k) {
      EXPECT_EQ(reported[k], 1) << "block " << k << ", " << threads << " threads";
      EXPECT_LE(worked[k].load(), k % 5 != 0 ? 1 : 0) << "block " << k;
      ran += worked[k].load();
    }
    // At most the 20 reported before the cancel and those already past their check.
    EXPECT_LE(ran, 20 + threads - 1);
    EXPECT_EQ(reports, kBlocks);
  }
  omp_set_num_threads(saved);
  EXPECT_THROW(vl::walkTiles(
                   8, [](long) { return true; }, [](long k) { if (k == 3) throw std::runtime_error("x"); },
                   [](long) {}),
               std::runtime_error);
}

}  // namespace

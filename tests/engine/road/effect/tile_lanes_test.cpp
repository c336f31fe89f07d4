#include "road/effect/tile_lanes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Records a walk and checks, as it goes, that no slot or lane holds two tiles at once and
// that a tile is taken back only after its work returned.
struct Walk {
  int tiles, lanes, slots;
  std::vector<std::atomic<int>> slotTile, laneTile;
  std::vector<std::atomic<bool>> worked;
  std::mutex lock;
  std::vector<int> admitted, finished;
  std::atomic<int> clashes{0};

  Walk(int t, int l)
      : tiles(t), lanes(l), slots(tileSlots(t, l)), slotTile(static_cast<std::size_t>(slots)),
        laneTile(static_cast<std::size_t>(l)), worked(static_cast<std::size_t>(t)) {
    for (auto& s : slotTile) s = -1;
    for (auto& s : laneTile) s = -1;
    for (auto& w : worked) w = false;
  }

  bool run(int stopAt = -1, int throwAt = -1) {
    return runTileLanes(
        tiles, lanes, 2,
        [&](int t) {
          admitted.push_back(t);
          return t != stopAt;
        },
        [&](int lane, int t) {
          int idle = -1;
          if (lane < 0 || lane >= lanes || !laneTile[static_cast<std::size_t>(lane)].compare_exchange_strong(idle, t))
            ++clashes;
          idle = -1;
          if (!slotTile[static_cast<std::size_t>(t % slots)].compare_exchange_strong(idle, t)) ++clashes;
          std::this_thread::sleep_for(std::chrono::microseconds(200 * (t % 3)));
          if (t == throwAt) throw std::runtime_error("tile failed");
          worked[static_cast<std::size_t>(t)] = true;
          laneTile[static_cast<std::size_t>(lane)] = -1;
        },
        [&](int t) {
          if (!worked[static_cast<std::size_t>(t)] || slotTile[static_cast<std::size_t>(t % slots)] != t) ++clashes;
          std::this_thread::sleep_for(std::chrono::microseconds(300));
          slotTile[static_cast<std::size_t>(t % slots)] = -1;
          const std::lock_guard<std::mutex> guard(lock);
          finished.push_back(t);
        });
  }
};

std::vector<int> upTo(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(i);
  return v;
}

TEST(TileLanes, EveryTileAdmittedWorkedAndTakenBackInOrder) {
  omp_set_num_threads(16);
  for (const auto& [tiles, lanes] : {std::pair{1, 4}, {5, 1}, {3, 4}, {8, 4}, {9, 4}, {23, 6}}) {
    SCOPED_TRACE(testing::Message() << tiles << " tiles, " << lanes << " lanes");
    Walk walk(tiles, lanes);
    EXPECT_TRUE(walk.run());
    EXPECT_EQ(walk.clashes.load(), 0);
    EXPECT_EQ(walk.admitted, upTo(tiles));
    EXPECT_EQ(walk.finished, upTo(tiles));
  }
}

TEST(TileLanes, StoppedWalkTakesBackWhatWasWorkedOn) {
  omp_set_num_threads(16);
  Walk walk(14, 4);
  EXPECT_FALSE(walk.run(9));  // stops while admitting the third wave
  EXPECT_EQ(walk.clashes.load(), 0);
  EXPECT_EQ(walk.admitted, upTo(10));
  EXPECT_EQ(walk.finished, upTo(8));
  for (int t = 8; t < 14; ++t) EXPECT_FALSE(walk.worked[static_cast<std::size_t>(t)]) << t;
}

TEST(TileLanes, FailedTileStopsTheWalk) {
  omp_set_num_threads(16);
  Walk walk(14, 4);
  EXPECT_THROW(walk.run(-1, 6), std::runtime_error);
  for (int t = 8; t < 14; ++t) EXPECT_FALSE(walk.worked[static_cast<std::size_t>(t)]) << t;
  for (int t : walk.finished) EXPECT_LT(t, 4);
}

}  // namespace

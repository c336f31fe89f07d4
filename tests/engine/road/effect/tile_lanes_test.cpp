#include "road/effect/tile_lanes.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Records a walk and checks, as it goes, that no slot or lane holds two tiles at once,
// that a tile is taken back only after its work returned and, with `needs`, that a tile
// starts only once the tiles it needs are taken back.
struct Walk {
  int tiles, lanes, slots;
  std::function<int(int)> needs;
  std::atomic<int> finishedCount{0};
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
          if (needs && finishedCount < needs(t)) ++clashes;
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
          ++finishedCount;
        },
        {}, needs);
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

// A refused tile stops the walk: no tile from it on is started, and every tile started
// (tiles admitted before it may be) is taken back, in order.
TEST(TileLanes, StoppedWalkTakesBackWhatWasWorkedOn) {
  omp_set_num_threads(16);
  Walk walk(14, 4);
  EXPECT_FALSE(walk.run(9));
  EXPECT_EQ(walk.clashes.load(), 0);
  EXPECT_EQ(walk.admitted, upTo(10));
  const int finished = static_cast<int>(walk.finished.size());
  EXPECT_LE(finished, 9);
  EXPECT_EQ(walk.finished, upTo(finished));
  for (int t = 0; t < 14; ++t) EXPECT_EQ(walk.worked[static_cast<std::size_t>(t)], t < finished) << t;
}

// A failed tile stops the walk: only tiles before it are taken back, and no tile whose
// slot the failed tile holds is started.
TEST(TileLanes, FailedTileStopsTheWalk) {
  omp_set_num_threads(16);
  Walk walk(30, 4);
  EXPECT_THROW(walk.run(-1, 6), std::runtime_error);
  EXPECT_EQ(walk.clashes.load(), 0);
  EXPECT_EQ(walk.finished, upTo(static_cast<int>(walk.finished.size())));
  for (int t : walk.finished) EXPECT_LT(t, 6);
  for (int t = 6 + walk.slots; t < 30; ++t) EXPECT_FALSE(walk.worked[static_cast<std::size_t>(t)]) << t;
}

// Once every tile is admitted, the calling thread still asks goOn between its tiles, and a
// refusal stops the walk there (before goOn, the walk went on to its end and returned
// true). The other lane holds its tile until goOn was asked, so the calling thread asks it
// while tiles are left; a lane that ends its tile before the refusal takes effect may take
// another, so the test does not count them.
TEST(TileLanes, RefusalAfterTheLastAdmitStopsTheWalk) {
  omp_set_num_threads(16);
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex lock;
  std::condition_variable changed;
  bool asked = false, waitRanOut = false;
  std::vector<int> finished;
  std::vector<std::atomic<bool>> worked(6);
  for (auto& w : worked) w = false;
  EXPECT_FALSE(runTileLanes(
      6, 2, 1, [](int) { return true; },
      [&](int, int t) {
        worked[static_cast<std::size_t>(t)] = true;
        if (std::this_thread::get_id() == caller) return;
        std::unique_lock<std::mutex> hold(lock);
        if (!changed.wait_for(hold, std::chrono::seconds(20), [&] { return asked; })) waitRanOut = true;
      },
      [&](int t) {
        const std::lock_guard<std::mutex> hold(lock);
        finished.push_back(t);
      },
      [&] {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        const std::lock_guard<std::mutex> hold(lock);
        asked = true;
        changed.notify_all();
        return false;
      }));
  EXPECT_FALSE(waitRanOut) << "a lane waited 20 s for the calling thread to ask goOn";
  EXPECT_TRUE(asked);
  const int n = static_cast<int>(finished.size());
  EXPECT_EQ(finished, upTo(n));
  for (int t = 0; t < 6; ++t) EXPECT_EQ(worked[static_cast<std::size_t>(t)], t < n) << t;
}

// A walk of `tiles` tiles in lanes of one thread in which tile `waiter` ends only once
// tile `awaited`, a later one, was worked on (or after 20 s): the lane of each tile, the
// tiles taken back, and whether the wait ran out. `awaited` must be among the tiles the
// walk admits before it starts (two lanes' worth): a lane that finds no admitted tile
// ends, and could leave the waiting one alone.
struct WaitingWalk {
  std::vector<int> lanesOf, finished;
  bool waitRanOut = false;

  WaitingWalk(int tiles, int lanes, int waiter, int awaited, const std::function<int(int)>& needs = {})
      : lanesOf(static_cast<std::size_t>(tiles), -1) {
    EXPECT_LT(awaited, 2 * lanes) << "tile " << awaited << " is not admitted before the walk starts";
    std::mutex lock;
    std::condition_variable changed;
    bool awaitedWorked = false;
    EXPECT_TRUE(runTileLanes(
        tiles, lanes, 1, [](int) { return true; },
        [&](int lane, int t) {
          std::unique_lock<std::mutex> hold(lock);
          lanesOf[static_cast<std::size_t>(t)] = lane;
          if (t == waiter) {
            waitRanOut = !changed.wait_for(hold, std::chrono::seconds(20), [&] { return awaitedWorked; });
          } else if (t == awaited) {
            awaitedWorked = true;
            changed.notify_all();
          }
        },
        [&](int t) {
          const std::lock_guard<std::mutex> hold(lock);
          finished.push_back(t);
        },
        {}, needs));
  }
};

// A lane goes on to the next tiles while another lane's tile still runs: tile 0 ends only
// once tile 3 (past the first two lanes' worth) was worked on by the other lane. With
// tiles in waves of two, tile 3 would wait for tile 0, and tile 0's wait would run out.
TEST(TileLanes, LanesDoNotWaitForTheSlowestTileOfAWave) {
  omp_set_num_threads(16);
  const WaitingWalk walk(8, 2, 0, 3);
  EXPECT_FALSE(walk.waitRanOut) << "tile 0 waited 20 s for tile 3 to be worked on";
  EXPECT_EQ(walk.finished, upTo(8));
  for (int t = 1; t <= 3; ++t) EXPECT_NE(walk.lanesOf[static_cast<std::size_t>(t)], walk.lanesOf[0]) << t;
}

// Passes of 2 x 3 tiles: each tile of a pass needs the tiles of the pass before up to the
// end of the block row below its own.
int passesOf2x3(int t) { return t < 6 ? 0 : (t / 6 - 1) * 6 + std::min(6, ((t % 6) / 2 + 2) * 2); }

// Tiles that read what earlier tiles wrote start only once those are taken back, whatever
// the lanes; every tile is still taken back in order.
TEST(TileLanes, TileStartsOnlyOnceTheTilesItNeedsAreTakenBack) {
  omp_set_num_threads(16);
  const auto everyEarlier = [](int t) { return t; };
  for (const auto& [lanes, needs] :
       {std::pair<int, std::function<int(int)>>{2, passesOf2x3}, {4, passesOf2x3}, {3, everyEarlier}}) {
    SCOPED_TRACE(testing::Message() << lanes << " lanes");
    Walk walk(18, lanes);
    walk.needs = needs;
    EXPECT_TRUE(walk.run());
    EXPECT_EQ(walk.clashes.load(), 0);
    EXPECT_EQ(walk.finished, upTo(18));
  }
}

// A tile whose needs are met starts while an earlier tile it does not need still runs:
// the last tile of the first pass (5) ends only once the first tile of the next (6, which
// needs tiles 0 .. 3) was worked on, in four lanes. Were the passes walked one after the
// other, tile 6 would wait for tile 5, and tile 5's wait would run out.
TEST(TileLanes, ATileStartsBeforeEarlierTilesItDoesNotNeedEnd) {
  omp_set_num_threads(16);
  const WaitingWalk walk(12, 4, 5, 6, passesOf2x3);
  EXPECT_FALSE(walk.waitRanOut) << "tile 5 waited 20 s for tile 6 to be worked on";
  EXPECT_EQ(walk.finished, upTo(12));
}

}  // namespace

#include "road/effect/tile_lanes.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/parallel.h"

int tileSlots(int tiles, int lanes) {
  if (lanes <= 1 || tiles <= 1) return 1;
  return tiles > lanes ? 2 * lanes : lanes;
}

namespace {

// The shared state of a walk in lanes. Tiles are taken in walk order, so the tiles taken
// are always 0 .. next - 1; each is finished once it and every tile before it was worked.
class LaneWalk {
 public:
  LaneWalk(int tiles, int lanes, const std::function<bool(int)>& admit, const std::function<void(int, int)>& work,
           const std::function<void(int)>& finish, const std::function<bool()>& goOn,
           const std::function<int(int)>& needs)
      : tiles_(tiles), lanes_(lanes), slots_(tileSlots(tiles, lanes)), admit_(admit), work_(work), finish_(finish),
        goOn_(goOn), needs_(needs),
        worked_(new std::atomic<bool>[static_cast<std::size_t>(tiles)]) {
    for (int t = 0; t < tiles; ++t) worked_[t].store(false, std::memory_order_relaxed);
  }

  // Runs every tile; see runTileLanes.
  bool run(int threadsPerLane) {
    // A round is one call of the parallel helper with a chunk a lane. It ends early only
    // when a lane found no tile it could take (none admitted yet, as the calling thread
    // that admits them was busy, or its slot still held); the next round goes on.
    while (!stop_.load(std::memory_order_relaxed) && next_.load(std::memory_order_relaxed) < tiles_) {
      starved_.store(false, std::memory_order_relaxed);
      admitAhead();
      if (stop_.load(std::memory_order_relaxed)) break;
      vl::parallelTeams(
          lanes_, 1, std::max(1, threadsPerLane), [this](long lane, long, long) { runLane(static_cast<int>(lane)); },
          lanes_);
    }
    if (error_) std::rethrow_exception(error_);
    return !stopped_;
  }

 private:
  // On the calling thread: admits tiles in order until 2 lanes' worth are admitted beyond
  // those taken, so that lanes ending a tile while this thread works on one of its own
  // find one to take. A refused tile stops the walk. Between two tiles of its own lane
  // (`between`), once every tile is admitted, asks goOn instead.
  void admitAhead(bool between = false) {
    const int limit = std::min(tiles_, next_.load(std::memory_order_relaxed) + 2 * lanes_);
    for (int t = admitted_.load(std::memory_order_relaxed); t < limit && !stop_.load(std::memory_order_relaxed); ++t) {
      bool go = false;
      try {
        go = admit_(t);
      } catch (...) {
        fail(t);
        return;
      }
      if (!go) {
        stopWalk();
        return;
      }
      admitted_.store(t + 1, std::memory_order_release);
    }
    if (goOn_ && between && admitted_.load(std::memory_order_relaxed) == tiles_ &&
        !stop_.load(std::memory_order_relaxed)) {
      bool go = false;
      try {
        go = goOn_();
      } catch (...) {
        fail(tiles_);
        return;
      }
      if (!go) stopWalk();
    }
  }

  // On the calling thread: admit or goOn refused.
  void stopWalk() {
    stopped_ = true;
    stop_.store(true, std::memory_order_relaxed);
    wakeWaiting();
  }

  // The next tile for a lane, or -1 when the walk stopped, no admitted tile is left, or
  // the next tile's slot is still held by a tile not yet finished. A tile whose needed
  // tiles are not all finished yet is waited for: tiles are taken in order, so every lane
  // would wait for the same one, and the tiles it waits for are being worked on or
  // finished by the other lanes.
  int take() {
    int t = next_.load(std::memory_order_relaxed);
    for (;;) {
      if (stop_.load(std::memory_order_relaxed) || t >= admitted_.load(std::memory_order_acquire)) return -1;
      const int finished = finished_.load(std::memory_order_acquire);
      if (t >= slots_ && finished <= t - slots_) return -1;
      if (needs_) {
        const int needed = std::min(needs_(t), t);
        if (finished < needed) {
          const vl::ChunkWaiting waiting;  // the working lanes share this one's threads
          std::unique_lock<std::mutex> hold(finishLock_);
          finishedMore_.wait(hold, [&] {
            return stop_.load(std::memory_order_relaxed) || finished_.load(std::memory_order_acquire) >= needed;
          });
          t = next_.load(std::memory_order_relaxed);
          continue;
        }
      }
      if (next_.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel)) return t;
    }
  }

  // Wakes the lanes waiting in take for finished tiles or for the walk to stop.
  void wakeWaiting() {
    { const std::lock_guard<std::mutex> hold(finishLock_); }
    finishedMore_.notify_all();
  }

  void runLane(int lane) {
    const bool admits = std::this_thread::get_id() == caller_;
    for (;;) {
      if (admits) {
        // A lane that found nothing to take ended: this one ends too, so that the next
        // round starts every lane again.
        if (starved_.load(std::memory_order_relaxed)) return;
        admitAhead(true);
      }
      const int t = take();
      if (t < 0) {
        if (next_.load(std::memory_order_relaxed) < tiles_) starved_.store(true, std::memory_order_relaxed);
        return;
      }
      try {
        work_(lane, t);
      } catch (...) {
        fail(t);
        return;
      }
      worked_[t].store(true, std::memory_order_release);
      finishWorked();
    }
  }

  // Finishes, in order, the tiles worked whose predecessors are all finished. One thread at
  // a time finishes: a thread that finds another at it leaves its tile to that one, which
  // looks again before it stops (each request is counted, so none is missed).
  void finishWorked() {
    if (requests_.fetch_add(1, std::memory_order_acq_rel) != 0) return;
    long seen = 1;
    for (;;) {
      for (int f = finished_.load(std::memory_order_relaxed);
           f < tiles_ && !broken_.load(std::memory_order_relaxed) && worked_[f].load(std::memory_order_acquire); ++f) {
        try {
          finish_(f);
        } catch (...) {
          broken_.store(true, std::memory_order_relaxed);  // no later tile is finished
          fail(f);
          break;
        }
        finished_.store(f + 1, std::memory_order_release);
        if (needs_) wakeWaiting();
      }
      const long left = requests_.fetch_sub(seen, std::memory_order_acq_rel) - seen;
      if (left == 0) return;
      seen = left;
    }
  }

  // Stops the walk; keeps the exception of the earliest failed tile.
  void fail(int tile) {
    stop_.store(true, std::memory_order_relaxed);
    wakeWaiting();
    const std::lock_guard<std::mutex> hold(errorLock_);
    if (tile < errorTile_) {
      errorTile_ = tile;
      error_ = std::current_exception();
    }
  }

  const int tiles_, lanes_, slots_;
  const std::function<bool(int)>& admit_;
  const std::function<void(int, int)>& work_;
  const std::function<void(int)>& finish_;
  const std::function<bool()>& goOn_;
  const std::function<int(int)>& needs_;
  const std::thread::id caller_ = std::this_thread::get_id();
  std::unique_ptr<std::atomic<bool>[]> worked_;
  std::atomic<int> admitted_{0}, next_{0}, finished_{0};
  std::atomic<long> requests_{0};
  std::atomic<bool> stop_{false}, starved_{false};
  bool stopped_ = false;  // admit or goOn refused (the calling thread's)
  std::atomic<bool> broken_{false};  // a finish failed
  std::mutex finishLock_;  // with finishedMore_: lanes waiting for needed tiles
  std::condition_variable finishedMore_;
  std::mutex errorLock_;
  int errorTile_ = INT_MAX;
  std::exception_ptr error_;
};

}  // namespace

bool runTileLanes(int tiles, int lanes, int threadsPerLane, const std::function<bool(int)>& admit,
                  const std::function<void(int, int)>& work, const std::function<void(int)>& finish,
                  const std::function<bool()>& goOn, const std::function<int(int)>& needs) {
  if (lanes <= 1 || tiles <= 1) {
    for (int t = 0; t < tiles; ++t) {
      if (!admit(t)) return false;
      work(0, t);
      finish(t);
    }
    return true;
  }
  LaneWalk walk(tiles, lanes, admit, work, finish, goOn, needs);
  return walk.run(threadsPerLane);
}

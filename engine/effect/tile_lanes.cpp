#include "effect/tile_lanes.h"

#include <omp.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

bool runInOrder(int tiles, const std::function<bool(int)>& admit, const std::function<void(int, int)>& work,
                const std::function<void(int)>& finish) {
  for (int t = 0; t < tiles; ++t) {
    if (!admit(t)) return false;
    work(0, t);
    finish(t);
  }
  return true;
}

// What the calling thread and the lanes share, under `mutex`.
struct LaneQueue {
  std::mutex mutex;
  std::condition_variable changed;
  int admitted = 0;   // tiles that lanes may start
  int started = 0;    // tiles taken by a lane
  bool stop = false;  // no further tile is started
  std::vector<char> done;
  std::vector<std::exception_ptr> errors;
};

// The calling thread's OpenMP team size for the walk, restored on the way out.
class TeamSize {
 public:
  explicit TeamSize(int threads) : saved_(omp_get_max_threads()) { omp_set_num_threads(threads); }
  ~TeamSize() { omp_set_num_threads(saved_); }
  TeamSize(const TeamSize&) = delete;
  TeamSize& operator=(const TeamSize&) = delete;

 private:
  int saved_;
};

}  // namespace

bool runTileLanes(int tiles, int lanes, int threadsPerLane, const std::function<bool(int)>& admit,
                  const std::function<void(int, int)>& work, const std::function<void(int)>& finish) {
  if (lanes <= 1 || tiles <= 1) return runInOrder(tiles, admit, work, finish);

  LaneQueue q;
  q.done.assign(static_cast<std::size_t>(tiles), 0);
  q.errors.resize(static_cast<std::size_t>(tiles));
  const auto lane = [&](int index) {
    omp_set_num_threads(threadsPerLane);
    for (;;) {
      int tile;
      {
        std::unique_lock<std::mutex> lock(q.mutex);
        q.changed.wait(lock, [&] { return q.stop || q.started < q.admitted; });
        if (q.stop) return;
        tile = q.started++;
      }
      try {
        work(index, tile);
      } catch (...) {
        q.errors[tile] = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.done[tile] = 1;
      }
      q.changed.notify_all();
    }
  };

  std::vector<std::thread> threads;
  const auto stopLanes = [&] {
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      q.stop = true;
    }
    q.changed.notify_all();
    for (std::thread& t : threads) t.join();
    threads.clear();
  };
  try {
    for (int i = 0; i < lanes; ++i) threads.emplace_back(lane, i);
  } catch (const std::system_error&) {
    stopLanes();
    return runInOrder(tiles, admit, work, finish);
  }

  TeamSize team(threadsPerLane);  // writing tiles back shares the cores with the lanes
  try {
    for (int next = 0; next < tiles; ++next) {
      // Admit tiles while slots are free: at most `lanes` tiles between admitted and finished.
      while (q.admitted < tiles && q.admitted - next < lanes) {
        if (!admit(q.admitted)) {
          stopLanes();
          return false;
        }
        {
          std::lock_guard<std::mutex> lock(q.mutex);
          ++q.admitted;
        }
        q.changed.notify_all();
      }
      {
        std::unique_lock<std::mutex> lock(q.mutex);
        q.changed.wait(lock, [&] { return q.done[next] != 0; });
      }
      if (q.errors[next]) std::rethrow_exception(q.errors[next]);
      finish(next);
    }
  } catch (...) {
    stopLanes();
    throw;
  }
  stopLanes();
  return true;
}

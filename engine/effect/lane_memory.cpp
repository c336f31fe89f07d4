/*
 * Keeps the effect's working memory between calls, so that a following call can reuse it.
 * takeLaneMemory hands over the kept set or a new one, and returnLaneMemory gives it back once its
 * guards are found intact. One mutex protects the kept set, its last use and the timer flag, while
 * the releasing itself happens outside the lock. A detached timer thread frees a set that stays
 * idle.
 */
#include "effect/lane_memory.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "effect/release_steps.h"

// Creates the works up to this lane on demand. References stay valid when the vector grows, since
// it holds pointers, but the growth is not locked.
SorbelTileWork& LaneMemory::work(int lane) {
  while (static_cast<int>(works.size()) <= lane) works.push_back(std::make_unique<SorbelTileWork>());
  return *works[lane];
}

// Slot i owns entries 3i to 3i + 2, so slot 2 needs nine. Planes of the right size are reused with
// their old contents; the caller only borrows them.
void LaneMemory::slot(int i, int w, int h, GIMG<float>* planes[3]) {
  if (static_cast<int>(slots.size()) < 3 * (i + 1)) slots.resize(3 * (i + 1));
  for (int c = 0; c < 3; ++c) {
    std::unique_ptr<GIMG<float>>& p = slots[3 * i + c];
    if (!p || p->width != w || p->height != h) {
      if (p) p->release();
      p.reset();
      p = std::make_unique<GIMG<float>>(w, h);
    }
    planes[c] = p.get();
  }
}

bool LaneMemory::guardsIntact() const {
  for (const auto& w : works)
    if (!w->guardsIntact()) return false;
  for (const auto& p : slots)
    if (p && !p->guardIntact()) return false;
  return true;
}

void LaneMemory::release() {
  ReleaseSteps steps;
  for (auto& w : works) steps([&w] { w->release(); });
  for (auto& p : slots)
    if (p) steps([&p] { p->release(); });
  works.clear();
  slots.clear();
  // Last, so that if it throws, both vectors are already empty.
  steps.finish();
}

namespace {

using Clock = std::chrono::steady_clock;

// The kept memory and its idle timer: a thread that sleeps until the memory has gone
// unused for the idle time, releases it and ends.
class KeptMemory {
 public:
  static KeptMemory& instance() {
    static KeptMemory* kept = new KeptMemory;  // never destroyed: the timer may outlive static destructors
    return *kept;
  }

  // Moving the set out leaves kept_ null, so a second caller at the same time gets a fresh one.
  std::unique_ptr<LaneMemory> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_ ? std::move(kept_) : std::make_unique<LaneMemory>();
  }

  void keep(std::unique_ptr<LaneMemory> memory) {
    std::unique_ptr<LaneMemory> spare;  // a second call's memory: released outside the lock
    {
      std::lock_guard<std::mutex> lock(mutex_);
      spare = std::move(kept_);
      kept_ = std::move(memory);
      lastUse_ = Clock::now();
      if (!timerRunning_) {
        try {
          // The new thread first waits for mutex_, which is held here, so it cannot clear
          // timerRunning_ before the next line sets it.
          std::thread(&KeptMemory::timer, this).detach();
          timerRunning_ = true;
        } catch (const std::system_error&) {
          spare = std::move(kept_);  // no timer, nothing kept
        }
      }
    }
    releaseQuietly(std::move(spare));
  }

  // Does not wake the timer, which finds kept_ null at its deadline and ends, or carries on with a
  // set kept since.
  void drop() {
    std::unique_ptr<LaneMemory> memory;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      memory = std::move(kept_);
    }
    releaseQuietly(std::move(memory));
  }

 private:
  static void releaseQuietly(std::unique_ptr<LaneMemory> memory) {
    if (!memory) return;
    // An exception leaving the detached timer thread would end the process.
    try {
      memory->release();
    } catch (...) {  // guards were checked when the memory was kept
    }
  }

  void timer() {
    const auto idle = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kLaneMemoryIdleSeconds));
    // The deadline is worked out anew after each wake-up. With an idle time of 10 s and sets kept
    // at 0 s and 6 s, the thread wakes at 10 s and sleeps on until 16 s.
    std::unique_lock<std::mutex> lock(mutex_);
    while (kept_ && Clock::now() < lastUse_ + idle) wake_.wait_until(lock, lastUse_ + idle);
    std::unique_ptr<LaneMemory> memory = std::move(kept_);
    // Cleared under the same lock that empties kept_, so a later keep() knows to start a new
    // timer.
    timerRunning_ = false;
    lock.unlock();
    releaseQuietly(std::move(memory));
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<LaneMemory> kept_;
  Clock::time_point lastUse_;
  bool timerRunning_ = false;
};

}  // namespace

std::unique_ptr<LaneMemory> takeLaneMemory() { return KeptMemory::instance().take(); }

void returnLaneMemory(std::unique_ptr<LaneMemory> memory) {
  if (!memory) return;
  if (!memory->guardsIntact()) {
    memory->release();  // throws the damaged guard's code
    return;
  }
  KeptMemory::instance().keep(std::move(memory));
}

void dropLaneMemory() { KeptMemory::instance().drop(); }

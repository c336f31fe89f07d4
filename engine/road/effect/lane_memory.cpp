#include "road/effect/lane_memory.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "road/effect/release_steps.h"

SorbelTileWork& LaneMemory::work(int lane) {
  if (worksUsed <= lane) worksUsed = lane + 1;
  while (static_cast<int>(works.size()) <= lane) {
    works.push_back(std::make_unique<SorbelTileWork>());
    works.back()->fusion.sharedBlocks = &stripBlocks;
  }
  return *works[lane];
}

void LaneMemory::slot(int i, int w, int h, GIMG<float>* planes[3]) {
  if (slotsUsed <= i) slotsUsed = i + 1;  // lanes that share the memory ask only for slots already made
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

float* LaneMemory::rest(int i, std::size_t floats) {
  if (slotsUsed <= i) slotsUsed = i + 1;
  if (static_cast<int>(rests.size()) < i + 1) rests.resize(static_cast<std::size_t>(i) + 1);
  std::vector<float>& r = rests[static_cast<std::size_t>(i)];
  if (r.size() < floats) r.resize(floats);
  return r.data();
}

bool LaneMemory::guardsIntact() const {
  for (const auto& w : works)
    if (!w->guardsIntact()) return false;
  for (const auto& p : slots)
    if (p && !p->guardIntact()) return false;
  return true;
}

void LaneMemory::trimToUse() {
  ReleaseSteps steps;
  for (std::size_t i = static_cast<std::size_t>(worksUsed); i < works.size(); ++i) steps([&] { works[i]->release(); });
  for (std::size_t i = 3 * static_cast<std::size_t>(slotsUsed); i < slots.size(); ++i)
    if (slots[i]) steps([&] { slots[i]->release(); });
  if (works.size() > static_cast<std::size_t>(worksUsed)) works.resize(static_cast<std::size_t>(worksUsed));
  if (slots.size() > 3 * static_cast<std::size_t>(slotsUsed)) slots.resize(3 * static_cast<std::size_t>(slotsUsed));
  if (rests.size() > static_cast<std::size_t>(slotsUsed)) rests.resize(static_cast<std::size_t>(slotsUsed));
}

void LaneMemory::release() {
  ReleaseSteps steps;
  for (auto& w : works) steps([&w] { w->release(); });
  for (auto& p : slots)
    if (p) steps([&p] { p->release(); });
  works.clear();
  slots.clear();
  rests.clear();
  stripBlocks.release();
  steps.finish();
}

namespace {

using Clock = std::chrono::steady_clock;

// The kept memory and its idle timer: a thread that sleeps until the memory for a large
// image has gone unused for the idle time, releases it and ends. Memory for an image of
// at most kLaneMemoryKeptPixels stays.
class KeptMemory {
 public:
  static KeptMemory& instance() {
    static KeptMemory* kept = new KeptMemory;  // never destroyed: the timer may outlive static destructors
    return *kept;
  }

  std::unique_ptr<LaneMemory> take(LaneMemoryKey key) {
    std::unique_ptr<LaneMemory> memory, spare;  // spare: released outside the lock
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A geometry that comes back after one other (the quick and the faithful pass of a
      // preview in turn) gets memory of its own while the other's stays kept; any other
      // call makes over the memory used last and holds no other (so that a final render
      // after a preview holds one set, as it always did).
      const bool alternating = key == asked_[1] && !(key == asked_[0]);
      asked_[1] = asked_[0];
      asked_[0] = key;
      for (Kept& k : kept_)
        if (k.memory && k.key == key) return std::move(k.memory);
      if (!kept_[0].memory) std::swap(kept_[0], kept_[1]);
      if (alternating && !kept_[1].memory) return std::make_unique<LaneMemory>();
      memory = std::move(kept_[0].memory);
      spare = std::move(kept_[1].memory);
    }
    releaseQuietly(std::move(spare));
    return memory ? std::move(memory) : std::make_unique<LaneMemory>();
  }

  void keep(std::unique_ptr<LaneMemory> memory, LaneMemoryKey key) {
    std::unique_ptr<LaneMemory> spare;  // the least recently used: released outside the lock
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The newest first; an empty entry (taken) goes before one that holds memory.
      if (!kept_[0].memory) std::swap(kept_[0], kept_[1]);
      spare = std::move(kept_[1].memory);
      kept_[1] = std::move(kept_[0]);
      kept_[0] = Kept{std::move(memory), key};
      lastUse_ = now();
      if (!timerRunning_ && anyIdleRelease()) {
        try {
          std::thread(&KeptMemory::timer, this).detach();
          timerRunning_ = true;
        } catch (const std::system_error&) {
          for (Kept& k : kept_)  // no timer: nothing kept that it would release
            if (!k.key.keptForLife()) releaseQuietly(std::move(k.memory));
        }
      }
    }
    releaseQuietly(std::move(spare));
  }

  void drop() {
    std::unique_ptr<LaneMemory> memory[2];
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int i = 0; i < 2; ++i) memory[i] = std::move(kept_[i].memory);
    }
    for (auto& m : memory) releaseQuietly(std::move(m));
  }

  void setClock(const LaneMemoryClock* clock) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      clock_ = clock;
      if (anyIdleRelease()) lastUse_ = now();  // the idle time starts again on the new clock
    }
    wake_.notify_all();
  }

  // A set clock was moved: what has been idle long enough goes now.
  void clockMoved() {
    std::unique_ptr<LaneMemory> memory[2];
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (clock_ && now() >= lastUse_ + idleTime()) takeIdleRelease(memory);
    }
    wake_.notify_all();
    for (auto& m : memory) releaseQuietly(std::move(m));
  }

 private:
  static void releaseQuietly(std::unique_ptr<LaneMemory> memory) {
    if (!memory) return;
    try {
      memory->release();
    } catch (...) {  // guards were checked when the memory was kept
    }
  }

  static Clock::duration idleTime() {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kLaneMemoryIdleSeconds));
  }
  Clock::time_point now() const { return clock_ ? clock_->now() : Clock::now(); }

  // True when kept memory is for an image above kLaneMemoryKeptPixels (under the lock).
  bool anyIdleRelease() const {
    for (const Kept& k : kept_)
      if (k.memory && !k.key.keptForLife()) return true;
    return false;
  }
  // Moves the memory the idle time releases into `memory` (under the lock).
  void takeIdleRelease(std::unique_ptr<LaneMemory> memory[2]) {
    for (int i = 0; i < 2; ++i)
      if (!kept_[i].key.keptForLife()) memory[i] = std::move(kept_[i].memory);
  }

  void timer() {
    const Clock::duration idle = idleTime();
    std::unique_lock<std::mutex> lock(mutex_);
    while (anyIdleRelease() && now() < lastUse_ + idle) {
      if (clock_)
        wake_.wait(lock);  // a set clock moves only when told
      else
        wake_.wait_until(lock, lastUse_ + idle);
    }
    std::unique_ptr<LaneMemory> memory[2];
    takeIdleRelease(memory);
    timerRunning_ = false;
    lock.unlock();
    for (auto& m : memory) releaseQuietly(std::move(m));
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  // The memory of the last two geometries, the most recently used first (a preview at a
  // zoom below 100 % alternates between its quick and its faithful pass).
  struct Kept {
    std::unique_ptr<LaneMemory> memory;
    LaneMemoryKey key;
  };
  Kept kept_[2];
  LaneMemoryKey asked_[2];  // the geometries of the last two calls, the last first
  Clock::time_point lastUse_;
  bool timerRunning_ = false;
  const LaneMemoryClock* clock_ = nullptr;  // nullptr: the steady clock
};

}  // namespace

std::unique_ptr<LaneMemory> takeLaneMemory(LaneMemoryKey key) {
  std::unique_ptr<LaneMemory> memory = KeptMemory::instance().take(key);
  memory->worksUsed = memory->slotsUsed = 0;
  return memory;
}

void returnLaneMemory(std::unique_ptr<LaneMemory> memory, LaneMemoryKey key) {
  if (!memory) return;
  if (!memory->guardsIntact()) {
    memory->release();  // throws the damaged guard's code
    return;
  }
  memory->trimToUse();
  KeptMemory::instance().keep(std::move(memory), key);
}

void dropLaneMemory() { KeptMemory::instance().drop(); }

void setLaneMemoryClock(const LaneMemoryClock* clock) { KeptMemory::instance().setClock(clock); }

void laneMemoryClockMoved() { KeptMemory::instance().clockMoved(); }

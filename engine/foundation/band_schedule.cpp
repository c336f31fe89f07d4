#include "foundation/band_schedule.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "foundation/parallel.h"

namespace vl {

int BandSchedule::addStep(long tasks) {
  firstOf_.push_back(firstOf_.back() + std::max(0L, tasks));
  return static_cast<int>(firstOf_.size()) - 2;
}

void BandSchedule::after(int step, long task, int from, long first, long last) {
  const int steps = static_cast<int>(firstOf_.size()) - 1;
  if (from < 0 || from >= step || step >= steps) throw std::invalid_argument("a step waits only for steps declared before it");
  const long producers = firstOf_[from + 1] - firstOf_[from];
  if (task < 0 || task >= firstOf_[step + 1] - firstOf_[step]) return;
  first = std::max(0L, first);
  last = std::min(producers - 1, last);
  for (long p = first; p <= last; ++p) waits_.emplace_back(firstOf_[from] + p, firstOf_[step] + task);
}

void BandSchedule::afterNear(int step, int from, long reach) {
  const int steps = static_cast<int>(firstOf_.size()) - 1;
  if (from < 0 || from >= step || step >= steps) throw std::invalid_argument("a step waits only for steps declared before it");
  for (long b = 0; b < firstOf_[step + 1] - firstOf_[step]; ++b) after(step, b, from, b - reach, b + reach);
}

namespace {

// The tasks made ready, in the order they were: each task is added at most once, so a
// slot a task is enough. A slot is claimed, then written; a taker that finds the next
// slot claimed but not yet written leaves it to the thread writing it, which runs the
// ready tasks once it has.
class ReadyList {
 public:
  explicit ReadyList(long tasks) : slots_(new std::atomic<long>[static_cast<std::size_t>(tasks)]) {
    for (long i = 0; i < tasks; ++i) slots_[i].store(-1, std::memory_order_relaxed);
  }
  void add(long task) { slots_[added_.fetch_add(1, std::memory_order_relaxed)].store(task, std::memory_order_release); }
  bool take(long* task) {
    long next = taken_.load(std::memory_order_relaxed);
    for (;;) {
      if (next >= added_.load(std::memory_order_relaxed)) return false;
      const long t = slots_[next].load(std::memory_order_acquire);
      if (t < 0) return false;
      if (taken_.compare_exchange_weak(next, next + 1, std::memory_order_relaxed)) {
        *task = t;
        return true;
      }
    }
  }

 private:
  std::unique_ptr<std::atomic<long>[]> slots_;
  std::atomic<long> added_{0};
  std::atomic<long> taken_{0};
};

}  // namespace

void BandSchedule::runTasks(TaskFn fn, void* ctx, int maxThreads) {
  const long total = tasks();
  if (total == 0) return;
  // Each task's count of waits, and its consumers grouped by producer.
  std::vector<long> dependentsAt(static_cast<std::size_t>(total) + 1, 0);
  std::unique_ptr<std::atomic<long>[]> missing(new std::atomic<long>[static_cast<std::size_t>(total)]);
  for (long k = 0; k < total; ++k) missing[k].store(0, std::memory_order_relaxed);
  for (const auto& e : waits_) {
    missing[e.second].fetch_add(1, std::memory_order_relaxed);
    ++dependentsAt[static_cast<std::size_t>(e.first) + 1];
  }
  for (long k = 0; k < total; ++k) dependentsAt[k + 1] += dependentsAt[k];
  std::vector<long> dependents(waits_.size());
  {
    std::vector<long> fill(dependentsAt.begin(), dependentsAt.end() - 1);
    for (const auto& e : waits_) dependents[static_cast<std::size_t>(fill[e.first]++)] = e.second;
  }
  std::vector<long> seeds;
  for (long k = 0; k < total; ++k)
    if (missing[k].load(std::memory_order_relaxed) == 0) seeds.push_back(k);
  const long seedCount = static_cast<long>(seeds.size());

  ReadyList ready(total);
  std::atomic<long> started{0};
  // Tasks above a failed one are skipped (they may wait for it); those below still run,
  // as they wait for none of the failed ones.
  std::atomic<long> lowestFailed{LONG_MAX};
  std::mutex errorLock;
  std::exception_ptr error;  // of task lowestFailed
  // Runs one task and readies those whose last wait it was; true when it readied one.
  const auto runOne = [&](long task) {
    if (task > lowestFailed.load(std::memory_order_relaxed)) return false;
    const int step = static_cast<int>(std::upper_bound(firstOf_.begin(), firstOf_.end(), task) - firstOf_.begin()) - 1;
    try {
      fn(ctx, step, task - firstOf_[step]);
    } catch (...) {
      std::lock_guard<std::mutex> hold(errorLock);
      if (task < lowestFailed.load(std::memory_order_relaxed)) {
        lowestFailed.store(task, std::memory_order_relaxed);
        error = std::current_exception();
      }
      return false;
    }
    bool readied = false;
    for (long k = dependentsAt[task]; k < dependentsAt[task + 1]; ++k)
      if (missing[dependents[k]].fetch_sub(1, std::memory_order_acq_rel) == 1) {
        ready.add(dependents[k]);
        readied = true;
      }
    return readied;
  };
  parallelFor(
      seedCount, 1,
      [&](long s0, long s1) {
        for (long s = s0; s < s1; ++s) {
          started.fetch_add(1, std::memory_order_relaxed);
          const bool readied = runOne(seeds[s]);
          // Seeds come first while any is left to start; after that, every thread helps
          // with the ready tasks.
          if (readied || started.load(std::memory_order_relaxed) >= seedCount) {
            long task;
            while (ready.take(&task)) runOne(task);
          }
        }
      },
      maxThreads);
  if (error) std::rethrow_exception(error);
}

}  // namespace vl

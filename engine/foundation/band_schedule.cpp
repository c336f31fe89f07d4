#include "foundation/band_schedule.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "foundation/parallel.h"

namespace vl {
namespace {

// One run's state, all of it under `lock` but the tasks' own work. Tasks are numbered
// across the steps: step s has numbers first[s] .. first[s + 1] - 1.
struct Dataflow {
  std::vector<long> first;
  std::vector<long> missing;       // waits not yet over, a task
  std::vector<long> dependentsAt;  // task k's dependents are dependents[dependentsAt[k] ..]
  std::vector<long> dependents;
  std::vector<std::vector<long>> ready;  // a step's ready tasks, in the order they became ready
  std::vector<std::size_t> taken;        // of each step's ready tasks
  long finished = 0;                     // tasks run or skipped
  int sleeping = 0;                      // threads waiting for a task
  int wakeups = 0;                       // of them, those woken for a task
  long lowestFailed = LONG_MAX;
  std::exception_ptr error;  // of task lowestFailed
  std::mutex lock;
  std::condition_variable wake;

  long total() const { return first.back(); }
  int stepOf(long task) const {
    return static_cast<int>(std::upper_bound(first.begin(), first.end(), task) - first.begin()) - 1;
  }
  // The ready task of the latest step, the earliest ready in it.
  bool take(long* task) {
    for (std::size_t s = ready.size(); s-- > 0;)
      if (taken[s] < ready[s].size()) {
        *task = ready[s][taken[s]++];
        return true;
      }
    return false;
  }
  void makeReady(long task) { ready[static_cast<std::size_t>(stepOf(task))].push_back(task); }
};

// Runs ready tasks until every task is done; sleeps while none is ready.
void work(Dataflow& d, const std::vector<const std::function<void(long)>*>& runs) {
  std::unique_lock<std::mutex> hold(d.lock);
  for (;;) {
    long task;
    while (!d.take(&task)) {
      if (d.finished == d.total()) return;
      ++d.sleeping;
      d.wake.wait(hold, [&d] { return d.wakeups > 0 || d.finished == d.total(); });
      --d.sleeping;
      if (d.wakeups > 0) --d.wakeups;
    }
    // Tasks above a failed one are skipped (they may wait for it); those below run.
    const bool skip = task > d.lowestFailed;
    std::exception_ptr failed;
    if (!skip) {
      hold.unlock();
      const int step = d.stepOf(task);
      try {
        (*runs[static_cast<std::size_t>(step)])(task - d.first[static_cast<std::size_t>(step)]);
      } catch (...) {
        failed = std::current_exception();
      }
      hold.lock();
    }
    if (failed && task < d.lowestFailed) {
      d.lowestFailed = task;
      d.error = std::move(failed);
    }
    long madeReady = 0;
    for (long k = d.dependentsAt[task]; k < d.dependentsAt[task + 1]; ++k) {
      const long next = d.dependents[k];
      if (--d.missing[next] == 0) {
        d.makeReady(next);
        ++madeReady;
      }
    }
    if (++d.finished == d.total()) {
      d.wake.notify_all();
      return;
    }
    // This thread takes one of them; sleeping threads not yet woken take the others.
    for (long k = 1; k < madeReady && d.wakeups < d.sleeping; ++k) {
      ++d.wakeups;
      d.wake.notify_one();
    }
  }
}

}  // namespace

void BandSchedule::Waits::add(long first, long last) {
  first = std::max(0L, first);
  last = std::min(tasks_ - 1, last);
  if (first > last) return;
  to_->push_back(first);
  to_->push_back(last);
}

int BandSchedule::addStep(long tasks, std::function<void(long)> run) {
  const long first = steps_.empty() ? 0 : steps_.back().first + steps_.back().tasks;
  steps_.push_back({first, std::max(0L, tasks), std::move(run)});
  return static_cast<int>(steps_.size()) - 1;
}

void BandSchedule::after(int step, int from, const std::function<void(long, Waits&)>& waits) {
  if (from < 0 || from >= step || step >= static_cast<int>(steps_.size()))
    throw std::invalid_argument("a step waits only for steps declared before it");
  const Step& consumer = steps_[static_cast<std::size_t>(step)];
  const Step& producer = steps_[static_cast<std::size_t>(from)];
  std::vector<long> runs;
  for (long t = 0; t < consumer.tasks; ++t) {
    runs.clear();
    Waits w(producer.tasks, &runs);
    waits(t, w);
    for (std::size_t r = 0; r < runs.size(); r += 2)
      for (long p = runs[r]; p <= runs[r + 1]; ++p) waits_.emplace_back(producer.first + p, consumer.first + t);
  }
}

void BandSchedule::afterNear(int step, int from, long reach) {
  after(step, from, [reach](long b, Waits& w) { w.add(b - reach, b + reach); });
}

void BandSchedule::run(int maxThreads) {
  Dataflow d;
  d.first.assign(1, 0);
  long widest = 0;
  for (const Step& s : steps_) {
    d.first.push_back(d.first.back() + s.tasks);
    widest = std::max(widest, s.tasks);
  }
  const long total = d.total();
  if (total == 0) return;
  // Each task's count of waits, and its consumers grouped by producer.
  const std::vector<std::pair<long, long>>& edges = waits_;
  d.missing.assign(static_cast<std::size_t>(total), 0);
  d.dependentsAt.assign(static_cast<std::size_t>(total) + 1, 0);
  for (const auto& e : edges) {
    ++d.missing[static_cast<std::size_t>(e.second)];
    ++d.dependentsAt[static_cast<std::size_t>(e.first) + 1];
  }
  for (long k = 0; k < total; ++k) d.dependentsAt[k + 1] += d.dependentsAt[k];
  d.dependents.resize(edges.size());
  std::vector<long> fill(d.dependentsAt.begin(), d.dependentsAt.end() - 1);
  for (const auto& e : edges) d.dependents[static_cast<std::size_t>(fill[e.first]++)] = e.second;
  d.ready.resize(steps_.size());
  d.taken.assign(steps_.size(), 0);
  for (std::size_t s = 0; s < steps_.size(); ++s) d.ready[s].reserve(static_cast<std::size_t>(steps_[s].tasks));
  for (long k = 0; k < total; ++k)
    if (d.missing[k] == 0) d.makeReady(k);

  std::vector<const std::function<void(long)>*> stepRuns;
  for (const Step& s : steps_) stepRuns.push_back(&s.run);
  const int threads = maxThreads > 0 ? std::min(maxThreads, parallelThreads()) : parallelThreads();
  const long team = std::min<long>(std::max(1, threads), widest);
  parallelChunks(team, 1, [&](long, long, long) { work(d, stepRuns); }, static_cast<int>(team));
  if (d.error) std::rethrow_exception(d.error);
}

}  // namespace vl

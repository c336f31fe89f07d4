// A dataflow over the bands of rows of an image: the caller declares steps, each of a
// number of tasks (a band, or a strip of a few bands, a task), and which tasks of earlier
// steps a task waits for (the bands near it whose results it reads); run() then runs
// every task once, each after the tasks it waits for.
//
// Tasks are numbered step by step in the order declared (step 0's tasks first). The tasks
// that wait for none (the seeds) are the chunks of one call of the engine's parallel
// helper, in their numbering order. A task is ready when its last wait ends; the thread
// that ended it puts it on a list of ready tasks (lock-free, first in first out) and,
// before it starts another seed, runs ready tasks until the list is empty. So a ready task
// never waits for a thread to wake: the thread that made it ready is there to run it, and
// no thread sleeps or spins for one. Once every seed has been started, a thread also runs
// the ready tasks others made. A result made only by the tasks' own arithmetic is the
// same for any thread count and run.
//
// An exception thrown by a task never leaves a thread of the team: the tasks numbered above
// it are skipped (those below still run, as they wait for none of the failed ones) and the
// exception of the lowest-numbered failed task is rethrown on the calling thread once
// every task has stopped.
#pragma once
#include <type_traits>
#include <utility>
#include <vector>

namespace vl {

class BandSchedule {
 public:
  // Adds a step of `tasks` tasks; returns the step's number (0, 1, ... in the order
  // added).
  int addStep(long tasks);

  // Task `task` of step `step` waits for tasks first .. last of the earlier step `from`
  // (clipped to that step's tasks; none when last < first). Throws std::invalid_argument
  // unless from < step.
  void after(int step, long task, int from, long first, long last);

  // Every task b of `step` waits for tasks b - reach .. b + reach of step `from`: a band
  // that reads the results of the bands within `reach` of it.
  void afterNear(int step, int from, long reach);

  // Tasks declared, over every step.
  long tasks() const { return firstOf_.back(); }

  // Runs run(step, task) for every task on at most maxThreads threads (0: the helper's
  // thread count), then rethrows the exception of the lowest-numbered failed task, if any.
  template <class Run>
  void run(Run&& run, int maxThreads = 0) {
    using R = std::remove_reference_t<Run>;
    runTasks([](void* ctx, int step, long task) { (*static_cast<R*>(ctx))(step, task); },
             const_cast<void*>(static_cast<const void*>(&run)), maxThreads);
  }

 private:
  using TaskFn = void (*)(void* ctx, int step, long task);
  void runTasks(TaskFn fn, void* ctx, int maxThreads);

  std::vector<long> firstOf_{0};              // number of each step's task 0, then the total
  std::vector<std::pair<long, long>> waits_;  // numbers of a producer and of its consumer
};

}  // namespace vl

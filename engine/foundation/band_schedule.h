// A dataflow over the bands of rows of an image: the caller declares steps, each of a
// number of tasks (usually one a band, or a few bands a task), and for each step which
// tasks of earlier steps a task waits for (usually the bands near it whose results it
// reads); run() then runs every task once its waits are over.
//
// The tasks run on a team of the engine's parallel helper (vl::parallelChunks), no larger
// than the widest step or the thread count. A thread takes the ready task of the latest
// step first (the one that uses what was just made, while it is in the cache), and in a
// step the task that became ready first; a thread with nothing ready sleeps until a task
// it may run is ready or every task is done (no spinning). So a result made only by the
// tasks' own arithmetic is the same for any thread count and run.
//
// Tasks are numbered step by step in the order declared (step 0's tasks first). An
// exception thrown by a task never leaves a thread of the team: the tasks numbered above
// it are skipped (those below still run, as they wait for none of the failed ones) and
// the exception of the lowest-numbered failed task is rethrown on the calling thread
// once every task has stopped.
#pragma once
#include <functional>
#include <utility>
#include <vector>

namespace vl {

class BandSchedule {
 public:
  // The runs of an earlier step's tasks a task waits for.
  class Waits {
   public:
    // Tasks first .. last (clipped to the step's tasks; none when last < first).
    void add(long first, long last);

   private:
    friend class BandSchedule;
    Waits(long tasks, std::vector<long>* to) : tasks_(tasks), to_(to) {}
    long tasks_;
    std::vector<long>* to_;
  };

  // Adds a step of `tasks` tasks, each run as run(task); returns the step's number (0, 1,
  // ... in the order added).
  int addStep(long tasks, std::function<void(long task)> run);

  // Task t of `step` waits for the tasks of the earlier step `from` that waits(t, w)
  // names through w.add (called here, for every task of the step). Throws
  // std::invalid_argument unless from < step.
  void after(int step, int from, const std::function<void(long task, Waits& w)>& waits);

  // Task b of `step` waits for tasks b - reach .. b + reach of the earlier step `from`:
  // a band that reads the results of the bands within `reach` of it.
  void afterNear(int step, int from, long reach);

  // Runs every task on at most maxThreads threads (0: the helper's thread count), then
  // rethrows the exception of the lowest-numbered failed task, if any.
  void run(int maxThreads = 0);

 private:
  struct Step {
    long first;  // number of the step's task 0
    long tasks;
    std::function<void(long)> run;
  };
  std::vector<Step> steps_;
  std::vector<std::pair<long, long>> waits_;  // numbers of a producer and of its consumer
};

}  // namespace vl

#include "core/parallel.h"

#include <linux/futex.h>
#include <omp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vl {
namespace {

// True on pool threads and on a caller while it works on its own chunks.
thread_local bool tInsideChunk = false;
// Threads a call made from inside a chunk may use (parallelTeams raises it for its chunks).
thread_local int tInnerThreads = 1;

// Pool threads at most: the runtime's thread count (or the processors, if more). A call
// of T threads needs T - 1 helpers, and teams inside parallelTeams share out the same T.
// A call that finds too few idle (helpers of the last call not back yet, or another
// caller's call running) works with fewer: its result is the same, and the pool does not
// grow threads, each with its own scratch, that wait for work most of the time.
int maxPoolThreads() {
  static const int most =
      std::max({4, static_cast<int>(std::thread::hardware_concurrency()), omp_get_max_threads()});
  return most;
}

// A word a thread sleeps on until another changes it (Linux futex; no spinning).
void sleepWhile(std::atomic<uint32_t>& word, uint32_t value) {
  while (word.load(std::memory_order_acquire) == value)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}
void wakeAll(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

struct Worker;

constexpr uint32_t kCallerAsleep = 2;

// The caller's wait for the last chunks of its call: it sleeps unless they are done, and
// says so, so that the last chunk makes a wake-up call only for a caller that sleeps.
void awaitDone(std::atomic<uint32_t>& done) {
  uint32_t running = 0;
  if (done.compare_exchange_strong(running, kCallerAsleep, std::memory_order_acq_rel)) sleepWhile(done, kCallerAsleep);
}

// One call's work. The caller and every helper it rang hold a reference; the last one to
// let go deletes it, so a helper that wakes after the work is done touches nothing of the
// caller's. The caller waits for its chunks only, never for helpers to arrive.
struct Job {
  detail::ChunkFn fn = nullptr;
  void* ctx = nullptr;
  long n = 0;
  long grain = 1;
  long chunks = 0;
  int innerThreads = 1;
  std::atomic<long> next{0};       // next chunk to take
  std::atomic<long> finished{0};   // chunks run (or skipped after a failure)
  std::atomic<bool> failed{false};
  std::atomic<uint32_t> done{0};   // 1 once every chunk finished; kCallerAsleep while the caller sleeps
  std::atomic<int> refs{1};
  std::vector<Worker*> helpers;    // rung as a binary tree: helper i rings 2i + 2 and 2i + 3
  std::mutex errorLock;
  long errorChunk = -1;
  std::exception_ptr error;

  void release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

struct Worker {
  std::atomic<uint32_t> bell{0};
  Job* job = nullptr;  // set before the bell rings
  int index = 0;       // place in job->helpers
};

void ring(Worker* w) {
  w->bell.store(1, std::memory_order_release);
  wakeAll(w->bell);
}

// Rings the helpers below `index` in the job's wake-up tree (the caller is -1).
void ringChildren(Job& job, int index) {
  for (int child : {2 * index + 2, 2 * index + 3})
    if (child < static_cast<int>(job.helpers.size())) ring(job.helpers[static_cast<std::size_t>(child)]);
}

// Takes chunks until none is left. Chunks are taken in order and every taken chunk is
// run to its end (or skipped once a chunk failed), so the lowest failed chunk is always
// among those that ran: the error reported does not depend on timing.
void work(Job& job) {
  const int outerInner = tInnerThreads;
  for (;;) {
    const long chunk = job.next.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= job.chunks) break;
    if (!job.failed.load(std::memory_order_relaxed)) {
      const long begin = chunk * job.grain;
      const long end = std::min(job.n, begin + job.grain);
      tInnerThreads = job.innerThreads;
      try {
        job.fn(job.ctx, chunk, begin, end);
      } catch (...) {
        std::lock_guard<std::mutex> lock(job.errorLock);
        if (job.errorChunk < 0 || chunk < job.errorChunk) {
          job.errorChunk = chunk;
          job.error = std::current_exception();
        }
        job.failed.store(true, std::memory_order_relaxed);
      }
      tInnerThreads = outerInner;
    }
    if (job.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == job.chunks) {
      if (job.done.exchange(1, std::memory_order_acq_rel) == kCallerAsleep) wakeAll(job.done);
    }
  }
}

class Pool {
 public:
  static Pool& instance() {
    static Pool* pool = new Pool;  // never destroyed: its threads may outlive static destructors
    return *pool;
  }

  void run(Job& job, int helpers) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (static_cast<int>(idle_.size()) < helpers && threads_ < maxPoolThreads()) {
        Worker* w = new Worker;
        try {
          std::thread(&Pool::loop, this, w).detach();
        } catch (const std::system_error&) {
          delete w;
          break;  // fewer helpers; the caller works through what is left
        }
        ++threads_;
        idle_.push_back(w);
      }
      const int count = std::min<int>(helpers, static_cast<int>(idle_.size()));
      job.helpers.assign(idle_.end() - count, idle_.end());
      idle_.resize(idle_.size() - static_cast<std::size_t>(count));
    }
    job.refs.fetch_add(static_cast<int>(job.helpers.size()), std::memory_order_relaxed);
    for (std::size_t i = 0; i < job.helpers.size(); ++i) {
      job.helpers[i]->job = &job;
      job.helpers[i]->index = static_cast<int>(i);
    }
    // The caller rings the first two; each helper rings two more as it wakes, so no
    // thread makes more than two wake-up calls.
    ringChildren(job, -1);
    // Inside chunks, OpenMP regions (of code not yet on this helper) run on one thread,
    // as on the pool threads, instead of starting a team of every core per chunk.
    const bool outer = tInsideChunk;
    const int ompThreads = omp_get_max_threads();
    tInsideChunk = true;
    omp_set_num_threads(1);
    work(job);
    omp_set_num_threads(ompThreads);
    tInsideChunk = outer;
    awaitDone(job.done);
  }

 private:
  void loop(Worker* self) {
    tInsideChunk = true;
    omp_set_num_threads(1);
    for (;;) {
      sleepWhile(self->bell, 0);
      self->bell.store(0, std::memory_order_relaxed);
      Job* job = self->job;
      self->job = nullptr;
      ringChildren(*job, self->index);
      work(*job);
      {
        // Idle again before letting go of the job, so that the next call finds it. A call
        // that rings it now leaves the bell set, and the wait below returns at once.
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(self);
      }
      job->release();
    }
  }

  std::mutex mutex_;
  std::vector<Worker*> idle_;  // most recently idle last: its caches are the warmest
  int threads_ = 0;
};

}  // namespace

int parallelThreads() {
  if (tInsideChunk) return tInnerThreads;
  if (omp_in_parallel()) return 1;
  return std::max(1, omp_get_max_threads());
}

namespace detail {

void runChunks(long n, long grain, int maxThreads, int innerThreads, ChunkFn fn, void* ctx) {
  grain = std::max(1L, grain);
  const long chunks = chunkCount(n, grain);
  if (chunks == 0) return;
  const int limit = maxThreads > 0 ? std::min(maxThreads, parallelThreads()) : parallelThreads();
  const int team = static_cast<int>(std::min<long>(limit, chunks));
  if (team <= 1) {
    for (long c = 0; c < chunks; ++c) fn(ctx, c, c * grain, std::min(n, (c + 1) * grain));
    return;
  }
  Job* job = new Job;
  job->fn = fn;
  job->ctx = ctx;
  job->n = n;
  job->grain = grain;
  job->chunks = chunks;
  job->innerThreads = std::max(1, innerThreads);
  Pool::instance().run(*job, team - 1);
  const std::exception_ptr error = job->error;
  job->release();
  if (error) std::rethrow_exception(error);
}

}  // namespace detail
}  // namespace vl

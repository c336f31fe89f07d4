#include "core/parallel.h"

#include <omp.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace vl {
namespace {

// True on pool threads and on a caller while it works on its own chunks.
thread_local bool tInsideChunk = false;

constexpr int kMaxPoolThreads = 512;

struct Job {
  detail::ChunkFn fn = nullptr;
  void* ctx = nullptr;
  long n = 0;
  long grain = 1;
  long chunks = 0;
  std::atomic<long> next{0};
  std::atomic<bool> failed{false};
  // Under the pool's mutex:
  int seats = 0;   // pool threads that may still join
  int active = 0;  // pool threads working on the job
  long errorChunk = -1;
  std::exception_ptr error;
  std::condition_variable left;  // active fell to 0
};

class Pool {
 public:
  static Pool& instance() {
    static Pool* pool = new Pool;  // never destroyed: its threads may outlive static destructors
    return *pool;
  }

  void run(Job& job, int helpers) {
    bool wakeAll;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job.seats = helpers;
      queue_.push_back(&job);
      for (int missing = helpers - idle_; missing > 0 && threads_ < kMaxPoolThreads; --missing) {
        try {
          std::thread(&Pool::worker, this).detach();
        } catch (const std::system_error&) {
          break;  // fewer helpers; the caller works through what is left
        }
        ++threads_;
        ++idle_;  // counted idle until it takes its first job
      }
      wakeAll = helpers >= idle_;
    }
    if (wakeAll) {
      wake_.notify_all();
    } else {
      for (int i = 0; i < helpers; ++i) wake_.notify_one();
    }

    const bool outer = tInsideChunk;
    tInsideChunk = true;
    work(job);
    tInsideChunk = outer;

    std::unique_lock<std::mutex> lock(mutex_);
    if (job.seats > 0) {
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (*it == &job) {
          queue_.erase(it);
          break;
        }
      }
      job.seats = 0;
    }
    job.left.wait(lock, [&] { return job.active == 0; });
  }

 private:
  void worker() {
    tInsideChunk = true;
    std::unique_lock<std::mutex> lock(mutex_);
    bool counted = true;  // run() counted this thread idle when it started it
    for (;;) {
      if (!counted) ++idle_;
      wake_.wait(lock, [&] { return !queue_.empty(); });
      --idle_;
      counted = false;
      Job* job = queue_.front();
      if (--job->seats <= 0) queue_.pop_front();
      ++job->active;
      lock.unlock();
      work(*job);
      lock.lock();
      if (--job->active == 0) job->left.notify_all();
    }
  }

  void work(Job& job) {
    while (!job.failed.load(std::memory_order_relaxed)) {
      const long chunk = job.next.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= job.chunks) break;
      const long begin = chunk * job.grain;
      const long end = std::min(job.n, begin + job.grain);
      try {
        job.fn(job.ctx, chunk, begin, end);
      } catch (...) {
        // Chunks are taken in order and every taken chunk finishes, so the lowest failed
        // chunk is always among those that ran: the error reported does not depend on timing.
        std::lock_guard<std::mutex> lock(mutex_);
        if (job.errorChunk < 0 || chunk < job.errorChunk) {
          job.errorChunk = chunk;
          job.error = std::current_exception();
        }
        job.failed.store(true, std::memory_order_relaxed);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job*> queue_;
  int threads_ = 0;
  int idle_ = 0;
};

}  // namespace

int parallelThreads() {
  if (tInsideChunk || omp_in_parallel()) return 1;
  return std::max(1, omp_get_max_threads());
}

namespace detail {

void runChunks(long n, long grain, int maxThreads, ChunkFn fn, void* ctx) {
  grain = std::max(1L, grain);
  const long chunks = chunkCount(n, grain);
  if (chunks == 0) return;
  const int limit = maxThreads > 0 ? std::min(maxThreads, parallelThreads()) : parallelThreads();
  const int team = static_cast<int>(std::min<long>(limit, chunks));
  if (team <= 1) {
    for (long c = 0; c < chunks; ++c) fn(ctx, c, c * grain, std::min(n, (c + 1) * grain));
    return;
  }
  Job job;
  job.fn = fn;
  job.ctx = ctx;
  job.n = n;
  job.grain = grain;
  job.chunks = chunks;
  Pool::instance().run(job, team - 1);
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace detail
}  // namespace vl

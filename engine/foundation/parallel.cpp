#include "foundation/parallel.h"
#include "foundation/parallel_pool_idle.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <omp.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vl {
namespace {

// True on pool threads and on a caller while it works on its own chunks.
thread_local bool tInsideChunk = false;
struct Worker;
// The pool thread this is, if it is one.
thread_local Worker* tWorker = nullptr;
void setState(Worker* w, int state);
// Threads a call made from inside a chunk may use (parallelTeams raises it for its chunks).
thread_local int tInnerThreads = 1;
struct Job;
// The parallelTeams call whose chunk this thread runs, if any.
thread_local const Job* tTeamsJob = nullptr;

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

// Tasks the system runs now (the running count of /proc/loadavg, "0.52 0.58 0.59 3/817
// 12345"), or -1 if it cannot be read.
int systemTasksRunning() {
  const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[128];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return -1;
  text[got] = 0;
  const char* p = text;
  for (int field = 0; field < 3 && p; ++field) {
    p = std::strchr(p, ' ');
    if (p) ++p;
  }
  if (!p) return -1;
  char* end = nullptr;
  const long running = std::strtol(p, &end, 10);
  return end != p && *end == '/' ? static_cast<int>(running) : -1;
}

// Processors this thread may run on.
int processorsAllowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(1, CPU_COUNT(&set));
}

// Threads for a call, given the pool threads awake now: the processors allowed less the
// tasks running beside this thread and the pool's awake threads (other programs, or other
// threads of this one), while those take at most half of them. A team no larger keeps
// its threads off the busy cores: a thread that shares a core is descheduled for whole
// time slices, longer than a preview takes, and the chunk it holds ends the call that
// late. On a machine busier than that no core is free for long, and a full team gets the
// larger share of it (INT_MAX: no limit). Read again at most every kCoresFreeRefresh, so
// that back-to-back calls pay for it once.
constexpr std::chrono::milliseconds kCoresFreeRefresh{4};
std::atomic<int (*)()> gTasksElsewhere{nullptr};
std::atomic<void (*)(int)> gHelperWakeHook{nullptr};

int fitted(int processors, int elsewhere) { return 2 * elsewhere <= processors ? std::max(1, processors - elsewhere) : INT_MAX; }

int coresFree(int poolAwake) {
  if (int (*source)() = gTasksElsewhere.load(std::memory_order_acquire)) return fitted(processorsAllowed(), std::max(0, source()));
  static std::atomic<int64_t> readAt{INT64_MIN};
  static std::atomic<int> tasks{0}, processors{1};
  const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  int64_t last = readAt.load(std::memory_order_relaxed);
  const int64_t refresh = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kCoresFreeRefresh).count();
  if ((last == INT64_MIN || now - last >= refresh) && readAt.compare_exchange_strong(last, now, std::memory_order_relaxed)) {
    const int running = systemTasksRunning();
    processors.store(processorsAllowed(), std::memory_order_relaxed);
    // This thread and the pool's awake threads are among the running ones.
    tasks.store(running < 0 ? 0 : std::max(0, running - 1 - poolAwake), std::memory_order_relaxed);
  }
  return fitted(processors.load(std::memory_order_relaxed), tasks.load(std::memory_order_relaxed));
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

// The chunks a team member owns: [front, back) packed into one word (front in the low
// half). The owner takes chunks from the front, in order; a member whose own chunks are
// done takes them from the back of another's.
struct alignas(64) Span {
  std::atomic<uint64_t> word{0};

  static uint64_t pack(uint64_t front, uint64_t back) { return front | back << 32; }
  void set(long front, long back) { word.store(pack(front, back), std::memory_order_relaxed); }
  // The next chunk from the front or the back, or -1 when none is left.
  long take(bool fromFront) {
    uint64_t w = word.load(std::memory_order_relaxed);
    for (;;) {
      const uint64_t front = w & 0xffffffffu, back = w >> 32;
      if (front >= back) return -1;
      const uint64_t next = fromFront ? pack(front + 1, back) : pack(front, back - 1);
      if (word.compare_exchange_weak(w, next, std::memory_order_relaxed))
        return static_cast<long>(fromFront ? front : back - 1);
    }
  }
};

// Chunks a call may share out: a span holds chunk numbers in 32 bits.
constexpr long kMaxSharedChunks = 0xffffffffL;

// One call's work. The caller and every helper it rang hold a reference; the last one to
// let go deletes it, so a helper that wakes after the work is done touches nothing of the
// caller's. The caller waits for its chunks only, never for helpers to arrive.
//
// Member s of a team of T (the caller is 0, helper i is i + 1) owns the chunks
// [s C / T, (s + 1) C / T) of the C chunks: the same share of the rows in every call of a
// pass after pass over an image, so each thread keeps finding its rows in its own cache.
// A plain call (not parallelTeams) also takes joiners: pool threads that finished their
// own call while this one still has chunks nobody took join it as further members with
// no chunks of their own, up to its thread count, and take chunks from the others' backs
// (so a call that started with few idle threads, or whose helpers wake late, still gets
// the threads that come free).
//
// The threads of a call and of the calls its chunks make (a teams call's) come from one
// budget, that of the outermost call: its thread limit. The outermost caller holds one of
// them; a helper takes one when rung or when it joins, and gives it back when it sleeps
// again, so at most that many threads run chunks of the calls at any moment.
struct Job {
  detail::ChunkFn fn = nullptr;
  void* ctx = nullptr;
  long n = 0;
  long grain = 1;
  long chunks = 0;
  int innerThreads = 1;
  int team = 1;                    // members rung by the call
  int members = 1;                 // the team and room for joiners
  int joined = 0;                  // joiners so far (under the pool's lock)
  std::unique_ptr<Span[]> spans;
  std::atomic<long> taken{0};      // chunks handed out
  std::atomic<long> finished{0};   // chunks run (or skipped after a failure)
  mutable std::atomic<long> waiting{0};  // of a teams call: chunks waiting for the others (ChunkWaiting)
  std::atomic<long> lowestFailed{LONG_MAX};
  std::atomic<uint32_t> done{0};   // 1 once every chunk finished; kCallerAsleep while the caller sleeps
  std::atomic<int> refs{1};
  Job* root = this;                // the outermost call (holds a reference while this lives)
  int cap = 1;                     // of the root: threads its calls may run at once
  int spare = 0;                   // of the root: threads of cap not held (under the pool's lock)
  std::vector<Worker*> helpers;    // rung in order, kRingsEach by every thread of the call as it starts
  std::atomic<int> rung{0};        // helpers rung or being rung
  std::mutex errorLock;
  std::exception_ptr error;        // of chunk lowestFailed

  void share(int teamSize, int memberCount) {
    team = teamSize;
    members = std::max(teamSize, memberCount);
    spans.reset(new Span[static_cast<std::size_t>(members)]);
    for (int s = 0; s < teamSize; ++s) spans[s].set(chunks * s / teamSize, chunks * (s + 1) / teamSize);
  }
  // The member's next chunk: its own first, then the last one left of the others'.
  long take(int member) {
    long chunk = spans[member].take(true);
    for (int k = 1; chunk < 0 && k < members; ++k) chunk = spans[(member + k) % members].take(false);
    if (chunk >= 0) taken.fetch_add(1, std::memory_order_relaxed);
    return chunk;
  }
  // A member index for a joiner, or -1 when the call is full or has no chunk left to take
  // (under the pool's lock).
  // A thread holding a thread of `from`'s budget (or none) joins with it.
  int join(const Job* from) {
    if (taken.load(std::memory_order_relaxed) >= chunks) return -1;
    if (team + joined >= members) return -1;
    if (from != root) {
      if (root->spare == 0) return -1;
      --root->spare;
    }
    return team + joined++;
  }

  void release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      Job* const outer = root != this ? root : nullptr;
      delete this;
      if (outer) outer->release();
    }
  }
};

// What a pool thread is doing (read by poolThreadsOnTheWay()).
enum WorkerState : int { kAsleep, kOnTheWay, kInChunk };

struct alignas(64) Worker {
  std::atomic<uint32_t> bell{0};
  std::atomic<int> state{kAsleep};
  Job* job = nullptr;  // set before the bell rings
  int index = 0;       // place in job->helpers
  int id = 0;          // order of creation
};

void setState(Worker* w, int state) {
  if (w) w->state.store(state, std::memory_order_relaxed);
}

void ring(Worker* w) {
  w->bell.store(1, std::memory_order_release);
  wakeAll(w->bell);
}

// Wake-up calls each thread of a call makes. A woken helper starts only some tens of
// microseconds later (more on a virtual processor that was idle for long), and a call
// costs its caller some microseconds: four a thread wake a team of 32 in three rounds of
// waking where two take five, and a preview at 1 MP takes 10-15 % less time for it.
constexpr int kRingsEach = 4;

// Rings the next kRingsEach helpers of the call not yet rung. The caller and each helper
// as it wakes ring that many, so no thread makes more wake-up calls, and a helper that
// wakes late holds up no other: those awake ring the rest. (In a fixed tree, a helper
// whose processor is slow to wake, as a virtual one that was idle for long can be, by
// milliseconds, kept every helper below it waiting as long.)
void ringNext(Job& job) {
  const int count = static_cast<int>(job.helpers.size());
  for (int k = 0; k < kRingsEach; ++k) {
    const int next = job.rung.fetch_add(1, std::memory_order_relaxed);
    if (next >= count) return;
    ring(job.helpers[static_cast<std::size_t>(next)]);
  }
}

// Takes chunks until none is left. Once a chunk failed, only chunks above it are
// skipped: every chunk below the lowest failed one runs, so the error reported does not
// depend on timing.
void work(Job& job, int member) {
  const int outerInner = tInnerThreads;
  const Job* outerTeams = tTeamsJob;
  for (;;) {
    const long chunk = job.take(member);
    if (chunk < 0) break;
    if (chunk < job.lowestFailed.load(std::memory_order_relaxed)) {
      const long begin = chunk * job.grain;
      const long end = std::min(job.n, begin + job.grain);
      tInnerThreads = job.innerThreads;
      tTeamsJob = job.innerThreads > 1 ? &job : nullptr;
      // A chunk of a call made inside a chunk ends in the outer chunk.
      const bool nested = outerTeams != nullptr;
      if (!nested) setState(tWorker, kInChunk);
      try {
        job.fn(job.ctx, chunk, begin, end);
      } catch (...) {
        std::lock_guard<std::mutex> lock(job.errorLock);
        if (chunk < job.lowestFailed.load(std::memory_order_relaxed)) {
          job.lowestFailed.store(chunk, std::memory_order_relaxed);
          job.error = std::current_exception();
        }
      }
      tInnerThreads = outerInner;
      tTeamsJob = outerTeams;
      if (!nested) setState(tWorker, kOnTheWay);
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

  // memberCount: the most threads the call may use; those beyond the helpers rung now
  // may join later.
  void run(Job& job, int helpers, int memberCount) {
    bool joinable = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (job.root == &job) {
        // The outermost call: its threads, fitted to the cores free now.
        job.cap = std::min(job.cap, coresFree(threads_ - static_cast<int>(idle_.size())));
        job.spare = job.cap - 1;
        memberCount = std::min(memberCount, job.cap);
      }
      helpers = std::min(helpers, job.root->spare);
      while (static_cast<int>(idle_.size()) < helpers && threads_ < maxPoolThreads()) {
        Worker* w = new Worker;
        w->id = threads_;
        try {
          std::thread(&Pool::loop, this, w).detach();
        } catch (const std::system_error&) {
          delete w;
          break;  // fewer helpers; the caller works through what is left
        }
        ++threads_;
        all_.push_back(w);
        makeIdle(w);
      }
      const int count = std::min<int>(helpers, static_cast<int>(idle_.size()));
      job.helpers.assign(idle_.rbegin(), idle_.rbegin() + count);
      idle_.resize(idle_.size() - static_cast<std::size_t>(count));
      job.root->spare -= count;
      // Threads that come free later may join, up to the call's limit.
      joinable = job.innerThreads == 1 && memberCount > count + 1;
      for (Worker* w : job.helpers) setState(w, kOnTheWay);
      job.share(count + 1, joinable ? memberCount : count + 1);
      if (joinable) open_.push_back(&job);
    }
    job.refs.fetch_add(static_cast<int>(job.helpers.size()), std::memory_order_relaxed);
    for (std::size_t i = 0; i < job.helpers.size(); ++i) {
      job.helpers[i]->job = &job;
      job.helpers[i]->index = static_cast<int>(i);
    }
    // The caller rings the first kRingsEach helpers; those awake ring the rest.
    ringNext(job);
    // Inside chunks, OpenMP regions (of code not yet on this helper) run on one thread,
    // as on the pool threads, instead of starting a team of every core per chunk.
    const bool outer = tInsideChunk;
    const int ompThreads = omp_get_max_threads();
    tInsideChunk = true;
    omp_set_num_threads(1);
    work(job, 0);
    omp_set_num_threads(ompThreads);
    tInsideChunk = outer;
    awaitDone(job.done);
    if (joinable) {
      // No joiner arrives once the call is off the list; those that came hold references.
      std::lock_guard<std::mutex> lock(mutex_);
      open_.erase(std::find(open_.begin(), open_.end(), &job));
    }
  }

  bool idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(idle_.size()) == threads_;
  }

  int onTheWay() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count_if(all_.begin(), all_.end(), [](const Worker* w) {
      return w->state.load(std::memory_order_relaxed) == kOnTheWay;
    }));
  }

 private:
  void loop(Worker* self) {
    tInsideChunk = true;
    tWorker = self;
    omp_set_num_threads(1);
    for (;;) {
      sleepWhile(self->bell, 0);
      self->bell.store(0, std::memory_order_relaxed);
      Job* job = self->job;
      self->job = nullptr;
      if (void (*hook)(int) = gHelperWakeHook.load(std::memory_order_acquire)) hook(self->index);
      ringNext(*job);
      work(*job, self->index + 1);
      for (;;) {
        Job* next = nullptr;
        int member = -1;
        {
          // Joins a call with chunks left (one of the same outermost call first, with
          // the thread it holds), or gives the thread back and is idle again before
          // letting go of the job, so that the next call finds it. A call that rings it
          // now leaves the bell set, and the wait below returns at once.
          std::lock_guard<std::mutex> lock(mutex_);
          for (int pass = 0; pass < 2 && !next; ++pass)
            for (Job* open : open_)
              if ((open->root == job->root) == (pass == 0) && (member = open->join(job->root)) >= 0) {
                next = open;
                next->refs.fetch_add(1, std::memory_order_relaxed);
                break;
              }
          if (!next || next->root != job->root) ++job->root->spare;
          if (!next) makeIdle(self);
        }
        job->release();
        if (!next) break;
        job = next;
        work(*job, member);
      }
    }
  }

  // Keeps idle_ in descending order of creation. A call takes the earliest-made idle
  // helpers, in order, so back-to-back calls give each helper the same share of the work
  // (and the same rows of an image) as the call before.
  void makeIdle(Worker* w) {
    setState(w, kAsleep);
    auto at = std::upper_bound(idle_.begin(), idle_.end(), w, [](const Worker* a, const Worker* b) { return a->id > b->id; });
    idle_.insert(at, w);
  }

  std::mutex mutex_;
  std::vector<Worker*> idle_;
  std::vector<Worker*> all_;
  std::vector<Job*> open_;  // running plain calls that take joiners
  int threads_ = 0;
};

}  // namespace

int parallelThreads() {
  if (tInsideChunk) {
    // Inside a chunk of parallelTeams: the chunks' threads, shared among the chunks still
    // running, so that the last chunks of a call also get the threads of those that ended.
    if (const Job* teams = tTeamsJob) {
      const long running = teams->chunks - teams->finished.load(std::memory_order_relaxed) -
                           teams->waiting.load(std::memory_order_relaxed);
      const long share = static_cast<long>(teams->innerThreads) * teams->team / std::max(1L, running);
      const int cap = teams->root->cap;
      return static_cast<int>(std::clamp<long>(share, std::min(tInnerThreads, cap), cap));
    }
    return tInnerThreads;
  }
  if (omp_in_parallel()) return 1;
  return std::max(1, omp_get_max_threads());
}

ChunkWaiting::ChunkWaiting() : teams_(tTeamsJob) {
  if (teams_) static_cast<const Job*>(teams_)->waiting.fetch_add(1, std::memory_order_relaxed);
}

ChunkWaiting::~ChunkWaiting() {
  if (teams_) static_cast<const Job*>(teams_)->waiting.fetch_sub(1, std::memory_order_relaxed);
}

namespace detail {

bool poolIdle() { return Pool::instance().idle(); }

void setTasksRunningElsewhere(int (*source)()) { gTasksElsewhere.store(source, std::memory_order_release); }

void setHelperWakeHook(void (*hook)(int)) { gHelperWakeHook.store(hook, std::memory_order_release); }

int poolThreadsOnTheWay() { return Pool::instance().onTheWay(); }

void runChunks(long n, long grain, int maxThreads, int innerThreads, ChunkFn fn, void* ctx) {
  grain = std::max(1L, grain);
  const long chunks = chunkCount(n, grain);
  if (chunks == 0) return;
  const int threads = parallelThreads();
  const int limit = maxThreads > 0 ? std::min(maxThreads, threads) : threads;
  const int team = chunks > kMaxSharedChunks ? 1 : static_cast<int>(std::min<long>(limit, chunks));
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
  if (const Job* teams = tTeamsJob) {
    // Inside a chunk of parallelTeams: threads from the outermost call's budget.
    job->root = teams->root;
    job->root->refs.fetch_add(1, std::memory_order_relaxed);
  } else {
    // The outermost call: its limit, and for a teams call whose team the caller limited,
    // the threads that team's chunks are given.
    const long given = maxThreads > 0 ? static_cast<long>(maxThreads) * job->innerThreads : threads;
    job->cap = static_cast<int>(std::min<long>(threads, given));
    job->spare = job->cap - 1;
  }
  // Inside a chunk of parallelTeams the call may grow by joiners to the threads of the
  // whole teams call (only threads with nothing else to do join); elsewhere to its limit.
  const long most = maxThreads <= 0 && tTeamsJob ? job->root->cap : limit;
  Pool::instance().run(*job, team - 1, static_cast<int>(std::min<long>(most, chunks)));
  // Taken out of the call, whose last holder may be a pool thread: the exception is
  // freed here, by the thread that handles it.
  const std::exception_ptr error = std::move(job->error);
  job->release();
  if (error) std::rethrow_exception(error);
}

}  // namespace detail
}  // namespace vl

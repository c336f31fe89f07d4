#include "foundation/parallel.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/parallel_pool_idle.h"
#include "foundation/thread_count.h"

namespace {

int noTasksElsewhere() { return 0; }

// The tests count the threads of a team: the cores busy elsewhere (other tests beside
// these, on a loaded machine) must not shrink it, so every core counts as free unless a
// test says otherwise.
class Parallel : public ::testing::Test {
 protected:
  void SetUp() override { vl::detail::setTasksRunningElsewhere(noTasksElsewhere); }
  void TearDown() override { vl::detail::setTasksRunningElsewhere(nullptr); }
};

// Sum of sin(i) over [0, n), partials per chunk added in chunk order.
double chunkedSum(long n, long grain) {
  std::vector<double> partial(static_cast<std::size_t>(vl::chunkCount(n, grain)));
  vl::parallelChunks(n, grain, [&](long chunk, long begin, long end) {
    double s = 0;
    for (long i = begin; i < end; ++i) s += std::sin(static_cast<double>(i));
    partial[static_cast<std::size_t>(chunk)] = s;
  });
  return std::accumulate(partial.begin(), partial.end(), 0.0);
}

TEST_F(Parallel, ChunkLayoutDependsOnCountAndGrainOnly) {
  EXPECT_EQ(vl::chunkCount(0, 4), 0);
  EXPECT_EQ(vl::chunkCount(10, 4), 3);
  EXPECT_EQ(vl::chunkCount(10, 0), 10);
  EXPECT_EQ(vl::rowGrain(1000, 1000), 65);
  EXPECT_EQ(vl::rowGrain(3, 10), 3);
  EXPECT_EQ(vl::rowGrain(1000, 1 << 20), 1);
  std::vector<int> seen(1003, 0);
  std::vector<long> chunkOf(1003, -1);
  vl::parallelChunks(1003, 10, [&](long chunk, long begin, long end) {
    for (long i = begin; i < end; ++i) {
      ++seen[static_cast<std::size_t>(i)];
      chunkOf[static_cast<std::size_t>(i)] = chunk;
    }
  });
  for (long i = 0; i < 1003; ++i) {
    ASSERT_EQ(seen[static_cast<std::size_t>(i)], 1) << i;
    ASSERT_EQ(chunkOf[static_cast<std::size_t>(i)], i / 10) << i;
  }
}

TEST_F(Parallel, ChunkedSumsAreIdenticalForAnyThreadCount) {
  const double reference = chunkedSum(1 << 20, 4096);
  for (int threads : {1, 2, 7, 16, 32}) {
    setThreadCount(threads);
    for (int run = 0; run < 3; ++run) EXPECT_EQ(chunkedSum(1 << 20, 4096), reference) << threads;
    restoreThreadCount();
  }
}

TEST_F(Parallel, TeamIsLimitedByChunksAndThreadCount) {
  for (auto [chunks, limit] : std::vector<std::pair<long, int>>{{1, 8}, {3, 8}, {64, 4}}) {
    std::atomic<int> inside{0}, most{0};
    vl::parallelFor(
        chunks, 1,
        [&](long, long) {
          const int now = ++inside;
          int m = most.load();
          while (now > m && !most.compare_exchange_weak(m, now)) {
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          --inside;
        },
        limit);
    EXPECT_LE(most.load(), std::min<long>(chunks, limit)) << chunks;
  }
}

TEST_F(Parallel, LowestFailedChunkIsRethrownOnTheCaller) {
  for (int run = 0; run < 20; ++run) {
    try {
      vl::parallelFor(256, 1, [&](long begin, long) {
        if (begin == 40 || begin == 41 || begin == 200) throw static_cast<int>(begin);
      });
      FAIL() << "no exception";
    } catch (int code) {
      EXPECT_EQ(code, 40);
    }
  }
  EXPECT_THROW(vl::parallelFor(4, 1, [](long, long) { throw std::runtime_error("x"); }, 1), std::runtime_error);
}

TEST_F(Parallel, ChunksBelowAFailureStillRunWhenTheFailureComesFirst) {
  // Two threads: the caller owns chunks 0 .. 127 and waits in chunk 39 until the helper
  // failed in chunk 200; chunk 40 starts only after that failure.
  setThreadCount(2);
  for (int run = 0; run < 3; ++run) {
    std::atomic<bool> highFailed{false};
    try {
      vl::parallelFor(256, 1, [&](long begin, long) {
        if (begin == 39) {
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
          while (!highFailed.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (begin == 200) highFailed = true;
        if (begin == 40 || begin == 200) throw static_cast<int>(begin);
      });
      FAIL() << "no exception";
    } catch (int code) {
      EXPECT_EQ(code, 40);
    }
  }
  restoreThreadCount();
}

// Waits, with a bound, until every pool thread is back from its last call.
bool poolIdleWithin60s() {
  const auto idleBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!vl::detail::poolIdle() && std::chrono::steady_clock::now() < idleBy)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  return vl::detail::poolIdle();
}

// Runs `chunks` chunks on a team of `team` and returns the thread that ran each. Chunks
// listed in `meet` each wait until all of them have started, so each of them runs on a
// thread of its own and none can be taken over by another thread. The call starts once
// every helper of earlier calls is free again (else it gets fewer).
std::vector<std::thread::id> threadsOfChunks(long chunks, int team, const std::vector<long>& meet) {
  const auto bound = std::chrono::seconds(60);
  std::vector<std::thread::id> ran(static_cast<std::size_t>(chunks));
  std::atomic<int> started{0};
  std::atomic<bool> late{false};
  EXPECT_TRUE(poolIdleWithin60s()) << "helpers of earlier calls still busy after 60 s";
  setThreadCount(team);
  vl::parallelChunks(chunks, 1, [&](long chunk, long, long) {
    ran[static_cast<std::size_t>(chunk)] = std::this_thread::get_id();
    if (std::find(meet.begin(), meet.end(), chunk) == meet.end()) return;
    ++started;
    const auto until = std::chrono::steady_clock::now() + bound;
    while (started.load() < static_cast<int>(meet.size()) && !late &&
           !(late = std::chrono::steady_clock::now() > until))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  });
  restoreThreadCount();
  EXPECT_FALSE(late) << "the chunks that meet did not all start within 60 s";
  return ran;
}

TEST_F(Parallel, EachThreadKeepsItsShareOfTheWorkFromCallToCall) {
  // Four chunks on four threads: thread k runs chunk k, in every call.
  const auto first = threadsOfChunks(4, 4, {0, 1, 2, 3});
  const auto again = threadsOfChunks(4, 4, {0, 1, 2, 3});
  EXPECT_EQ(first[0], std::this_thread::get_id());
  EXPECT_EQ(again, first);
  // Twelve chunks: thread k owns chunks 3k .. 3k + 2 (the same share of the rows) and
  // starts with the first of them.
  const auto finer = threadsOfChunks(12, 4, {0, 3, 6, 9});
  for (int k = 0; k < 4; ++k) EXPECT_EQ(finer[static_cast<std::size_t>(3 * k)], first[static_cast<std::size_t>(k)]) << k;
}

TEST_F(Parallel, NestedCallsRunInlineAndCallersMayRunAtOnce) {
  std::vector<std::thread> callers;
  std::vector<double> sums(6);
  for (int t = 0; t < 6; ++t) {
    callers.emplace_back([&, t] {
      std::vector<double> rows(64);
      vl::parallelFor(64, 1, [&](long begin, long end) {
        for (long r = begin; r < end; ++r) {
          EXPECT_EQ(vl::parallelThreads(), 1);
          std::vector<double> inner(100);
          vl::parallelFor(100, 7, [&](long b, long e) {
            for (long i = b; i < e; ++i) inner[static_cast<std::size_t>(i)] = static_cast<double>(i + r);
          });
          rows[static_cast<std::size_t>(r)] = std::accumulate(inner.begin(), inner.end(), 0.0);
        }
      });
      sums[static_cast<std::size_t>(t)] = std::accumulate(rows.begin(), rows.end(), 0.0);
    });
  }
  for (auto& c : callers) c.join();
  for (double s : sums) EXPECT_EQ(s, 64 * 4950.0 + 100 * 2016.0);
}

TEST_F(Parallel, ChunksOfTeamsShareOutTheirOwnWork) {
  setThreadCount(16);
  std::vector<int> innerLimit(4, 0);
  std::vector<double> sums(4, 0.0);
  std::atomic<int> most{0};
  vl::parallelTeams(4, 1, 3, [&](long chunk, long, long) {
    innerLimit[static_cast<std::size_t>(chunk)] = vl::parallelThreads();
    std::vector<double> part(static_cast<std::size_t>(vl::chunkCount(1000, 10)));
    std::atomic<int> inside{0};
    vl::parallelChunks(1000, 10, [&](long c, long b, long e) {
      const int now = ++inside;
      int m = most.load();
      while (now > m && !most.compare_exchange_weak(m, now)) {
      }
      EXPECT_EQ(vl::parallelThreads(), 1);  // a team's own chunks run their calls inline
      double s = 0;
      for (long i = b; i < e; ++i) s += static_cast<double>(i * chunk);
      part[static_cast<std::size_t>(c)] = s;
      --inside;
    });
    sums[static_cast<std::size_t>(chunk)] = std::accumulate(part.begin(), part.end(), 0.0);
  });
  restoreThreadCount();
  for (long chunk = 0; chunk < 4; ++chunk) {
    // Three threads each; a chunk that starts after others ended may have theirs too.
    EXPECT_GE(innerLimit[static_cast<std::size_t>(chunk)], 3);
    EXPECT_LE(innerLimit[static_cast<std::size_t>(chunk)], 12);
    EXPECT_EQ(sums[static_cast<std::size_t>(chunk)], 499500.0 * static_cast<double>(chunk));
  }
  EXPECT_LE(most.load(), 12);
}

// The last chunks of a parallelTeams call get the threads of the chunks that ended: here
// two chunks of two threads each, the second looking once the first has ended.
TEST_F(Parallel, LastChunksOfTeamsGetTheThreadsOfThoseThatEnded) {
  setThreadCount(4);
  int firstSaw = 0, lastSaw = 0;
  vl::parallelTeams(2, 1, 2, [&](long chunk, long, long) {
    if (chunk == 0) {
      firstSaw = vl::parallelThreads();  // the second chunk waits for this one to end
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (vl::parallelThreads() < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    lastSaw = vl::parallelThreads();
  });
  restoreThreadCount();
  EXPECT_EQ(firstSaw, 2);
  EXPECT_EQ(lastSaw, 4);
}

// A chunk of a teams call that waits for another's work (ChunkWaiting) leaves its threads
// to the chunks still working, as one that ended does, and takes them back once it goes
// on: here two chunks of two threads each, the second looking while the first waits, the
// first looking again once it went on while the second still runs. The chunks hand over
// in steps; each wait has a bound and says what it waited for.
TEST_F(Parallel, WaitingChunksOfTeamsLeaveTheirThreadsToThoseWorking) {
  ASSERT_TRUE(poolIdleWithin60s()) << "helpers of earlier calls still busy after 60 s";
  setThreadCount(4);
  std::mutex lock;
  std::condition_variable moved;
  int step = 0;  // 1: the first chunk waits; 2: the second looked; 3: the first looked again
  int waitingSaw = 0, backSaw = 0;
  std::vector<std::string> late;
  const auto reach = [&](int s) {
    const std::lock_guard<std::mutex> hold(lock);
    step = s;
    moved.notify_all();
  };
  const auto await = [&](int s, const char* what) {
    std::unique_lock<std::mutex> hold(lock);
    if (!moved.wait_for(hold, std::chrono::seconds(20), [&] { return step >= s; })) late.push_back(what);
  };
  vl::parallelTeams(2, 1, 2, [&](long chunk, long, long) {
    if (chunk == 0) {
      {
        const vl::ChunkWaiting waiting;
        reach(1);
        await(2, "the second chunk to look while the first waits");
      }
      backSaw = vl::parallelThreads();
      reach(3);
      return;
    }
    await(1, "the first chunk to wait");
    waitingSaw = vl::parallelThreads();
    reach(2);
    await(3, "the first chunk to look again");
  });
  restoreThreadCount();
  for (const std::string& what : late) ADD_FAILURE() << "waited 20 s for " << what;
  EXPECT_EQ(waitingSaw, 4);
  EXPECT_EQ(backSaw, 2);
}

// A thread whose chunk of a teams call ended joins a plain call of another chunk that
// still has chunks nobody took. The inner call's chunks hold on until the freed thread and
// the inner call's caller have each run one of them, so chunks are left however late
// either is scheduled; each wait has a bound and says what it waited for.
TEST_F(Parallel, ThreadsThatComeFreeJoinCallsWithChunksLeft) {
  const auto bound = std::chrono::seconds(60);
  // The teams call needs a helper of its own: it starts once those of earlier calls are free.
  ASSERT_TRUE(poolIdleWithin60s()) << "helpers of earlier calls still busy after 60 s";
  setThreadCount(4);
  std::atomic<bool> innerStarted{false}, freedJoined{false}, callerRan{false}, innerLate{false}, joinLate{false};
  std::atomic<std::thread::id> freed{std::thread::id()};
  std::thread::id innerCaller;
  std::mutex seenLock;
  std::set<std::thread::id> seen;
  vl::parallelTeams(2, 1, 2, [&](long chunk, long, long) {
    if (chunk == 1) {
      const auto deadline = std::chrono::steady_clock::now() + bound;
      while (!innerStarted && !(innerLate = std::chrono::steady_clock::now() > deadline))
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      freed = std::this_thread::get_id();
      return;
    }
    innerCaller = std::this_thread::get_id();
    vl::parallelFor(200, 1, [&](long, long) {
      innerStarted = true;
      if (std::this_thread::get_id() == freed.load()) freedJoined = true;
      if (std::this_thread::get_id() == innerCaller) callerRan = true;
      {
        std::lock_guard<std::mutex> hold(seenLock);
        seen.insert(std::this_thread::get_id());
      }
      const auto deadline = std::chrono::steady_clock::now() + bound;
      while (!(freedJoined && callerRan) && !joinLate && !(joinLate = std::chrono::steady_clock::now() > deadline))
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    });
  });
  restoreThreadCount();
  EXPECT_FALSE(innerLate) << "the inner call did not start within 60 s";
  EXPECT_FALSE(joinLate) << "the thread whose chunk ended did not join the inner call, or its caller did not run a chunk of it, within 60 s";
  EXPECT_NE(freed.load(), innerCaller);
  EXPECT_EQ(seen.count(freed.load()), 1u);
  EXPECT_EQ(seen.count(innerCaller), 1u);
}

// At most N threads run chunks at any moment, N being the outermost call's limit, however
// the calls nest: a teams call whose chunks each ask for N threads, and a plain call with
// its own limit. Every chunk is held until N of them run, every thread that may still come
// is inside a chunk or asleep, and each lane's caller is in one of its own chunks; so all
// the threads the calls ever ring are counted at once, and no timing decides it. Each wait
// has a bound and says what it waited for.
struct ThreadsAtOnce {
  explicit ThreadsAtOnce(int cap) : cap(cap) {}
  const int cap;
  std::atomic<int> inside{0}, most{0}, lanesStarted{0}, lanesInside{0};
  std::atomic<bool> released{false}, late{false};

  // The body of an inner chunk; `laneCaller` when this thread made the inner call.
  void chunk(bool laneCaller) {
    const int now = ++inside;
    if (laneCaller) ++lanesInside;
    int m = most.load();
    while (now > m && !most.compare_exchange_weak(m, now)) {
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!released && !late) {
      const int in = inside.load();
      if (in > cap || (in == cap && lanesInside.load() == lanesStarted.load() && vl::detail::poolThreadsOnTheWay() == 0))
        released = true;
      else if (std::chrono::steady_clock::now() > deadline)
        late = true;
      else
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (laneCaller) --lanesInside;
    --inside;
  }
  // An inner call of 64 chunks on the calling lane's thread.
  void lane(int maxThreads) {
    const std::thread::id caller = std::this_thread::get_id();
    ++lanesStarted;
    vl::parallelChunks(
        64, 1, [&](long, long, long) { chunk(std::this_thread::get_id() == caller); }, maxThreads);
    --lanesStarted;
  }
};

TEST_F(Parallel, NestedCallsKeepToTheOutermostLimit) {
  const int available = std::min(8, omp_get_max_threads());
  struct Case {
    const char* what;
    int threads;       // the runtime's thread count
    int lanes;         // chunks of the outer teams call (0: one plain call)
    int inner;         // innerThreads the teams call gives its chunks
    int outerLimit;    // maxThreads of the outer call (0: none)
    int innerLimit;    // maxThreads of each inner call (0: none)
    int expectedCap;   // threads at most, before the runtime's own count caps it
  };
  const Case cases[] = {
      {"teams whose chunks ask for every thread", 4, 3, 4, 0, 0, 4},
      {"teams with more lanes than threads", 3, 6, 3, 0, 0, 3},
      {"teams limited by the call: 2 lanes of 2", 8, 4, 2, 2, 0, 4},
      {"inner calls with a limit of their own", 8, 2, 4, 0, 2, 4},
      {"a plain call with a limit", 8, 0, 1, 3, 0, 3},
  };
  for (const Case& c : cases) {
    setThreadCount(c.threads);
    const int cap = std::min(c.expectedCap, std::min(c.threads, available));
    ThreadsAtOnce count(cap);
    if (c.lanes == 0) {
      vl::parallelChunks(64, 1, [&](long, long, long) { count.chunk(false); }, c.outerLimit);
    } else {
      vl::parallelTeams(
          c.lanes, 1, c.inner, [&](long, long, long) { count.lane(c.innerLimit); }, c.outerLimit);
    }
    restoreThreadCount();
    EXPECT_FALSE(count.late) << c.what << ": " << cap << " chunks, every lane's caller and no thread on its way did not meet within 60 s";
    EXPECT_EQ(count.most.load(), cap) << c.what;
  }
}

// A call keeps off the cores that are busy elsewhere while they are at most half of the
// processors: with all but half (or all but two thirds) of them busy, that many threads
// run its chunks (or its limit, if smaller), nested calls included. Busier than that, no
// core stays free and the call takes its full team. The sums stay the same.
int tasksElsewhere = 0;
int givenTasksElsewhere() { return tasksElsewhere; }

TEST_F(Parallel, TeamsKeepOffCoresBusyElsewhere) {
  const double reference = chunkedSum(1 << 20, 4096);
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int processors = CPU_COUNT(&set);
  if (processors < 4) GTEST_SKIP() << "fewer than four processors";
  vl::detail::setTasksRunningElsewhere(givenTasksElsewhere);
  for (const int busy : {processors / 2, processors / 3, processors / 2 + 1, processors + 5}) {
    tasksElsewhere = busy;
    const int free = 2 * busy <= processors ? processors - busy : processors;
    for (const int lanes : {0, 3}) {
      // Three lanes of 16 threads at most; 64 chunks.
      ThreadsAtOnce count(std::min({free, omp_get_max_threads(), lanes == 0 ? 64 : 48}));
      if (lanes == 0)
        vl::parallelChunks(64, 1, [&](long, long, long) { count.chunk(false); });
      else
        vl::parallelTeams(lanes, 1, 16, [&](long, long, long) { count.lane(0); });
      EXPECT_FALSE(count.late) << busy << " busy, " << lanes << " lanes: " << count.cap << " chunks, every lane's caller and no thread on its way did not meet within 60 s (" << count.most.load() << " at most)";
      EXPECT_EQ(count.most.load(), count.cap) << busy << " busy, " << lanes << " lanes";
    }
    EXPECT_EQ(chunkedSum(1 << 20, 4096), reference) << busy << " busy";
  }
}

// A helper whose processor is slow to wake holds up none of the others: the first helper a
// call rings is held as it wakes (before it would ring any other) until every other thread
// of the team is inside a chunk. Each chunk waits for the same, so each of those threads
// is counted at once; the waits have a bound and say what they waited for.
struct SlowHelper {
  std::mutex lock;
  std::condition_variable changed;
  std::set<std::thread::id> inChunks;
  std::size_t others = 0;  // threads of the team but the held helper
  bool late = false;
  std::size_t cameInTime = 0;  // threads in chunks when a bound first ran out

  // Until every other thread is in a chunk, or the bound runs out (then late).
  void awaitOthers() {
    std::unique_lock<std::mutex> hold(lock);
    if (!changed.wait_for(hold, std::chrono::seconds(60), [&] { return inChunks.size() >= others; }) && !late) {
      late = true;
      cameInTime = inChunks.size();
    }
  }
  void enterChunk() {
    {
      std::lock_guard<std::mutex> hold(lock);
      inChunks.insert(std::this_thread::get_id());
    }
    changed.notify_all();
    awaitOthers();
  }
};
std::atomic<SlowHelper*> slowHelper{nullptr};
void holdTheFirstHelper(int helper) {
  if (SlowHelper* slow = slowHelper.load(); slow && helper == 0) slow->awaitOthers();
}

TEST_F(Parallel, AHelperSlowToWakeHoldsUpNoOther) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int team = std::min({8, CPU_COUNT(&set), omp_get_max_threads()});
  if (team < 4) GTEST_SKIP() << "fewer than four processors or threads";
  ASSERT_TRUE(poolIdleWithin60s()) << "helpers of earlier calls still busy after 60 s";
  SlowHelper slow;
  slow.others = static_cast<std::size_t>(team - 1);
  slowHelper = &slow;
  vl::detail::setHelperWakeHook(holdTheFirstHelper);
  setThreadCount(team);
  std::atomic<long> chunks{0};
  vl::parallelChunks(team, 1, [&](long, long, long) {
    ++chunks;
    slow.enterChunk();
  });
  restoreThreadCount();
  // The held helper is back from the hook (and done with `slow`) once the pool is idle.
  const bool idle = poolIdleWithin60s();
  vl::detail::setHelperWakeHook(nullptr);
  slowHelper = nullptr;
  ASSERT_TRUE(idle) << "the held helper was not back 60 s after the call";
  EXPECT_EQ(chunks.load(), team);
  EXPECT_FALSE(slow.late) << "with the first helper held as it woke, " << slow.cameInTime << " of the other " << slow.others
                          << " threads of the team came within 60 s";
}

long processThreads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
  return 0;
}

TEST_F(Parallel, BackToBackCallsKeepThePoolSmall) {
  const long before = processThreads();
  std::atomic<long> sink{0};
  for (int call = 0; call < 2000; ++call)
    vl::parallelFor(64, 1, [&](long b, long) { sink.fetch_add(b, std::memory_order_relaxed); });
  EXPECT_EQ(sink.load(), 2000L * 2016);
  // Helpers that arrive after a call finished are not replaced by new threads: the pool
  // stays within the runtime's thread count.
  long most = std::max<long>({4L, static_cast<long>(std::thread::hardware_concurrency()),
                              static_cast<long>(omp_get_max_threads())});
#ifdef __SANITIZE_THREAD__
  ++most;  // the race detector starts a thread of its own with the first one the pool starts
#endif
  EXPECT_LE(processThreads() - before, most);
}

TEST_F(Parallel, InsideAnOpenMpRegionWorkStaysOnTheThread) {
#ifndef _OPENMP
  GTEST_SKIP() << "built without OpenMP regions (the race-detector build)";
#endif
  int threadsSeen = 0;
#pragma omp parallel num_threads(2)
  {
#pragma omp single
    threadsSeen = vl::parallelThreads();
  }
  EXPECT_EQ(threadsSeen, 1);
}

}  // namespace

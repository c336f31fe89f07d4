// The row loops of the primitives take one thread for each share of their work, not a
// team of every thread: a small plane stays on the calling thread, a plane of four
// shares gets a team of four. (A team of every core for a small plane was many times
// slower than one thread on a busy machine.)
#include <dirent.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <functional>
#include <thread>

#include "prim/detail.h"
#include "prim/linear_filter.h"
#include "prim/median.h"
#include "strided_plane.h"

namespace {

// Threads of this process.
int processThreads() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// Threads that call() started, run on a thread of its own with 16 threads allowed: the
// OpenMP runtime keeps a team's threads per calling thread, so a team shows as new
// threads. Threads that teams of earlier callers left may still be ending meanwhile, so
// the figure can come out low, never high.
int threadsStartedBy(const std::function<void()>& call) {
  int started = 0;
  std::thread caller([&] {
    omp_set_num_threads(16);
    const int before = processThreads();
    call();
    started = processThreads() - before;
  });
  caller.join();
  return started;
}

TEST(PrimTeamSize, OneThreadForEachShareOfTheWork) {
  EXPECT_EQ(prim::detail::teamFor(0, 100), 1);
  EXPECT_EQ(prim::detail::teamFor(399, 100), 3);
  std::thread([] {
    omp_set_num_threads(6);
    EXPECT_EQ(prim::detail::teamFor(1000, 100), 6);
    EXPECT_EQ(prim::detail::teamFor(1000, 0), 6);
  }).join();
}

TEST(PrimTeamSize, SmallPlanesStayOnTheCallingThread) {
  // 3 x 3 filters over 100 x 100 (90000 samples x taps, one share) and over 128 x 240
  // (276480, four shares).
  // The planes have a one-pixel frame around the filtered area.
  StridedPlane<uint8_t> small(102, 102), smallOut(102, 102), large(130, 242), largeOut(130, 242);
  EXPECT_LE(threadsStartedBy([&] {
              prim::filterGauss3x3(small.ptr(1, 1), small.step(), smallOut.ptr(1, 1), smallOut.step(), {100, 100});
              prim::filterMedian(small.ptr(1, 1), small.step(), smallOut.ptr(1, 1), smallOut.step(), {100, 100},
                                 {3, 3}, 1, 1);
            }),
            0);
  EXPECT_LE(threadsStartedBy([&] {
              prim::filterGauss3x3(large.ptr(1, 1), large.step(), largeOut.ptr(1, 1), largeOut.step(),
                                   {128, 240});
            }),
            3);
}

}  // namespace

/*
 * Checks progress reporting, the memory budget and the processor count. A progress test installs a
 * callback with a total and a step; progressKick() then advances a shared count, passes it to the
 * callback and returns its result. The budget and processor tests first feed in fixed sizes and
 * counts, then compare the functions that read the real machine.
 */
#include "foundation/library_setup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Recorder {
  std::vector<int> done;
  std::vector<int> totals;
  int result = 1;
  static int callback(int d, int total, void* ctx) {
    auto* r = static_cast<Recorder*>(ctx);
    r->done.push_back(d);
    r->totals.push_back(total);
    return r->result;
  }
};

class Progress : public testing::Test {
 protected:
  // Tests install pointers to their own locals, and the installed state outlives the test body, so
  // a later kick would otherwise reach a dead object.
  void TearDown() override { setProgressCallback(nullptr, nullptr, 0, 0); }
};

TEST_F(Progress, NothingInstalledReturnsOne) {
  engineStaticInit();
  EXPECT_EQ(progressKick(), 1);
}

// The count climbs by the step and falls back to total / 2 when it would reach the total.
TEST_F(Progress, CounterSequence) {
  struct Case { int total, step; std::vector<int> expected; };
  // With total 10 and step 4 the count goes 4, 8, then 12 becomes 10 / 2 = 5, then 9, then 13
  // becomes 5 again. With 6 and 3, landing exactly on the total already falls back to 3.
  const Case cases[] = {{10, 4, {4, 8, 5, 9, 5, 9, 5}},
                        {0, 4, {0, 0, 0}},
                        {7, 0, {0, 0}},
                        {6, 3, {3, 3, 3}}};
  for (const Case& c : cases) {
    Recorder r;
    EXPECT_EQ(setProgressCallback(&Recorder::callback, &r, c.total, c.step), 1);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(progressKick(), 1);
    EXPECT_EQ(r.done, c.expected) << c.total << "/" << c.step;
    for (int t : r.totals) EXPECT_EQ(t, c.total);
  }
}

TEST_F(Progress, KickReturnsTheCallbacksResult) {
  Recorder r;
  r.result = 0;
  setProgressCallback(&Recorder::callback, &r, 100, 1);
  EXPECT_EQ(progressKick(), 0);
  r.result = 7;
  EXPECT_EQ(progressKick(), 7);
}

TEST_F(Progress, CallbackWithNullContextIsNeverCalled) {
  static int calls = 0;
  // The lambda would return 0, so a kick result of 1 also shows that it was skipped.
  setProgressCallback([](int, int, void*) { return ++calls, 0; }, nullptr, 10, 1);
  EXPECT_EQ(progressKick(), 1);
  EXPECT_EQ(calls, 0);
}

TEST_F(Progress, UpdateProgressReturnsAndKeepsTheCount) {
  Recorder r;
  setProgressCallback(&Recorder::callback, &r, 10, 4);
  progressKick();
  progressKick();
  // Two kicks of 4 make 8; the new step applies from there, so the next kick reports 8 + 10 = 18.
  EXPECT_EQ(updateProgress(100, 10), 8);
  progressKick();
  EXPECT_EQ(r.done.back(), 18);
  EXPECT_EQ(r.totals.back(), 100);
}

// Kicks from many OpenMP threads are serialised: the callback never runs twice at once
// and every kick is counted once.
TEST_F(Progress, KicksFromOpenMPThreadsAreSerialised) {
  struct Guarded {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    int calls = 0;
  } g;
  auto cb = [](int, int, void* ctx) {
    auto* s = static_cast<Guarded*>(ctx);
    if (s->inside.fetch_add(1) != 0) s->overlaps.fetch_add(1);
    ++s->calls;  // unsynchronised on purpose: the critical section protects it
    s->inside.fetch_sub(1);
    return 1;
  };
  const int kicks = 2000;
  // The total is one above the number of kicks, so the count ends at 2000 without falling back to
  // half and can be checked exactly.
  setProgressCallback(cb, &g, kicks + 1, 1);
#pragma omp parallel for num_threads(8)
  for (int i = 0; i < kicks; ++i) progressKick();
  EXPECT_EQ(g.overlaps.load(), 0);
  EXPECT_EQ(g.calls, kicks);
  EXPECT_EQ(updateProgress(kicks + 1, 1), kicks);
}

TEST(MemoryBudget, FollowsThePhysicalSize) {
  struct Case { double physical, budget; int units; };
  // The budget is physical - 3e8, held between 5e8 and 2.9e9: 512 MiB would leave about 2.4e8 and
  // is raised to 5e8. The units are budget / 1250.
  const Case cases[] = {{16e9, 2.9e9, 2320000},
                        {512.0 * 1024 * 1024, 5e8, 400000},
                        {0, 5e8, 400000},       // unreadable size
                        {1.3e9, 1e9, 800000},   // between the bounds: physical - 3e8
                        {3.2e9, 2.9e9, 2320000}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(memoryBudgetFor(c.physical), c.budget) << c.physical;
    EXPECT_EQ(static_cast<int>(memoryBudgetFor(c.physical) / 1250), c.units) << c.physical;
  }
  const double expected = memoryBudgetFor(physicalMemoryBytes());
  double first = 0, second = 0;
  EXPECT_EQ(queryMemoryBudget(&first, &second), 1);
  EXPECT_EQ(first, expected);
  EXPECT_EQ(second, expected);
  EXPECT_EQ(getMemoryBudget(), static_cast<int>(expected / 1250));
  EXPECT_GT(physicalMemoryBytes(), 0);
}

// More than 32 processors are reported as they are, not as 1.
TEST(ProcessorCount, ReportsTheRealCount) {
  struct Case { long reported; int count; };
  // Zero and the -1 that sysconf returns on failure both count as one processor.
  for (Case c : {Case{64, 64}, Case{33, 33}, Case{1, 1}, Case{256, 256}, Case{0, 1}, Case{-1, 1}})
    EXPECT_EQ(processorCountFrom(c.reported), c.count) << c.reported;
  EXPECT_EQ(getCpuCount(), sysconf(_SC_NPROCESSORS_ONLN));
  EXPECT_EQ(static_cast<unsigned>(getCpuCount()), std::thread::hardware_concurrency());
}

}  // namespace

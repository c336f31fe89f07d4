#include "foundation/band_schedule.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// A toy pipeline over `bands` bands: step 0 in strips of kStripBands bands, then two
// steps of one task a band, each reading its neighbours' results of the step before:
//   a[b] := in[b] + (in[b - 1] + in[b + 1]) / 2   (strip s makes a[] of its bands)
//   m[b] := sum of a[n], |n - b| <= 2, weighted by n
//   z[b] := m[b] - mean of m[n], |n - b| <= 1, and in[b] := z[b]
// Step 2 of band b overwrites in[b], which the strips around it read (as the fusion's
// blend writes the tile rows its grids read): it waits for them too. Each task records when
// it started and ended on one clock and how often it ran, and counts the reads of what
// was not written yet (a written flag set last by the producer).
constexpr long kStripBands = 3;
constexpr long kReach1 = 2, kReach2 = 1;
constexpr long kStripReadsBands = 1;  // a strip reads a[] of one band beyond each end

struct Toy {
  explicit Toy(long bands)
      : bands(bands),
        in(bands),
        a(bands),
        m(bands),
        z(bands),
        hasA(bands),
        hasM(bands),
        overwritten(bands),
        started(3, std::vector<long>(bands, -1)),
        ended(3, std::vector<long>(bands, -1)),
        runs(3, std::vector<int>(bands, 0)) {
    for (long b = 0; b < bands; ++b) in[b] = std::sqrt(static_cast<double>(b) + 1.0);
  }

  long strips() const { return (bands + kStripBands - 1) / kStripBands; }
  long tasks(int step) const { return step == 0 ? strips() : bands; }
  // Work of a length that varies with the task, so that tasks end in varied orders.
  static double busy(long salt) {
    double s = 0;
    for (long i = 0; i < 2000 + 7000 * (salt * 7919 % 5); ++i) s += std::sin(static_cast<double>(i + salt));
    return s * 1e-12;
  }
  void stamp(int step, long task, bool begin) {
    (begin ? started : ended)[step][task] = clock.fetch_add(1);
    if (begin) ++runs[step][task];
  }
  // The strips whose reads reach band b.
  long firstStripReading(long b) const { return std::max(0L, b - kStripReadsBands) / kStripBands; }
  long lastStripReading(long b) const { return std::min(bands - 1, b + kStripReadsBands) / kStripBands; }

  long bands;
  std::vector<double> in, a, m, z;
  std::vector<std::atomic<bool>> hasA, hasM, overwritten;
  std::vector<std::vector<long>> started, ended;
  std::vector<std::vector<int>> runs;
  std::atomic<long> clock{0};
  std::atomic<long> badReads{0};
};

// Declares the toy's steps on `s` and returns what runs its tasks; fail(step, task) may
// throw.
template <class Fail>
auto declare(vl::BandSchedule& s, Toy& toy, Fail fail) {
  const int make = s.addStep(toy.strips());
  const int mix = s.addStep(toy.bands);
  const int centre = s.addStep(toy.bands);
  // Band b's mix reads the strips holding bands b - kReach1 .. b + kReach1.
  for (long b = 0; b < toy.bands; ++b) s.after(mix, b, make, (b - kReach1) / kStripBands, (b + kReach1) / kStripBands);
  s.afterNear(centre, mix, kReach2);
  for (long b = 0; b < toy.bands; ++b)
    s.after(centre, b, make, toy.firstStripReading(b), toy.lastStripReading(b));
  return [&toy, fail, make, mix](int step, long t) {
    const long bands = toy.bands;
    toy.stamp(step, t, true);
    fail(step, t);
    if (step == make) {
      const long b0 = t * kStripBands, b1 = std::min(bands, b0 + kStripBands);
      for (long n = std::max(0L, b0 - kStripReadsBands); n < std::min(bands, b1 + kStripReadsBands); ++n)
        if (toy.overwritten[n]) ++toy.badReads;
      const auto in = [&toy, bands](long n) { return toy.in[std::clamp(n, 0L, bands - 1)]; };
      for (long b = b0; b < b1; ++b) {
        toy.a[b] = in(b) + 0.5 * (in(b - 1) + in(b + 1)) + Toy::busy(b);
        toy.hasA[b] = true;
      }
    } else if (step == mix) {
      double sum = Toy::busy(t + 1);
      for (long n = std::max(0L, t - kReach1); n <= std::min(bands - 1, t + kReach1); ++n) {
        if (!toy.hasA[n]) ++toy.badReads;
        sum += toy.a[n] * static_cast<double>(n + 1);
      }
      toy.m[t] = sum;
      toy.hasM[t] = true;
    } else {
      double sum = Toy::busy(t + 2);
      long count = 0;
      for (long n = std::max(0L, t - kReach2); n <= std::min(bands - 1, t + kReach2); ++n, ++count) {
        if (!toy.hasM[n]) ++toy.badReads;
        sum += toy.m[n];
      }
      toy.z[t] = toy.m[t] - sum / static_cast<double>(count);
      toy.overwritten[t] = true;
      toy.in[t] = toy.z[t];
    }
    toy.stamp(step, t, false);
  };
}

// The tasks (step, task) of the toy that task (step, t) waits for.
std::vector<std::pair<int, long>> waitsOf(const Toy& toy, int step, long t) {
  std::vector<std::pair<int, long>> r;
  if (step == 1)
    for (long n = std::max(0L, t - kReach1); n <= std::min(toy.bands - 1, t + kReach1); ++n)
      if (r.empty() || r.back().second != n / kStripBands) r.push_back({0, n / kStripBands});
  if (step == 2) {
    for (long n = std::max(0L, t - kReach2); n <= std::min(toy.bands - 1, t + kReach2); ++n) r.push_back({1, n});
    for (long s = toy.firstStripReading(t); s <= toy.lastStripReading(t); ++s) r.push_back({0, s});
  }
  return r;
}

class ThreadCount {
 public:
  explicit ThreadCount(int n) : saved_(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~ThreadCount() { omp_set_num_threads(saved_); }

 private:
  int saved_;
};

TEST(BandSchedule, EveryTaskRunsOnceAfterWhatItWaitsForAndResultsDoNotDependOnThreads) {
  for (long bands : {1L, 2L, 40L}) {
    std::vector<double> reference;
    for (int threads : {1, 2, 7, 32}) {
      ThreadCount count(threads);
      for (int run = 0; run < 3; ++run) {
        Toy toy(bands);
        vl::BandSchedule s;
        const auto task = declare(s, toy, [](int, long) {});
        EXPECT_EQ(s.tasks(), toy.strips() + 2 * bands);
        s.run(task);
        EXPECT_EQ(toy.badReads.load(), 0) << bands << " bands, " << threads << " threads";
        for (int step = 0; step < 3; ++step)
          for (long t = 0; t < toy.tasks(step); ++t) {
            ASSERT_EQ(toy.runs[step][t], 1) << "step " << step << " task " << t << ", " << threads << " threads";
            for (auto [from, p] : waitsOf(toy, step, t))
              ASSERT_LT(toy.ended[from][p], toy.started[step][t])
                  << "step " << step << " task " << t << " started before step " << from << " task " << p
                  << " ended (" << threads << " threads)";
          }
        if (reference.empty()) reference = toy.z;
        EXPECT_EQ(toy.z, reference) << bands << " bands, " << threads << " threads";
      }
    }
  }
}

TEST(BandSchedule, TheTeamIsNoLargerThanAsked) {
  ThreadCount count(8);
  for (int asked : {1, 3}) {
    Toy toy(40);
    vl::BandSchedule s;
    const auto task = declare(s, toy, [](int, long) {});
    std::atomic<int> running{0}, most{0};
    s.run(
        [&](int step, long t) {
          const int now = running.fetch_add(1) + 1;
          int seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          task(step, t);
          running.fetch_sub(1);
        },
        asked);
    EXPECT_LE(most.load(), asked);
    EXPECT_EQ(toy.badReads.load(), 0);
  }
}

TEST(BandSchedule, LowestFailedTaskIsRethrownAndTasksBelowItRun) {
  // Failures in step 1 at bands 9 and 30 and in step 2 at band 2: tasks are numbered step
  // by step, so step 1's band 9 is the lowest.
  for (int threads : {1, 7, 32}) {
    ThreadCount count(threads);
    for (int run = 0; run < 5; ++run) {
      Toy toy(40);
      vl::BandSchedule s;
      const auto task = declare(s, toy, [](int step, long t) {
        if ((step == 1 && (t == 9 || t == 30)) || (step == 2 && t == 2)) throw static_cast<int>(100 * step + t);
      });
      try {
        s.run(task);
        ADD_FAILURE() << "no exception";
      } catch (int code) {
        EXPECT_EQ(code, 109) << threads << " threads";
      }
      for (long t = 0; t < toy.strips(); ++t) EXPECT_EQ(toy.runs[0][t], 1) << "strip " << t;
      for (long b = 0; b < 9; ++b) EXPECT_EQ(toy.runs[1][b], 1) << "band " << b;
      // Step 2's bands 8 .. 10 wait for band 9 of step 1, which failed: they must not run.
      for (long b = 8; b <= 10; ++b) EXPECT_EQ(toy.runs[2][b], 0) << "band " << b;
      for (int step = 0; step < 3; ++step)
        for (long t = 0; t < toy.tasks(step); ++t) EXPECT_LE(toy.runs[step][t], 1);
      EXPECT_EQ(toy.badReads.load(), 0);
    }
  }
}

// Independent tasks (one step, no waits), so the order they run in is the numbering's on
// one thread and any on several.
TEST(BandSchedule, TasksAboveAFailedOneAreSkipped) {
  ThreadCount count(1);
  vl::BandSchedule s;
  s.addStep(8);
  std::vector<int> runs(8, 0);
  EXPECT_THROW(s.run([&](int, long t) {
    ++runs[t];
    if (t == 2) throw std::runtime_error("task 2");
  }),
               std::runtime_error);
  EXPECT_EQ(runs, (std::vector<int>{1, 1, 1, 0, 0, 0, 0, 0}));
}

TEST(BandSchedule, WhenEveryTaskFailsTheLowestIsRethrown) {
  // Task 0 throws at once, the others after some work: a later failure that replaced the
  // one kept would show.
  for (int threads : {2, 7, 32}) {
    ThreadCount count(threads);
    for (int run = 0; run < 5; ++run) {
      vl::BandSchedule s;
      s.addStep(64);
      try {
        s.run([](int, long t) {
          if (t > 0) {
            volatile double work = Toy::busy(t);
            (void)work;
          }
          throw t;
        });
        ADD_FAILURE() << "no exception";
      } catch (long t) {
        EXPECT_EQ(t, 0) << threads << " threads, run " << run;
      }
    }
  }
}

TEST(BandSchedule, DeclarationsThatCouldWaitForEverAreRefused) {
  vl::BandSchedule s;
  const int a = s.addStep(4);
  const int b = s.addStep(4);
  EXPECT_THROW(s.afterNear(a, b, 1), std::invalid_argument);  // a later step
  EXPECT_THROW(s.afterNear(a, a, 1), std::invalid_argument);  // itself
  EXPECT_THROW(s.after(b + 1, 0, a, 0, 1), std::invalid_argument);
  vl::BandSchedule empty;
  empty.addStep(0);
  empty.run([](int, long) { ADD_FAILURE() << "a task of an empty step ran"; });
}

}  // namespace

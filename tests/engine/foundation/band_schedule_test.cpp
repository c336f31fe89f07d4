#include "foundation/band_schedule.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cmath>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// A toy pipeline over `bands` bands: step 0 in strips of kStripBands bands, then two
// steps of one task a band, each reading its neighbours' results of the step before:
//   a[b] := f(b)                                   (strip s makes a[] of its bands)
//   m[b] := sum of a[n], |n - b| <= 2, weighted by n
//   z[b] := m[b] - mean of m[n], |n - b| <= 1
// Each task records when it started and ended on one clock, and checks that everything
// it reads was written (a written flag set last by the producer).
constexpr long kStripBands = 3;
constexpr long kReach1 = 2, kReach2 = 1;

struct Toy {
  explicit Toy(long bands)
      : bands(bands),
        a(bands),
        m(bands),
        z(bands),
        hasA(bands),
        hasM(bands),
        started(3, std::vector<long>(bands, -1)),
        ended(3, std::vector<long>(bands, -1)) {}

  long strips() const { return (bands + kStripBands - 1) / kStripBands; }
  // Work of a length that varies with the task, so that tasks end in varied orders.
  static double busy(long salt) {
    double s = 0;
    for (long i = 0; i < 2000 + 7000 * (salt * 7919 % 5); ++i) s += std::sin(static_cast<double>(i + salt));
    return s * 1e-12;
  }
  void stamp(int step, long task, bool begin) {
    (begin ? started : ended)[step][task] = clock.fetch_add(1);
  }

  long bands;
  std::vector<double> a, m, z;
  std::vector<std::atomic<bool>> hasA, hasM;
  std::vector<std::vector<long>> started, ended;
  std::atomic<long> clock{0};
  std::atomic<long> unwrittenReads{0};
};

// Declares the toy's steps on `s`; fail(step, task) may throw.
template <class Fail>
void declare(vl::BandSchedule& s, Toy& toy, Fail fail) {
  const long bands = toy.bands;
  const int make = s.addStep(toy.strips(), [&toy, bands, fail](long strip) {
    toy.stamp(0, strip, true);
    fail(0, strip);
    for (long b = strip * kStripBands; b < std::min(bands, (strip + 1) * kStripBands); ++b) {
      toy.a[b] = std::sqrt(static_cast<double>(b) + 1.0) + Toy::busy(b);
      toy.hasA[b] = true;
    }
    toy.stamp(0, strip, false);
  });
  const int mix = s.addStep(bands, [&toy, bands, fail](long b) {
    toy.stamp(1, b, true);
    fail(1, b);
    double sum = Toy::busy(b + 1);
    for (long n = std::max(0L, b - kReach1); n <= std::min(bands - 1, b + kReach1); ++n) {
      if (!toy.hasA[n]) ++toy.unwrittenReads;
      sum += toy.a[n] * static_cast<double>(n + 1);
    }
    toy.m[b] = sum;
    toy.hasM[b] = true;
    toy.stamp(1, b, false);
  });
  const int centre = s.addStep(bands, [&toy, bands, fail](long b) {
    toy.stamp(2, b, true);
    fail(2, b);
    double sum = Toy::busy(b + 2);
    long count = 0;
    for (long n = std::max(0L, b - kReach2); n <= std::min(bands - 1, b + kReach2); ++n, ++count) {
      if (!toy.hasM[n]) ++toy.unwrittenReads;
      sum += toy.m[n];
    }
    toy.z[b] = toy.m[b] - sum / static_cast<double>(count);
    toy.stamp(2, b, false);
  });
  // Band b's mix reads the strips holding bands b - kReach1 .. b + kReach1.
  s.after(mix, make, [](long b, vl::BandSchedule::Waits& w) {
    w.add((b - kReach1) / kStripBands, (b + kReach1) / kStripBands);
  });
  s.afterNear(centre, mix, kReach2);
}

// The tasks (step, task) of the toy that task (step, t) reads.
std::vector<std::pair<int, long>> readsOf(const Toy& toy, int step, long t) {
  std::vector<std::pair<int, long>> r;
  if (step == 1)
    for (long n = std::max(0L, t - kReach1); n <= std::min(toy.bands - 1, t + kReach1); ++n)
      if (r.empty() || r.back().second != n / kStripBands) r.push_back({0, n / kStripBands});
  if (step == 2)
    for (long n = std::max(0L, t - kReach2); n <= std::min(toy.bands - 1, t + kReach2); ++n) r.push_back({1, n});
  return r;
}

class ThreadCount {
 public:
  explicit ThreadCount(int n) : saved_(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~ThreadCount() { omp_set_num_threads(saved_); }

 private:
  int saved_;
};

TEST(BandSchedule, EveryTaskRunsAfterWhatItReadsAndResultsDoNotDependOnThreads) {
  std::vector<double> reference;
  for (long bands : {1L, 2L, 40L}) {
    reference.clear();
    for (int threads : {1, 2, 7, 32}) {
      ThreadCount count(threads);
      for (int run = 0; run < 3; ++run) {
        Toy toy(bands);
        vl::BandSchedule s;
        declare(s, toy, [](int, long) {});
        s.run();
        EXPECT_EQ(toy.unwrittenReads.load(), 0) << bands << " bands, " << threads << " threads";
        const long tasks[3] = {toy.strips(), bands, bands};
        for (int step = 0; step < 3; ++step)
          for (long t = 0; t < tasks[step]; ++t) {
            ASSERT_GE(toy.ended[step][t], 0) << "step " << step << " task " << t << " did not run";
            for (auto [from, p] : readsOf(toy, step, t))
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

TEST(BandSchedule, LowestFailedTaskIsRethrownAndTasksBelowItRun) {
  // Failures in step 1 at bands 9 and 30 and in step 2 at band 2: tasks are numbered step
  // by step, so step 1's band 9 is the lowest.
  for (int threads : {1, 7, 32}) {
    ThreadCount count(threads);
    for (int run = 0; run < 5; ++run) {
      Toy toy(40);
      vl::BandSchedule s;
      declare(s, toy, [](int step, long t) {
        if ((step == 1 && (t == 9 || t == 30)) || (step == 2 && t == 2)) throw static_cast<int>(100 * step + t);
      });
      try {
        s.run();
        FAIL() << "no exception";
      } catch (int code) {
        EXPECT_EQ(code, 109) << threads << " threads";
      }
      for (long t = 0; t < toy.strips(); ++t) EXPECT_GE(toy.ended[0][t], 0) << "strip " << t;
      for (long b = 0; b < 9; ++b) EXPECT_GE(toy.ended[1][b], 0) << "band " << b;
      // Step 2's band 8 reads band 9 of step 1, which failed: it must not run.
      EXPECT_EQ(toy.started[2][8], -1);
      EXPECT_EQ(toy.unwrittenReads.load(), 0);
    }
  }
}

TEST(BandSchedule, DeclarationsThatCouldWaitForEverAreRefused) {
  vl::BandSchedule s;
  const int a = s.addStep(4, [](long) {});
  const int b = s.addStep(4, [](long) {});
  EXPECT_THROW(s.afterNear(a, b, 1), std::invalid_argument);  // a later step
  EXPECT_THROW(s.afterNear(a, a, 1), std::invalid_argument);  // itself
  EXPECT_THROW(s.afterNear(b + 1, a, 1), std::invalid_argument);
  vl::BandSchedule empty;
  empty.addStep(0, [](long) { FAIL(); });
  empty.run();
}

}  // namespace

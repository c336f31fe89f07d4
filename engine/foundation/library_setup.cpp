/*
 * Sets the floating-point mode at load time, sizes memory and processor use from sysconf, and
 * keeps one shared progress record. setProgressCallback fills that record, updateProgress changes
 * its total and step in mid-run, and progressKick advances the count and calls back under
 * engineLock.
 */
#include "foundation/library_setup.h"

#include <unistd.h>
#include <xmmintrin.h>
#include <pmmintrin.h>

#include <algorithm>
#include <climits>

namespace {
struct ProgressState {
  ProgressCallback callback = nullptr;
  void* context = nullptr;
  int total = 0;
  int count = 0;
  int step = 0;
};
ProgressState gProgress;

// Runs first among the library's initialisers, on the loading thread.
__attribute__((constructor(101))) void loadTimeInit() { engineStaticInit(); }
}  // namespace

void engineStaticInit() {
  // Tiny float results and inputs count as zero from here on (flush-to-zero,
  // denormals-are-zero), with the underflow exception masked.
  _MM_SET_EXCEPTION_MASK(_MM_GET_EXCEPTION_MASK() | _MM_MASK_UNDERFLOW);
  // These modes belong to the calling thread; on Linux, threads it creates afterwards inherit
  // them.
  _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
  _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
  gProgress = ProgressState{};
  // The OpenMP runtime used here prints no warnings by default: nothing to switch off.
  returnZero();
}

int processorCountFrom(long reported) {
  if (reported <= 0) return 1;
  return reported > INT_MAX ? INT_MAX : static_cast<int>(reported);
}

int getCpuCount() { return processorCountFrom(sysconf(_SC_NPROCESSORS_ONLN)); }

int setProgressCallback(ProgressCallback callback, void* ctx, int total, int step) {
  gProgress.total = total;
  gProgress.count = 0;
  gProgress.step = step;
  gProgress.callback = callback;
  gProgress.context = ctx;
  return 1;
}

// Returns the count so far and leaves it as it is, so progress carries on under the new total.
int updateProgress(int total, int step) {
  const int count = gProgress.count;
  gProgress.total = total;
  gProgress.step = step;
  return count;
}

int progressKick() {
  if (!gProgress.callback || !gProgress.context) return 1;
  const std::lock_guard<std::mutex> hold(engineLock());
  const int next = gProgress.count + gProgress.step;
  // A count that would reach the total drops to half of it: total 100 and step 30 give 30, 60, 90,
  // 50, 80, 50.
  gProgress.count = next < gProgress.total ? next : gProgress.total / 2;
  // The callback runs with the non-recursive lock held, so it must not call progressKick itself.
  return gProgress.callback(gProgress.count, gProgress.total, gProgress.context);
}

std::mutex& engineLock() {
  static std::mutex lock;
  return lock;
}

double memoryBudgetFor(double physicalBytes) {
  // 2e9 bytes give 1.7e9, 8e9 give the 2.9e9 ceiling, and an unreadable size (0) gives the 5e8
  // floor.
  return std::min(std::max(physicalBytes - 3e8, 5e8), 2.9e9);
}

double physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? static_cast<double>(pages) * static_cast<double>(pageSize) : 0.0;
}

static double memoryBudget() { return memoryBudgetFor(physicalMemoryBytes()); }

int queryMemoryBudget(double* first, double* second) {
  const double b = memoryBudget();
  if (first) *first = b;
  if (second) *second = b;
  return 1;
}

// The 2.9e9 ceiling keeps this at 2320000 or less, well inside an int.
int getMemoryBudget() { return static_cast<int>(memoryBudget() / 1250.0); }

int returnZero(const char*, int) { return 0; }

/*
 * Lowers the OpenMP thread maximum and puts back the count saved beforehand.
 */
#include "foundation/thread_count.h"

#include <omp.h>

#include <algorithm>

namespace {
int gSavedThreadCount = 4;
}

void setThreadCount(int n) {
  // Calls do not nest: a second one before the restore remembers the limited count.
  gSavedThreadCount = omp_get_max_threads();
  omp_set_num_threads(std::max(1, std::min(n, gSavedThreadCount)));
}

void restoreThreadCount() { omp_set_num_threads(gSavedThreadCount); }

CallingThreadOnly::CallingThreadOnly() : saved_(omp_get_max_threads()) { omp_set_num_threads(1); }
CallingThreadOnly::~CallingThreadOnly() { omp_set_num_threads(saved_); }

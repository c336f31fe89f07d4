// Runs a filter with its first, second, third ... allocation failing until it gets through:
// for each failing run `check()` tells whether the caller's data is still as it was.
// Returns the number of failing runs, or -1 when a failing run changed the data (or the
// filter still failed after `limit` allocations).
#pragma once
#include "prim/core.h"

template <class Prepare, class Run, class Unchanged>
int allocationFailuresLeaveDataAlone(Prepare prepare, Run run, Unchanged unchanged, int limit = 500) {
  for (int n = 0; n < limit; ++n) {
    prepare();
    prim::setAllocationFailureAfter(n);
    bool failed = false;
    try {
      run();
    } catch (...) {
      failed = true;
    }
    prim::setAllocationFailure(false);
    if (!failed) return n;
    if (!unchanged()) return -1;
  }
  return -1;
}

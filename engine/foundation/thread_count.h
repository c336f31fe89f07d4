// Temporary limit of the OpenMP thread count, for one controlling thread.
#pragma once

// Remembers the runtime's current maximum thread count and limits it to
// min(n, that count) (at least 1).
void setThreadCount(int n);
// Sets the remembered count again (4 before the first setThreadCount).
void restoreThreadCount();

// For the lifetime of the object, the calling thread's OpenMP thread count (and so the
// team of the engine's parallel helper) is 1; the count it had comes back on
// destruction. Other threads are not affected. For kernels that run on the calling
// thread: their callers run many of them at once, one per tile, and a team per small
// plane operation would only wait on busy cores.
class CallingThreadOnly {
 public:
  CallingThreadOnly();
  ~CallingThreadOnly();
  CallingThreadOnly(const CallingThreadOnly&) = delete;
  CallingThreadOnly& operator=(const CallingThreadOnly&) = delete;

 private:
  int saved_;
};

// Processor seconds of all the process's threads (busy threads of a benchmark's own
// included): user and system time, as getrusage counts them.
#pragma once
#include <sys/resource.h>

inline double processSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

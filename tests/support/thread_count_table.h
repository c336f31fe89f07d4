// Determinism across team sizes: a render run on one thread, then again on one thread and
// twice on 4, 7 and 32 threads, must give the same bytes every time. Under the race
// detector (which reports a race whatever its outcome, many times as slowly) one run on
// 7 threads stands for them.
#pragma once
#include <omp.h>

#include <cstdint>
#include <string>
#include <vector>

// "" when every run of render() (which returns its output's bytes) gives the bytes of the
// first one-thread run; else which run differed first.
template <class Render>
std::string firstRunThatDiffers(Render&& render) {
#ifdef __SANITIZE_THREAD__
  const int teams[] = {7};
  const int runs = 1;
#else
  const int teams[] = {1, 4, 7, 32};
  const int runs = 2;
#endif
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  const std::vector<uint8_t> reference = render();
  std::string failure;
  for (const int team : teams)
    for (int run = team == 1 ? 1 : 0; run < runs && failure.empty(); ++run) {
      omp_set_num_threads(team);
      if (render() != reference) failure = std::to_string(team) + " threads, run " + std::to_string(run);
    }
  omp_set_num_threads(saved);
  return failure;
}

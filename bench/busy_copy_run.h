// The loop of the benchmarks that work in place on a copy of one source image: every
// iteration restores the copy (untimed) and runs the filter on it, with state.range(0)
// threads of the benchmark's own busy on other work. Counter MP_per_s over `pixels`.
#pragma once
#include <benchmark/benchmark.h>

#include <vector>

#include "busy_threads.h"

template <class T, class Run>
void measureOnCopies(benchmark::State& state, const std::vector<T>& source, double pixels, Run run) {
  if (source.empty()) {
    state.SkipWithError("coffee.png is not in the photo cache (scripts/install-deps.sh)");
    return;
  }
  std::vector<T> image = source;
  BusyThreads busy(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    image = source;
    state.ResumeTiming();
    run(image.data());
  }
  state.counters["MP_per_s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

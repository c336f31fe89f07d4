// The engine's parallel helper against OpenMP loops, quiet and with 2 and 8 threads of the
// benchmark's own spinning on other work (busy:N):
//   Dispatch: a call whose 64 chunks do almost nothing (the cost of waking a team and
//             joining it);
//   RowLoop:  one pass over a 1024 x 1024 float plane (a + 0.5 b, about 3 ns a sample),
//             the shape of most of the engine's row loops, as the engine chunks it;
//   BandSchedule: the dataflow of one fusion call on a 1 MP tile (57 strip tasks, then
//             136 bands' energy and blend, each band waiting for its neighbours), with
//             tasks that do almost nothing, against one parallel call of as many tasks
//             (ParallelForAsManyTasks): what scheduling a task costs.
//   Lanes:    the same plane as four tiles side by side, each a chunk of parallelTeams
//             whose row loop shares out the threads again (the shape of the effect's tile
//             lanes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "busy_threads.h"
#include "foundation/band_schedule.h"
#include "foundation/parallel.h"

namespace {

constexpr int kSide = 1024;

void BM_DispatchHelper(benchmark::State& state) {
  BusyThreads busy(static_cast<int>(state.range(0)));
  std::atomic<long> sink{0};
  for (auto _ : state) vl::parallelFor(64, 1, [&](long b, long) { sink.fetch_add(b, std::memory_order_relaxed); });
}
BENCHMARK(BM_DispatchHelper)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DispatchOmpDynamic(benchmark::State& state) {
  BusyThreads busy(static_cast<int>(state.range(0)));
  std::atomic<long> sink{0};
  for (auto _ : state) {
#pragma omp parallel for schedule(dynamic, 1)
    for (int b = 0; b < 64; ++b) sink.fetch_add(b, std::memory_order_relaxed);
  }
}
BENCHMARK(BM_DispatchOmpDynamic)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

struct Plane {
  std::vector<float> a = std::vector<float>(std::size_t(kSide) * kSide, 1.0f);
  std::vector<float> b = std::vector<float>(std::size_t(kSide) * kSide, 2.0f);
  void rows(long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      float* __restrict pa = a.data() + y * kSide;
      const float* __restrict pb = b.data() + y * kSide;
      for (int x = 0; x < kSide; ++x) pa[x] = pa[x] * 0.999f + 0.5f * pb[x];
    }
  }
};

void BM_RowLoopHelper(benchmark::State& state) {
  Plane p;
  BusyThreads busy(static_cast<int>(state.range(0)));
  for (auto _ : state) vl::parallelRows(kSide, kSide, 1.0, [&](long y0, long y1) { p.rows(y0, y1); });
}
BENCHMARK(BM_RowLoopHelper)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RowLoopOmpStatic(benchmark::State& state) {
  Plane p;
  BusyThreads busy(static_cast<int>(state.range(0)));
  for (auto _ : state) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < kSide; ++y) p.rows(y, y + 1);
  }
}
BENCHMARK(BM_RowLoopOmpStatic)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr long kScheduleBands = 136, kScheduleStrips = 19, kScheduleGuides = 3;
constexpr long kScheduleTasks = kScheduleStrips * kScheduleGuides + 2 * kScheduleBands;

void BM_BandSchedule(benchmark::State& state) {
  BusyThreads busy(static_cast<int>(state.range(0)));
  std::atomic<long> sink{0};
  const long stripBands = (kScheduleBands + kScheduleStrips - 1) / kScheduleStrips;
  for (auto _ : state) {
    vl::BandSchedule s;
    const int strips = s.addStep(kScheduleStrips * kScheduleGuides);
    const int energies = s.addStep(kScheduleBands);
    const int blends = s.addStep(kScheduleBands);
    for (long b = 0; b < kScheduleBands; ++b) {
      const long first = std::max(0L, b - 2) / stripBands, last = std::min(kScheduleBands - 1, b + 2) / stripBands;
      s.after(energies, b, strips, first * kScheduleGuides, (last + 1) * kScheduleGuides - 1);
      s.after(blends, b, strips, first * kScheduleGuides, (last + 1) * kScheduleGuides - 1);
    }
    s.afterNear(blends, energies, 1);
    s.run([&](int step, long t) { sink.fetch_add(step + t, std::memory_order_relaxed); });
  }
  state.counters["ns_a_task"] =
      benchmark::Counter(static_cast<double>(kScheduleTasks) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_BandSchedule)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ParallelForAsManyTasks(benchmark::State& state) {
  BusyThreads busy(static_cast<int>(state.range(0)));
  std::atomic<long> sink{0};
  for (auto _ : state)
    vl::parallelFor(kScheduleTasks, 1, [&](long b, long) { sink.fetch_add(b, std::memory_order_relaxed); });
  state.counters["ns_a_task"] =
      benchmark::Counter(static_cast<double>(kScheduleTasks) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParallelForAsManyTasks)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LanesHelper(benchmark::State& state) {
  Plane p;
  BusyThreads busy(static_cast<int>(state.range(0)));
  constexpr long kTileRows = kSide / 4;
  for (auto _ : state) {
    const int inner = std::max(1, vl::parallelThreads() / 4);
    vl::parallelTeams(4, 1, inner, [&](long tile, long, long) {
      vl::parallelRows(kTileRows, kSide, 1.0, [&](long y0, long y1) { p.rows(tile * kTileRows + y0, tile * kTileRows + y1); });
    });
  }
}
BENCHMARK(BM_LanesHelper)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

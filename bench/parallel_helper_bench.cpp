// The engine's parallel helper against OpenMP loops, quiet and with 2 and 8 threads of the
// benchmark's own spinning on other work (busy:N):
//   Dispatch: a call whose 64 chunks do almost nothing (the cost of waking a team and
//             joining it);
//   RowLoop:  one pass over a 1024 x 1024 float plane (a + 0.5 b, about 3 ns a sample),
//             the shape of most of the engine's row loops, as the engine chunks it;
//   Lanes:    the same plane as four tiles side by side, each a chunk of parallelTeams
//             whose row loop shares out the threads again (the shape of the effect's tile
//             lanes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "busy_threads.h"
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

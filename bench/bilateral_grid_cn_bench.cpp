// The N-channel bilateral grid on one 1536 x 1536 tile as the effect runs it: three
// planes guided by one of them, spatial sample 4, range 0 .. 1 in samples of 0.05; each
// quiet and with 2 and 8 threads of the benchmark's own spinning on other work (busy:N).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>

#include "busy_threads.h"
#include "road/filters/bilateral_grid_cn.h"

namespace {

constexpr int kTile = 1536;

std::unique_ptr<GIMG<float>> texturedPlane(int phase) {
  auto p = std::make_unique<GIMG<float>>(kTile, kTile);
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < kTile; ++x)
      p->row(y)[x] = 0.5f + 0.45f * std::sin(0.013f * x + 0.007f * y + phase) * std::cos(0.021f * y - 0.3f * phase);
  return p;
}

void BM_BilateralGridCn(benchmark::State& state) {
  const int spatialSample = static_cast<int>(state.range(0));
  const float rangeSample = static_cast<float>(state.range(1)) / 1000.0f;
  std::unique_ptr<GIMG<float>> src[3] = {texturedPlane(0), texturedPlane(1), texturedPlane(2)};
  std::unique_ptr<GIMG<float>> work[3] = {texturedPlane(0), texturedPlane(1), texturedPlane(2)};
  GIMG<float>* planes[3] = {work[0].get(), work[1].get(), work[2].get()};
  BilateralFilterCn filter;
  BusyThreads busy(static_cast<int>(state.range(2)));
  for (auto _ : state) {
    filter.setup(3, kTile, kTile, spatialSample, 0.0f, 1.0f, rangeSample);
    filter.proc(planes, src[1].get());
    benchmark::ClobberMemory();
  }
  filter.release();
  state.SetItemsProcessed(state.iterations() * kTile * kTile);
}
// (spatial sample, range sample x 1000): the effect's default, its finest threshold, a wide radius.
BENCHMARK(BM_BilateralGridCn)
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (auto [sample, range] : {std::pair{4, 50}, std::pair{4, 5}, std::pair{16, 50}})
        for (int busy : {0, 2, 8}) b->Args({sample, range, busy});
    })
    ->ArgNames({"sample", "range", "busy"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// The N-channel bilateral grid on one 1536 x 1536 tile: three planes guided by one of
// them, range 0 .. 1, through the whole grid (BM_BilateralGridCn) and in strips of rows
// side by side without it, as the effect's fusion runs it (BM_BilateralGridCnBands); each
// quiet and with 2 and 8 threads of the benchmark's own spinning on other work (busy:N).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>

#include "busy_threads.h"
#include "foundation/parallel.h"
#include "foundation/thread_scratch.h"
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

struct BandMemory;  // a strip's working memory, per thread

// 48 strips of 32 rows, filtered from the source planes into others side by side.
void BM_BilateralGridCnBands(benchmark::State& state) {
  const int spatialSample = static_cast<int>(state.range(0));
  const float rangeSample = static_cast<float>(state.range(1)) / 1000.0f;
  constexpr int kStripRows = 32;
  std::unique_ptr<GIMG<float>> src[3] = {texturedPlane(0), texturedPlane(1), texturedPlane(2)};
  std::unique_ptr<GIMG<float>> out[3] = {texturedPlane(0), texturedPlane(1), texturedPlane(2)};
  const GIMG<float>* in[3] = {src[0].get(), src[1].get(), src[2].get()};
  GIMG<float>* planes[3] = {out[0].get(), out[1].get(), out[2].get()};
  BilateralFilterCn filter;
  BusyThreads busy(static_cast<int>(state.range(2)));
  for (auto _ : state) {
    filter.setupBands(3, kTile, kTile, spatialSample, 0.0f, 1.0f, rangeSample);
    const BilateralFilterCn::Bands bands(filter, in, planes, src[1].get());
    const std::size_t floats = BilateralFilterCn::Bands::memoryFloats(filter.shape(), 3);
    vl::parallelFor(kTile / kStripRows, 1, [&](long s0, long s1) {
      float* memory = vl::threadScratch<BandMemory>(floats);
      for (long s = s0; s < s1; ++s)
        bands.run(static_cast<int>(s) * kStripRows, static_cast<int>(s + 1) * kStripRows, memory);
    });
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTile * kTile);
}
// (spatial sample, range sample x 1000): the effect's default radius and threshold, a
// small radius, its finest threshold.
BENCHMARK(BM_BilateralGridCnBands)
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (auto [sample, range] : {std::pair{8, 50}, std::pair{4, 50}, std::pair{4, 5}})
        for (int busy : {0, 2, 8}) b->Args({sample, range, busy});
    })
    ->ArgNames({"sample", "range", "busy"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

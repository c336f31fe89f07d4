// The single-plane grid filters on a 2048 x 2048 plane: the bilateral filter (temporal
// mode), the local histogram equaliser and the base/detail smoothing object, the last
// also with 2 and 8 threads of the benchmark's own spinning on other work (busy:N).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "busy_threads.h"
#include "families/filters/bilateral_filter.h"
#include "families/filters/bilateral_local_hist_eq.h"
#include "families/filters/bilateral_smoothing.h"

namespace {

constexpr int kSide = 2048;

// Builds the same smooth, deterministic pattern on every call. The sine-cosine product stays
// within -1 to 1, so samples lie between 0.05 and 0.95, inside the 0 to 1 range that the filters
// are set up for below.
std::unique_ptr<GIMG<float>> texturedPlane() {
  auto p = std::make_unique<GIMG<float>>(kSide, kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      p->row(y)[x] = 0.5f + 0.45f * std::sin(0.013f * x + 0.007f * y) * std::cos(0.021f * y);
  return p;
}

void BM_BilateralFilter(benchmark::State& state) {
  const int spatialSample = static_cast<int>(state.range(0));
  // Benchmark arguments are integers, so the range step is given in thousandths: 50 becomes 0.05
  // and 10 becomes 0.01.
  const float rangeSample = static_cast<float>(state.range(1)) / 1000.0f;
  auto plane = texturedPlane();
  BilateralFilter f;
  // Set-up and release stay outside the loop, so only proc is timed.
  f.setup(kSide, kSide, spatialSample, 1, 0.0f, 1.0f, rangeSample);
  for (auto _ : state) {
    // The plane is not rebuilt between iterations; each call gets whatever the previous one left
    // in it.
    f.proc(plane.get(), plane.get(), 0.5f);
    benchmark::ClobberMemory();
  }
  f.release();
  // One item is one pixel, 4,194,304 per iteration, so the reported item rate is pixels per
  // second.
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_BilateralFilter)->Args({8, 50})->Args({16, 10})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BilateralLocalHistEq(benchmark::State& state) {
  auto plane = texturedPlane();
  BilateralLocalHistEq eq;
  // The benchmark argument, 32 or 128, is the only setting that differs between the two runs.
  eq.setup(kSide, kSide, static_cast<int>(state.range(0)), 0, 0.0f, 1.0f, 0.02f, 0.05f, 0.95f, 0.3f, 0.5f);
  for (auto _ : state) {
    eq.proc(plane.get(), 0.5f, 0.0f, 0.6f);
    benchmark::ClobberMemory();
  }
  eq.release();
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_BilateralLocalHistEq)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CBilateral16u(benchmark::State& state) {
  auto src = texturedPlane();
  auto base = texturedPlane(), detail = texturedPlane();
  CBilateral16u b;
  // Created before the loop and destroyed on return, so the extra load spans every timed
  // iteration; 0 gives the quiet baseline.
  BusyThreads busy(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    b.run(base.get(), detail.get(), 0.05f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_CBilateral16u)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The effect's tile step on one 1024 x 1024 tile as a pass of the full render calls it:
// edges on (accent 2, edge radius 1.5, amount 1.1), smoothing with thresholds 0.05 at
// the pass radii 4 and 8; and the two halves alone. Prints megapixels per second. The full
// step at radius 8 also runs with 2 and 8 threads of the benchmark's own spinning on other
// work (busy:N), as on a desktop where other programs hold some cores.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "busy_threads.h"
#include "road/effect/sorbel_block_step.h"

namespace {

constexpr int kTile = 1024;

struct Planes {
  std::unique_ptr<GIMG<float>> p[3];
  GIMG<float>* planes[3];
  Planes() {
    for (int c = 0; c < 3; ++c) {
      p[c] = std::make_unique<GIMG<float>>(kTile, kTile);
      planes[c] = p[c].get();
    }
  }
};

// A photograph-like tile: smooth shading, hard-edged shapes and a little fine texture.
void fill(Planes& t) {
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < kTile; ++y)
      for (int x = 0; x < kTile; ++x) {
        const float shade = 0.4f + 0.25f * std::sin(0.007f * x + 0.9f * c) * std::cos(0.005f * y);
        const float shape = ((x / 97 + y / 61) % 3 == 0) ? 0.2f : 0.0f;
        const float grain = 0.01f * std::sin(2.1f * x + 1.3f * y + c);
        t.p[c]->row(y)[x] = shade + shape + grain;
      }
}

void BM_SorbelBlockStep(benchmark::State& state) {
  const bool edges = state.range(0) != 0;
  const bool smooth = state.range(1) != 0;
  const float r = static_cast<float>(state.range(2));
  Planes src, tile;
  fill(src);
  const float thresholds[3] = {0.05f, 0.05f, 0.05f};
  const float weights[3] = {1, 1, 1};
  SorbelTileWork work;  // kept from tile to tile, as in a pass of the effect
  BusyThreads busy(static_cast<int>(state.range(3)));
  for (auto _ : state) {
    state.PauseTiming();
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < kTile; ++y) std::memcpy(tile.p[c]->row(y), src.p[c]->row(y), sizeof(float) * kTile);
    state.ResumeTiming();
    sorbelBlockStep(tile.planes, edges, 2, smooth, thresholds, weights, 1.5f, 1.1f, 0.025f, r, &work);
    benchmark::ClobberMemory();
  }
  work.release();
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(kTile) * kTile * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SorbelBlockStep)
    ->ArgNames({"edges", "smooth", "r", "busy"})
    ->Args({1, 1, 4, 0})
    ->Args({1, 1, 8, 0})
    ->Args({1, 1, 8, 2})
    ->Args({1, 1, 8, 8})
    ->Args({1, 0, 4, 0})
    ->Args({0, 1, 4, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

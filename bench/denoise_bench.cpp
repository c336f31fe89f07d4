// Denoisers: the 3-D DCT kernels, one tile matched and filtered on one core, and the
// single-scale walk of a whole 16-bit plane, tiles in parallel (seconds per megapixel
// in the counter s/MP). Run with other programs busy for the loaded figures.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "denoise/dct_block_filter.h"
#include "denoise/dct_kernels.h"
#include "denoise/dct_tile_stage.h"

namespace {

// A photograph-like 16-bit plane: shading, edges, texture and noise of sigma 25 / 255.
void fillPlane(GIMG<short>& p, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> n(0.0f, 25.0f * 64.0f);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const float shade = 6000.0f + 3000.0f * std::sin(x * 0.01f) * std::cos(y * 0.013f);
      const float edge = ((x / 97 + y / 71) % 2) ? 4000.0f : 0.0f;
      const float texture = 800.0f * std::sin(x * 0.9f + y * 0.4f);
      p.row(y)[x] = static_cast<short>(std::lround(shade + edge + texture + n(rng)));
    }
}

void dct3dPair(benchmark::State& state) {
  std::vector<float> stack(512);
  std::mt19937 rng(1);
  for (float& v : stack) v = static_cast<float>(rng() % 1000) * 0.001f;
  for (auto _ : state) {
    vl::nDCT8x8x8(stack.data());
    vl::nIDCT8x8x8(stack.data());
    benchmark::DoNotOptimize(stack.data());
  }
}
BENCHMARK(dct3dPair)->Unit(benchmark::kNanosecond);

// One 128 x 128 tile, reference step 2, 2 trees, 24 checks: matched and filtered.
void matchAndFilterTile(benchmark::State& state) {
  GIMG<short> plane(128, 128);
  fillPlane(plane, 2);
  GIMG<float> tile(128, 128), noisy(128, 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) noisy.row(y)[x] = plane.row(y)[x] / 32768.0f;
  float profile[64];
  std::fill_n(profile, 64, 2.7f);
  vl::MatchGrid grid;
  grid.setup(128, 128, 2);
  vl::ImBMAnn matcher(2, 24, 0.5f);
  vl::DCTBlockFilter filter;
  filter.setup(&grid, profile, 0.0f);
  for (auto _ : state) {
    for (int y = 0; y < 128; ++y) std::copy_n(noisy.row(y), 128, tile.row(y));
    matcher.proc(&tile, &grid);
    filter.filter3DCTBlock(&tile, &grid, 25.0f / 255.0f);
    benchmark::DoNotOptimize(tile.row(64)[64]);
  }
}
BENCHMARK(matchAndFilterTile)->Unit(benchmark::kMillisecond);

// A whole plane, single scale, tiles in parallel over the runtime's threads
// (argument: megapixels; second argument: threads, 0 = all).
void planeWalk(benchmark::State& state) {
  const int side = static_cast<int>(std::sqrt(state.range(0) * 1e6));
  if (state.range(1) > 0) omp_set_num_threads(static_cast<int>(state.range(1)));
  GIMG<short> in(side, side), out(side, side);
  fillPlane(in, 3);
  float profile[64];
  std::fill_n(profile, 64, 2.7f);
  vl::DctTileSettings s;
  s.step = 2;
  s.checks = 24;
  s.profile = profile;
  const float sigma[1] = {25.0f * 64.0f / 32768.0f};
  for (auto _ : state) {
    GIMG<short>* ins[1] = {&in};
    GIMG<short>* outs[1] = {&out};
    BlockProcPmPnT proc;
    proc.writeToEdges = true;
    proc.init(1, ins, 1, outs, 128, 128, 8, 2);
    vl::runDctTiles(proc, 0, 1, sigma, s, nullptr, 1, 0);
    benchmark::DoNotOptimize(out.row(0)[0]);
  }
  omp_set_num_threads(omp_get_num_procs());
  const double mp = double(side) * side / 1e6;
  state.counters["s/MP"] = benchmark::Counter(double(state.iterations()) * mp,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(planeWalk)->Args({4, 0})->Args({4, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

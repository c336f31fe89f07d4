// The wavelet edge accent on one 1536 x 1536 luma tile as the effect calls it: split with
// sigma 1.5, no median, eight directions, weights 1, gain 1.2; accents 2 (square root)
// and 4 (square).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "road/filters/wavelet_edge_accent.h"

namespace {

constexpr int kTile = 1536;

void fillLuma(PlaneImage<int16_t>& p) {
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < kTile; ++x)
      p.row(y)[x] = static_cast<int16_t>(15000 + 9000 * std::sin(0.011 * x + 0.004 * y) * std::cos(0.017 * y) +
                                         2000 * ((x / 13 + y / 17) % 2));
}

void BM_WaveletEdgeAccent(benchmark::State& state) {
  const int accent = static_cast<int>(state.range(0));
  const int directions = static_cast<int>(state.range(1));
  PlaneHolder<PlaneImage<int16_t>> src, work;
  allocPlaneImage(src.get(), kTile, kTile);
  allocPlaneImage(work.get(), kTile, kTile);
  fillLuma(*src);
  const float sigma[2] = {1.5f, 1.5f};
  const float weights[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  for (auto _ : state) {
    state.PauseTiming();
    for (int y = 0; y < kTile; ++y) std::memcpy(work->row(y), src->row(y), sizeof(int16_t) * kTile);
    state.ResumeTiming();
    vdwledgeAccent_16s_C1IR(*work, sigma, 0, 0.0f, accent, weights, directions, 1.2f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTile * kTile);
}
BENCHMARK(BM_WaveletEdgeAccent)->Args({2, 8})->Args({4, 8})->Args({2, 4})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

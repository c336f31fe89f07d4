// The colour twist round trip of the effect's tile step on one 1536 x 1536 tile.
#include <benchmark/benchmark.h>

#include <memory>

#include "families/filters/colour_twist.h"

namespace {

constexpr int kTile = 1536;

void BM_ColourTwistRoundTrip(benchmark::State& state) {
  std::unique_ptr<GIMG<float>> p[3];
  GIMG<float>* planes[3];
  for (int c = 0; c < 3; ++c) {
    p[c] = std::make_unique<GIMG<float>>(kTile, kTile);
    planes[c] = p[c].get();
    // The x slope grows with the plane index, so the three planes differ. At x = 600, y = 0 they
    // hold 0.6, 0.2 and 0.8; the modulo keeps values below 1.
    for (int y = 0; y < kTile; ++y)
      for (int x = 0; x < kTile; ++x) p[c]->row(y)[x] = static_cast<float>((x * (c + 1) + y) % 1000) / 1000.0f;
  }
  for (auto _ : state) {
    // Both directions take the same planes and the same flag, which must match for the second call
    // to undo the first.
    colorTwistRgbToYuv(planes, false);
    colorTwistYuvToRgb(planes, false);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTile * kTile);
}
BENCHMARK(BM_ColourTwistRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// A hover preview of a preset in the presets panel on a 24 MP 16-bit photograph through
// the build's engine: the first hover renders the preset's thumbnail (centre crop, engine,
// display conversion, scaling to the preview size); a second hover finds it cached.
// Quiet, and with half the machine's threads busy.
#include <benchmark/benchmark.h>


#include <QPixmap>

#include <algorithm>
#include <memory>
#include <thread>

#include "bench_photo_window.h"
#include "busy_threads.h"
#include "preset_item.h"
#include "vl_preview_cache.h"

namespace {

using benchwindow::Window;

void BM_FirstHoverPreview(benchmark::State& state) {
  Window w;
  PresetItem item;
  item.mainWindow = w.window.get();
  item.params = piParam{2, 10, 0.6, 1.5, 1.5, 2, 0.2, 1, 2};
  item.puid = 77;
  VLPreviewCache::instance()->remove(77);
  item.getThumbPixmap();  // the engine sets up its pools once
  const BusyThreads load(state.range(0) ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2)) : 0);
  for (auto _ : state) {
    VLPreviewCache::instance()->remove(77);
    benchmark::DoNotOptimize(item.getThumbPixmap());
  }
  state.SetLabel(state.range(0) ? "loaded" : "quiet");
}
BENCHMARK(BM_FirstHoverPreview)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CachedHoverPreview(benchmark::State& state) {
  Window w;
  PresetItem item;
  item.mainWindow = w.window.get();
  item.puid = 78;
  item.getThumbPixmap();
  const BusyThreads load(state.range(0) ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2)) : 0);
  for (auto _ : state) benchmark::DoNotOptimize(item.getThumbPixmap());
  state.SetLabel(state.range(0) ? "loaded" : "quiet");
}
BENCHMARK(BM_CachedHoverPreview)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

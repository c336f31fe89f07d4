// The quick-look browser over a 24 MP 16-bit photograph in a 1200 x 900 window through the
// build's engine: opening on 12 presets with the first thumbnail pass (every thumbnail
// rendered), and a repeated collection search whose thumbnails are cached. Quiet, and with
// half the machine's threads busy.
#include <benchmark/benchmark.h>

#include <QSettings>

#include <algorithm>
#include <memory>
#include <thread>

#include "bench_photo_window.h"
#include "busy_threads.h"
#include "preset_item.h"
#include "presets/vl_presets.h"
#include "vl_preview_cache.h"
#include "vl_quick_look_widget.h"

namespace {

using benchwindow::Window;

// Twelve presets recorded in collection "Bench"; the items stay the caller's.
std::vector<std::unique_ptr<PresetItem>> twelvePresets(Window& w) {
  std::vector<std::unique_ptr<PresetItem>> items;
  for (int i = 0; i < 12; ++i) {
    auto item = std::make_unique<PresetItem>();
    item->name = QString("Bench %1").arg(i);
    item->collection = "Bench";
    item->mainWindow = w.window.get();
    item->params = piParam{double(1 + i % 3), 8.0 + i, 0.5, 1.5, 1.5, double(i % 4), 0.1, 1, 2};
    w.window->presets()->recordPresetInDB(item.get());
    items.push_back(std::move(item));
  }
  return items;
}

int threads(benchmark::State& state) {
  return state.range(0) ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2)) : 0;
}

void BM_QuickLookFirstPass(benchmark::State& state) {
  Window w;
  auto presets = twelvePresets(w);
  QVector<PresetItem*> items;
  for (auto& p : presets) items.append(p.get());
  items[0]->getThumbPixmap();  // the engine sets up its pools once
  const BusyThreads load(threads(state));
  for (auto _ : state) {
    for (PresetItem* p : items) VLPreviewCache::instance()->remove(p->puid);
    VLQuickLookWidget browser(QSize(1200, 900), items, "Bench", "VarnelSorbel", QSize(), w.window->dataPath(),
                              w.window.get());
    browser.rePopulateImages();
    if (browser.nextThumbnail() != 11) state.SkipWithError("the first pass did not cover the 12 presets");
  }
  state.SetLabel(state.range(0) ? "loaded" : "quiet");
}
BENCHMARK(BM_QuickLookFirstPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QuickLookCachedSearch(benchmark::State& state) {
  Window w;
  auto presets = twelvePresets(w);
  VLQuickLookWidget browser(QSize(1200, 900), {}, "Bench", "VarnelSorbel", QSize(), w.window->dataPath(),
                            w.window.get());
  browser.searchByCollection("Bench");
  browser.rePopulateImages();  // renders and caches
  const BusyThreads load(threads(state));
  for (auto _ : state) {
    browser.searchByCollection("Bench");
    browser.rePopulateImages();
    if (browser.nextThumbnail() != 11) state.SkipWithError("the search did not show the 12 presets");
  }
  state.SetLabel(state.range(0) ? "loaded" : "quiet");
}
BENCHMARK(BM_QuickLookCachedSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

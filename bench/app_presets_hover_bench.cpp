// A hover preview of a preset in the presets panel on a 24 MP 16-bit photograph through
// the build's engine: the first hover renders the preset's thumbnail (centre crop, engine,
// display conversion, scaling to the preview size); a second hover finds it cached.
// Quiet, and with half the machine's threads busy.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "busy_threads.h"
#include "display_convert.h"
#include "engine_bridge.h"
#include "image_data.h"
#include "main_window.h"
#include "preset_item.h"
#include "vl_app.h"
#include "vl_preview_cache.h"

namespace {

constexpr int kW = 6000, kH = 4000;

VLApp* application() {
  static VLApp* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "app_presets_hover_bench";
    static char* argv[] = {name, nullptr};
    return new VLApp(argc, argv);
  }();
  return app;
}

// A photograph from the test photo cache enlarged to 6000 x 4000 (a pattern without it).
QImage photograph() {
  const char* dir = std::getenv("VL_PHOTO_DIR");
  const char* home = std::getenv("HOME");
  const QString path = dir && *dir ? QString::fromLocal8Bit(dir) + "/chelsea.png"
                                   : QString::fromLocal8Bit(home ? home : "/root") + "/.cache/vlisorbel/photos/chelsea.png";
  QImage photo(path);
  if (photo.isNull()) {
    photo = QImage(600, 400, QImage::Format_RGB32);
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 600; ++x) photo.setPixel(x, y, qRgb((x * 3 + y) & 255, (y * 2) & 255, ((x ^ y) * 5) & 255));
  }
  return photo.scaled(kW, kH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB888);
}

struct Window {
  std::vector<unsigned char> samples, display;
  std::unique_ptr<MyMainWindow> window;
  Window() {
    application();
    ::setenv("VL_ENGINE_LIB", VL_REAL_ENGINE_LIB, 1);
    gVlLib_p = new VlImProc;
    const QImage photo = photograph();
    const int rowBytes = sampleRowBytes(kW, 3);
    samples.assign(size_t(rowBytes) * kH + 64, 0);
    display.assign(size_t(kW) * 4 * kH, 0);
    for (int y = 0; y < kH; ++y) {
      const uchar* line = photo.constScanLine(y);
      auto* row = reinterpret_cast<uint16_t*>(samples.data() + size_t(y) * rowBytes);
      for (int i = 0; i < kW * 3; ++i) row[i] = uint16_t(line[i] * 128);
    }
    samplesToDisplay(samples.data(), rowBytes, true, kW, kH, display.data(), kW * 4);
    piParam start = kDefaultParams;
    window = std::make_unique<MyMainWindow>(kW, kH, display.data(), kW * 4, samples.data(), rowBytes, 3, &start,
                                            false);
    window->doPreProcessing(false);
  }
  ~Window() {
    window.reset();
    delete gVlLib_p;
    gVlLib_p = nullptr;
  }
};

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

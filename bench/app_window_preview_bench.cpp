// Time from a slider change to the repainted preview in the editor window, on a view of
// 1200 x 900 pixels (about 1 MP) shown at 100 %: the window's parameter update, the
// sampling of the visible rectangle, the engine's effect, the display conversion, the
// composition of the view image and the repaint of the canvas.
//   BM_SliderToPreview/real: with the engine library of the build (skipped while it
//                            has no effect export);
//   BM_SliderToPreview/app:  with the test stand-in engine (inverts): the application's
//                            own share of the time.
//   BM_SliderToPreviewAtFit/real: a 4000 x 3000 picture at the fit zoom (two repaints),
//                            with the time of each stage of both passes;
//   BM_SliderToPreviewAtFit24MP/real: the same with a 6000 x 4000 picture;
//   BM_SliderToPreviewAtFit24MP16/real: the same at 16 bits per channel.
// Each runs quiet and with 2 and 8 threads of the benchmark's own spinning on other work
// (busy:N), as on a desktop where other programs hold some cores. Besides the time per
// repaint and megapixels per second of the view, the stages: engine_ms, the real run's
// time less the stand-in run's at the same load (printed on the real run once both ran),
// and app_ms, the application's own share.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <QApplication>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "busy_threads.h"
#include "display_convert.h"
#include "engine_bridge.h"
#include "image_data.h"
#include "ipc/vl_trace.h"
#include "main_window.h"
#include "vl_app.h"
#include "vl_image.h"
#include "vl_slider.h"

namespace {

constexpr int kW = 1200, kH = 900;

VLApp* application() {
  static VLApp* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "app_window_preview_bench";
    static char* argv[] = {name, nullptr};
    return new VLApp(argc, argv);
  }();
  return app;
}

bool hasEffect(const char* path) {
  void* lib = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  const bool has = ::dlsym(lib, "vlSorbelRGB2") != nullptr;
  ::dlclose(lib);
  return has;
}

// Minor page faults of this process so far.
long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// Time per repaint of the stand-in run at each load (the stand-in runs first).
std::map<long, double> gAppSeconds;

void run(benchmark::State& state, const char* engine, bool real) {
  application();
  if (!engine || !hasEffect(engine)) {
    state.SkipWithError("engine without the effect");
    return;
  }
  ::setenv("VL_ENGINE_LIB", engine, 1);
  ::setenv("VL_FAKE_ENGINE", "invert", 1);
  gVlLib_p = new VlImProc;

  // A smooth picture with fine detail, like a photograph.
  const int rowBytes = sampleRowBytes(kW, 1);
  std::vector<unsigned char> samples(size_t(rowBytes) * kH), display(size_t(kW) * 4 * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c)
        samples[size_t(y) * rowBytes + x * 3 + c] =
            static_cast<unsigned char>((x * (c + 1) / 5 + y / 4 + ((x * 7919 + y * 104729 + c) % 23)) & 255);
  samplesToDisplay(samples.data(), rowBytes, false, kW, kH, display.data(), kW * 4);

  piParam start = kDefaultParams;
  start.Strength = 1;
  {
    MyMainWindow window(kW, kH, display.data(), kW * 4, samples.data(), rowBytes, 1, &start, false);
    window.resize(kW + 620, kH + 120);  // the canvas holds the whole picture at 100 %
    window.show();
    QCoreApplication::processEvents();
    window.doPreProcessing(true);
    QCoreApplication::processEvents();
    const QRect view = window.canvas()->getViewImageRect();
    VlSlider* strength = window.sliders()[0];
    double value = 1;
    // The engine's first pass at a new strength sets up its pools; time the steady state.
    for (double warm : {2.0, 1.0}) {
      strength->updateSlider(warm);
      emit strength->sliderChanged(strength);
    }
    BusyThreads busy(static_cast<int>(state.range(0)));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      value = value == 1 ? 2 : 1;
      strength->updateSlider(value);
      emit strength->sliderChanged(strength);  // as at the release of a drag
      QCoreApplication::processEvents();
    }
    const double perRepaint =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
    const long load = static_cast<long>(state.range(0));
    if (!real) {
      gAppSeconds[load] = perRepaint;
    } else if (gAppSeconds.count(load)) {
      state.counters["app_ms"] = gAppSeconds[load] * 1e3;
      state.counters["engine_ms"] = (perRepaint - gAppSeconds[load]) * 1e3;
    }
    state.counters["view_px"] = double(view.width()) * view.height();
    state.counters["MP/s"] = benchmark::Counter(double(view.width()) * view.height() * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    window.cancelClicked();
  }
  delete gVlLib_p;
  gVlLib_p = nullptr;
}

void BM_SliderToPreview_app(benchmark::State& state) {
#ifdef VL_FAKE_ENGINE_LIB
  run(state, VL_FAKE_ENGINE_LIB, false);
#else
  run(state, nullptr, false);
#endif
}
BENCHMARK(BM_SliderToPreview_app)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SliderToPreview_real(benchmark::State& state) { run(state, VL_REAL_ENGINE_LIB, true); }
BENCHMARK(BM_SliderToPreview_real)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A photograph-like picture of w x h at the fit zoom in a view of about 1200 x 900: a
// slider change repaints twice, first the quick pass at the canvas's decimation
// (first_ms), then the settled pass at full resolution (the time per iteration, when the
// run is done). The stages of each pass, in milliseconds: q.* of the quick pass and s.* of
// the settled one (sample: the samples copied for the engine; engine; display: the
// conversion and enlargement; compose: the view image; paint: the canvas's reduction and
// repaint); and the minor page faults of a slider change (faults).
void sliderToPreviewAtFit(benchmark::State& state, int w, int h, int pixelType) {
  application();
  if (!hasEffect(VL_REAL_ENGINE_LIB)) {
    state.SkipWithError("engine without the effect");
    return;
  }
  ::setenv("VL_ENGINE_LIB", VL_REAL_ENGINE_LIB, 1);
  gVlLib_p = new VlImProc;
  const bool sixteen = pixelType == 3;
  const int rowBytes = sampleRowBytes(w, pixelType);
  std::vector<unsigned char> samples(size_t(rowBytes) * h), display(size_t(w) * 4 * h);
  const int sx = w / 267, sy = h / 250;  // the pattern's scale follows the size
  for (int y = 0; y < h; ++y) {
    unsigned char* row = samples.data() + size_t(y) * rowBytes;
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const int v = (x * (c + 1) / sx + y / sy + ((x * 7919 + y * 104729 + c) % 23)) & 255;
        if (sixteen)
          reinterpret_cast<uint16_t*>(row)[x * 3 + c] = static_cast<uint16_t>(v << 7);
        else
          row[x * 3 + c] = static_cast<unsigned char>(v);
      }
  }
  samplesToDisplay(samples.data(), rowBytes, sixteen, w, h, display.data(), w * 4);
  piParam start = kDefaultParams;
  start.Strength = 1;
  {
    MyMainWindow window(w, h, display.data(), w * 4, samples.data(), rowBytes, pixelType, &start, false);
    window.resize(kW + 620, kH + 120);
    window.show();
    QCoreApplication::processEvents();
    window.doPreProcessing(true);
    window.canvas()->setZoom(0);  // fit
    QCoreApplication::processEvents();
    VlSlider* strength = window.sliders()[0];
    MyImageData* data = window.imageData();
    std::chrono::steady_clock::time_point changed, first;
    bool firstSeen = false;
    QObject::connect(data, &VlImageData::updateView, [&](QRect&) {
      if (!firstSeen) first = std::chrono::steady_clock::now();
      firstSeen = true;
    });
    double value = 1, firstSum = 0;
    MyImageData::PassTimes sums[2];
    for (double warm : {2.0, 1.0}) {
      strength->updateSlider(warm);
      emit strength->sliderChanged(strength);
    }
    BusyThreads busy(static_cast<int>(state.range(0)));
    const long faultsBefore = minorFaults();
    for (auto _ : state) {
      value = value == 1 ? 2 : 1;
      strength->updateSlider(value);
      firstSeen = false;
      changed = std::chrono::steady_clock::now();
      emit strength->sliderChanged(strength);
      QCoreApplication::processEvents();
      firstSum += std::chrono::duration<double>(first - changed).count();
      for (int k = 0; k < 2; ++k) {
        const MyImageData::PassTimes& t = data->lastPassTimes(k == 1);
        sums[k].sample += t.sample;
        sums[k].engine += t.engine;
        sums[k].display += t.display;
        sums[k].compose += t.compose;
        sums[k].paint += t.paint;
      }
    }
    const double n = double(state.iterations());
    state.counters["first_ms"] = firstSum / n * 1e3;
    state.counters["faults"] = double(minorFaults() - faultsBefore) / n;
    for (int k = 0; k < 2; ++k) {
      const std::string pass = k ? "s." : "q.";
      state.counters[pass + "sample"] = sums[k].sample / n;
      state.counters[pass + "engine"] = sums[k].engine / n;
      state.counters[pass + "display"] = sums[k].display / n;
      state.counters[pass + "compose"] = sums[k].compose / n;
      state.counters[pass + "paint"] = sums[k].paint / n;
    }
    state.counters["zoom"] = window.canvas()->zoom();
    window.cancelClicked();
  }
  delete gVlLib_p;
  gVlLib_p = nullptr;
}

void BM_SliderToPreviewAtFit_real(benchmark::State& state) { sliderToPreviewAtFit(state, 4000, 3000, 1); }
BENCHMARK(BM_SliderToPreviewAtFit_real)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SliderToPreviewAtFit24MP_real(benchmark::State& state) { sliderToPreviewAtFit(state, 6000, 4000, 1); }
BENCHMARK(BM_SliderToPreviewAtFit24MP_real)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SliderToPreviewAtFit24MP16_real(benchmark::State& state) { sliderToPreviewAtFit(state, 6000, 4000, 3); }
BENCHMARK(BM_SliderToPreviewAtFit24MP16_real)->ArgName("busy")->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

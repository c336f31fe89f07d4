// The first start's one-time setup of the presets: 1000 preset files in 10 collection
// folders read and recorded in a fresh local effects database behind the setup dialog
// (the panel alone, no editor window). Quiet, and with half the machine's threads busy.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <thread>

#include "app_paths.h"
#include "busy_threads.h"
#include "preset_item.h"
#include "preset_writer.h"
#include "vl_app.h"
#include "vl_presets.h"

namespace {

// Built on the first call and shared afterwards. The environment is set before VLApp is
// constructed because Qt reads the platform choice at that point.
QTemporaryDir* home() {
  static QTemporaryDir* dir = [] {
    auto* d = new QTemporaryDir;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", (d->path() + "/config").toLocal8Bit().constData(), 1);
    ::setenv("XDG_DATA_HOME", (d->path() + "/data").toLocal8Bit().constData(), 1);
    // Static, since Qt's application object keeps referring to argc and argv after its constructor
    // returns.
    static int argc = 1;
    static char name[] = "app_presets_sync_bench";
    static char* argv[] = {name, nullptr};
    new VLApp(argc, argv);
    // A default-constructed QSettings finds its storage by these two names, so they precede the
    // clear() in the benchmark.
    QCoreApplication::setOrganizationName("VarnelLabs");
    QCoreApplication::setApplicationName("varnelsorbel3");
    return d;
  }();
  return dir;
}

// Writes the files once per process, 10 folders of 100, and returns the same path to both load
// variants.
QString presetsFolder() {
  static const QString folder = [] {
    const QString f = home()->path() + "/Presets";
    PresetWriter writer(nullptr);
    for (int c = 0; c < 10; ++c) {
      const QString collection = QString("Collection %1").arg(c);
      QDir().mkpath(f + "/" + collection);
      for (int i = 0; i < 100; ++i) {
        PresetItem item;
        item.name = QString("Preset %1").arg(i);
        item.author = "Varnel Labs";
        item.description = "A preset of the benchmark's collections.";
        item.creationDate = "2026-11-02";
        item.goodFor = "portraits";
        item.myRating = 1;
        // The first parameter cycles through 0 to 4 with the file index, so p7.vpp gets 2.
        item.params = piParam{double(i % 5), 8, 0.5, 1, 1.5, 0, 0, 1, 2};
        writer.writeXmlFile(QString("%1/%2/p%3.vpp").arg(f, collection).arg(i), &item);
      }
    }
    return f;
  }();
  return folder;
}

void BM_FirstStartSync(benchmark::State& state) {
  // Comes first: it creates the application the panel needs and keeps file writing out of the
  // timing.
  const QString folder = presetsFolder();
  // With argument 1 on 8 hardware threads, 4 spin; max covers a reported count of 0 or 1.
  const BusyThreads load(state.range(0) ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2)) : 0);
  for (auto _ : state) {
    state.PauseTiming();
    // Without this untimed reset, later iterations would start with the state left by the one
    // before.
    QDir(vlDataFolder()).removeRecursively();
    QSettings().clear();
    state.ResumeTiming();
    // The panel's construction and destruction both fall within the timed part.
    VlPresets panel(nullptr, nullptr);
    panel.loadPresets(folder, "VarnelSorbel");
  }
  state.SetLabel(state.range(0) ? "loaded" : "quiet");
  state.counters["files"] = 1000;
}
BENCHMARK(BM_FirstStartSync)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

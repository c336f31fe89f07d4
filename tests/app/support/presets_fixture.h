// An editor window over a small image with preset collections in the presets folder and
// a fresh local effects database: the window's construction loads the panel.
#pragma once

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTest>

#include <memory>
#include <vector>

#include "app_paths.h"
#include "app_test_env.h"
#include "preset_item.h"
#include "preset_writer.h"
#include "presets/vl_presets.h"
#include "vl_preview_cache.h"
#include "vl_preset_item_widget.h"
#include "window_wait.h"

namespace apptest {

struct PresetSpec {
  const char* name;
  int rating;
  piParam params;
};

class PresetsWindow : public ::testing::Test {
protected:
  void SetUp() override {
    engine = std::make_unique<EngineScope>();
    apptest::clearSettings();
    QDir(vlDataFolder()).removeRecursively();
    QDir(vlPresetsFolder()).removeRecursively();
    // The previews are kept for the process: an earlier test's would stand for this one's.
    VLPreviewCache::instance()->clearCache();
    logDir = makeTempDir("presetslog");
    ::setenv("VL_FAKE_ENGINE_LOG", (logDir / "engine.log").c_str(), 1);
  }
  void TearDown() override {
    w.reset();
    ::unsetenv("VL_FAKE_ENGINE_LOG");
    fs::remove_all(logDir);
    engine.reset();
  }
  static void collection(const QString& name, const std::vector<PresetSpec>& presets) {
    const QString dir = vlPresetsFolder() + "/" + name;
    QDir().mkpath(dir);
    PresetWriter writer(nullptr);
    int i = 0;
    for (const PresetSpec& p : presets) {
      PresetItem item;
      item.name = QString::fromUtf8(p.name);
      item.myRating = p.rating;
      item.params = p.params;
      ASSERT_TRUE(writer.writeXmlFile(QString("%1/p%2.vpp").arg(dir).arg(i++), &item));
    }
  }
  // Opens the window (which loads the presets) and makes it ready for hovering, which
  // needs an active window.
  void open(int width = 800, int height = 600) {
    img = std::make_unique<SourceImage>(width, height, 1);
    w.reset(img->window());
    w->resize(1100, 760);
    ASSERT_TRUE(shown(w.get()));
    ASSERT_TRUE(focused(w.get()));
    ASSERT_TRUE(w->doPreProcessing(false));
  }
  VlPresets* panel() const { return w->presets(); }
  int engineCalls() const {
    const std::string text = readText(logDir / "engine.log");
    return int(std::count(text.begin(), text.end(), '\n'));
  }
  std::map<std::string, std::string> lastCall() const { return lastEngineCall(logDir / "engine.log"); }
  VLPresetItemWidget* tile(int i) const { return panel()->tiles().value(i); }
  PresetItem* item(int i) const { return tile(i) ? tile(i)->presetItem() : nullptr; }
  int tileNamed(const QString& name) const {
    for (int i = 0; i < panel()->tiles().size(); ++i)
      if (item(i)->name == name) return i;
    return -1;
  }

  std::unique_ptr<EngineScope> engine;
  std::unique_ptr<SourceImage> img;
  std::unique_ptr<MyMainWindow> w;
  fs::path logDir;
};

}  // namespace apptest

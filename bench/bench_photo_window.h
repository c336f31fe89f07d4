// A 24 MP 16-bit photograph in an editor window over the build's engine, for the
// benchmarks of the presets side (the photo cache's chelsea.png enlarged, a pattern
// without it).
#pragma once

#include <stdlib.h>

#include <QApplication>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "display_convert.h"
#include "engine_bridge.h"
#include "image_data.h"
#include "main_window.h"
#include "vl_app.h"
#include "vlimageio.h"

namespace benchwindow {

constexpr int kW = 6000, kH = 4000;

inline VLApp* application() {
  static VLApp* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Settings and folders of the run's own (the presets folder stays empty).
    static char home[] = "/tmp/vl_presets_bench.XXXXXX";
    if (::mkdtemp(home)) {
      ::setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
    }
    static int argc = 1;
    static char name[] = "app_presets_bench";
    static char* argv[] = {name, nullptr};
    return new VLApp(argc, argv);
  }();
  return app;
}

// A photograph from the test photo cache enlarged to 6000 x 4000 (a pattern without it).
// It is read by the image module, as the editor reads a file: Qt's reader would print
// libpng's warning on the photo's colour profile at every load.
inline QImage photograph() {
  const char* dir = std::getenv("VL_PHOTO_DIR");
  const char* home = std::getenv("HOME");
  const std::string path = dir && *dir ? std::string(dir) + "/chelsea.png"
                                       : std::string(home ? home : "/root") + "/.cache/vlisorbel/photos/chelsea.png";
  QImage photo;
  ImageFileRecord rec{};
  if (vlImageLoad(path.c_str(), &rec, nullptr, 0) == VL_IMAGEIO_OK) {
    if (rec.bitsPerChannel == 8)
      photo = QImage(rec.pixels8, rec.width, rec.height, rec.rowBytes, QImage::Format_RGB888).copy();
    vlImageRelease(&rec);
  }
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

}  // namespace benchwindow

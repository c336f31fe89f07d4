// The preset file reader on arbitrary bytes: it never crashes, counts at most one preset
// per start element, every preset it hands over has a name and parameters within their ranges, and a
// file it refuses says why.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "preset_item.h"
#include "preset_reader.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

struct Setup {
  QTemporaryDir dir;
  QString path;
  Setup() {
    static int argc = 1;
    static char name[] = "preset_file_fuzzer";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
    path = dir.filePath("fuzz.vpp");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  {
    QFile f(setup.path);
    require(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  PresetReader reader(QStringLiteral("VarnelSorbel"), nullptr);
  reader.reportError = [](const QString&) {};  // most inputs are not XML: no line for each
  const int count = reader.readFile(setup.path);
  require(count >= 0 && size_t(count) <= size / 2 + 1);
  std::unique_ptr<PresetItem> item(reader.takeCurrentPreset());
  require((count > 0) == (item != nullptr));
  require((count > 0) == reader.problemText().isEmpty());
  if (item) {
    require(!item->name.trimmed().isEmpty() && item->name.size() <= kMaxPresetNameLength);
    for (int i = 0; i < kParamCount; ++i) {
      const double v = paramField(item->params, i);
      require(v >= kParams[i].min && v <= kParams[i].max);
      require(!kParams[i].whole || v == std::trunc(v));
    }
    require(item->filePath == setup.path);
  }
  return 0;
}

#include "library_paths.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

QString libraryPath(const char* variable, const char* fileName, const char* buildPath) {
  const QString fromEnvironment = qEnvironmentVariable(variable);
  if (!fromEnvironment.isEmpty()) return QFileInfo(fromEnvironment).absoluteFilePath();
  if (QCoreApplication::instance()) {
    const QString installed = QCoreApplication::applicationDirPath() + QLatin1String("/../lib/") + QLatin1String(fileName);
    if (QFileInfo::exists(installed)) return QFileInfo(installed).canonicalFilePath();
  }
  return QString::fromUtf8(buildPath);
}

}  // namespace

QString engineLibraryPath() { return libraryPath("VL_ENGINE_LIB", "libvlisorbel30.so", VL_ENGINE_BUILD_PATH); }

QString imageIoLibraryPath() { return libraryPath("VL_IMAGEIO_LIB", "libvlImageIO.so", VL_IMAGEIO_BUILD_PATH); }

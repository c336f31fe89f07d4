#include "library_paths.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <initializer_list>

namespace {

// The folder of the running program.
QString programFolder() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

// relatives: the library's places relative to the program's folder, the installed one first.
QString libraryPath(const char* variable, std::initializer_list<const char*> relatives) {
  const QString fromEnvironment = qEnvironmentVariable(variable);
  if (!fromEnvironment.isEmpty()) return QFileInfo(fromEnvironment).absoluteFilePath();
  const QString folder = programFolder();
  for (const char* relative : relatives) {
    const QString candidate = folder + QLatin1Char('/') + QLatin1String(relative);
    if (QFileInfo::exists(candidate)) return QFileInfo(candidate).canonicalFilePath();
  }
  return QFileInfo(folder + QLatin1Char('/') + QLatin1String(*relatives.begin())).absoluteFilePath();
}

}  // namespace

// Build tree: app/ and bench/ hold programs beside engine/ and imageio/, tests/app/ one
// level deeper.
QString engineLibraryPath() {
  return libraryPath("VL_ENGINE_LIB", {VL_BIN_TO_LIB "/libvlisorbel30.so", "../engine/libvlisorbel30.so",
                                       "../../engine/libvlisorbel30.so"});
}

QString imageIoLibraryPath() {
  return libraryPath("VL_IMAGEIO_LIB", {VL_BIN_TO_PKGLIB "/libvlImageIO.so", "../imageio/libvlImageIO.so",
                                        "../../imageio/libvlImageIO.so"});
}

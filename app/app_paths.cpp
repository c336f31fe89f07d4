/*
 * Joins fixed folder and file names to Qt's generic data location. The functions only compose
 * paths and create no folder; the guide lookup alone asks the disk what is there.
 */
#include "app_paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

QString productFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Varnel Labs/Sorbel 3");
}

}  // namespace

QString vlPresetsFolder() { return productFolder() + QStringLiteral("/Presets"); }

QString vlDataFolder() { return productFolder() + QStringLiteral("/Data/"); }

QString vlUserGuidePath() { return productFolder() + QStringLiteral("/Docs/UsersGuide.pdf"); }

QString vlUserGuideFile() {
  QStringList candidates{vlUserGuidePath()};
  // applicationDirPath() needs the application object, so without one the installed guide is the
  // only candidate.
  if (QCoreApplication::instance()) {
    const QString app = QCoreApplication::applicationDirPath();
    candidates << app + QStringLiteral("/Docs/UsersGuide.pdf")
               << app + QStringLiteral("/" VL_BIN_TO_PKGDATA "/Docs/UsersGuide.pdf");
  }
  // The first file found wins, so an installed guide hides the copies near the program;
  // canonicalFilePath() then resolves links and "..".
  for (const QString& path : candidates)
    if (QFileInfo(path).isFile()) return QFileInfo(path).canonicalFilePath();
  return QString();
}

QString vlQtPluginsFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/Varnel Labs/Common/Qt6/plugins");
}

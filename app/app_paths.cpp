#include "app_paths.h"

#include <QStandardPaths>

namespace {

QString productFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Varnel Labs/Sorbel 3");
}

}  // namespace

QString vlPresetsFolder() { return productFolder() + QStringLiteral("/Presets"); }

QString vlDataFolder() { return productFolder() + QStringLiteral("/Data/"); }

QString vlUserGuidePath() { return productFolder() + QStringLiteral("/Docs/UsersGuide.pdf"); }

QString vlQtPluginsFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/Varnel Labs/Common/Qt6/plugins");
}

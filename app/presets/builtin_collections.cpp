#include "builtin_collections.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

QString vlShippedCollectionsFolder() {
  const QString fromEnvironment = qEnvironmentVariable("VL_PRESETS_SOURCE");
  if (!fromEnvironment.isEmpty()) return QDir(fromEnvironment).exists() ? fromEnvironment : QString();
  if (!QCoreApplication::instance()) return QString();
  const QString app = QCoreApplication::applicationDirPath();
  for (const QString& candidate : {app + QStringLiteral("/" VL_BIN_TO_PKGDATA "/presets"), app + QStringLiteral("/presets")}) {
    if (QFileInfo(candidate).isDir()) return QDir(candidate).canonicalPath();
  }
  return QString();
}

QStringList vlSeedBuiltInCollections(const QString& presetsFolder) {
  QStringList copied;
  const QString source = vlShippedCollectionsFolder();
  if (source.isEmpty()) return copied;
  const QDir from(source);
  for (const QString& name : from.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    const QDir target(presetsFolder + QLatin1Char('/') + name);
    if (target.exists()) continue;
    // Copied under a temporary name and renamed, so that a collection appears whole.
    const QString partial = presetsFolder + QStringLiteral("/.") + name + QStringLiteral(".partial");
    QDir(partial).removeRecursively();
    if (!QDir().mkpath(partial)) continue;
    const QDir collection(from.filePath(name));
    bool ok = true;
    for (const QString& file : collection.entryList({QStringLiteral("*.vpp")}, QDir::Files, QDir::Name))
      ok = ok && QFile::copy(collection.filePath(file), partial + QLatin1Char('/') + file);
    if (ok && QDir().rename(partial, target.path())) {
      copied << name;
    } else {
      QDir(partial).removeRecursively();
    }
  }
  return copied;
}

#include "settings_lock.h"

#include <QFileInfo>
#include <QLockFile>

bool vlClearStaleSettingsLock(const QString& settingsFile, int staleMs) {
  const QString path = settingsFile + QStringLiteral(".lock");
  if (!QFileInfo::exists(path)) return true;
  QLockFile lock(path);
  lock.setStaleLockTime(staleMs);
  // Qt removes a stale lock as it tries (after 0, 0.1, 0.3, 0.7 s ...): half as long again
  // lets a fresh empty one age past staleMs.
  if (!lock.tryLock(staleMs + staleMs / 2)) return false;
  lock.unlock();
  return true;
}

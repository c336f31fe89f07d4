/*
 * Locates the shipped presets and copies their collections into the user's folder file by file,
 * with a flock-based lock object to keep editors apart. Seeding reads the record of collections
 * already finished, then for each shipped sub-folder decides whether to skip it, create it or fill
 * its gaps. The record is written last, so a run that is cut short leaves its collection
 * unrecorded and the next run compares files instead. Seeding does not take the lock itself: a
 * caller that wants exclusion holds a VlFirstStartLock around the call.
 */
#include "builtin_collections.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "atomic_file.h"

namespace {

const char* const kLockName = ".first-start.lock";
const char* const kRecordName = ".seeded-collections";

// Writes bytes beside path and puts them in place whole: path gets every byte or nothing.
// An existing path is replaced only when replace.
bool writeWhole(const QString& path, const QByteArray& bytes, bool replace) {
  const std::string target = QFile::encodeName(path).toStdString();
  vl::AtomicFile file(target);
  return file.prepare(bytes.constData(), size_t(bytes.size())) && file.commitTo(target, replace);
}

QStringList presetFiles(const QDir& dir) { return dir.entryList({QStringLiteral("*.vpp")}, QDir::Files, QDir::Name); }

// Whether the existing folder target is a shipped collection's seeding cut short: each of
// its preset files is a shipped file of that collection, byte for byte.
bool seedCutShort(const QDir& target, const QDir& shipped) {
  // A folder without preset files passes the loop and counts as cut short, so one that was only
  // just created gets filled later.
  for (const QString& name : presetFiles(target)) {
    QFile mine(target.filePath(name)), theirs(shipped.filePath(name));
    // An unreadable file counts as a difference too: in doubt the folder is taken as the user's
    // own and left alone.
    if (!theirs.exists() || !mine.open(QIODevice::ReadOnly) || !theirs.open(QIODevice::ReadOnly) ||
        mine.readAll() != theirs.readAll())
      return false;
  }
  return true;
}

}  // namespace

VlFirstStartLock::VlFirstStartLock(const QString& presetsFolder, int waitMs) {
  if (!QDir().mkpath(presetsFolder)) return;
  // An flock belongs to the open file, so a program started by the editor would keep the lock
  // alive if it inherited the descriptor; O_CLOEXEC prevents that.
  m_fd = ::open(QFile::encodeName(presetsFolder + QLatin1Char('/') + QLatin1String(kLockName)).constData(),
                O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (m_fd < 0) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    // LOCK_NB returns at once, which lets the loop keep its deadline. The try comes before the
    // time test, so a free lock is taken even with waitMs 0.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
      m_held = true;
      return;
    }
    // Only a lock held elsewhere or a signal is worth another try; other errors would not pass by
    // waiting.
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    if (std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(pause);
    // The pauses run 2, 4, 8, 16, 32, 64 ms and then stay at 64.
    if (pause < std::chrono::milliseconds(50)) pause *= 2;
  }
}

VlFirstStartLock::~VlFirstStartLock() {
  if (m_fd >= 0) ::close(m_fd);  // closing lets go of the lock
}

bool vlIsBuiltInCollection(const QString& name) {
  static const QStringList builtIn = {QStringLiteral("Cartoon Collection"), QStringLiteral("Crisp Collection"),
                                      QStringLiteral("Skin Collection"), QStringLiteral("Stylized Edges Collection")};
  return builtIn.contains(name);
}

QString vlShippedCollectionsFolder() {
  const QString fromEnvironment = qEnvironmentVariable("VL_PRESETS_SOURCE");
  // When set, the variable decides alone: a folder that does not exist gives an empty result, not
  // the installed one.
  if (!fromEnvironment.isEmpty()) return QDir(fromEnvironment).exists() ? fromEnvironment : QString();
  // applicationDirPath() needs the application object; with an empty path the second candidate
  // would be "/presets" at the root.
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
  if (source.isEmpty() || !QDir().mkpath(presetsFolder)) return copied;
  const QDir folder(presetsFolder), from(source);
  // Left by an earlier version, which copied a collection under this name and renamed it.
  for (const QString& partial : folder.entryList({QStringLiteral(".*.partial")}, QDir::Dirs | QDir::Hidden))
    QDir(folder.filePath(partial)).removeRecursively();

  const QString recordPath = folder.filePath(QLatin1String(kRecordName));
  QStringList whole;
  {
    QFile record(recordPath);
    if (record.open(QIODevice::ReadOnly))
      whole = QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  const QStringList wholeBefore = whole;
  for (const QString& name : from.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    const QDir shipped(from.filePath(name));
    const QString targetPath = folder.filePath(name);
    const QFileInfo target(targetPath);
    if (target.exists()) {
      // With A, B and C shipped, a folder holding only an unchanged A gets B and C; an edited A or
      // an extra D leaves it alone. A recorded collection is skipped first, so presets the user
      // deleted do not come back.
      if (whole.contains(name) || !target.isDir() || !seedCutShort(QDir(targetPath), shipped)) continue;
    } else if (!QDir().mkpath(targetPath)) {
      continue;
    }
    bool complete = true, any = false;
    for (const QString& file : presetFiles(shipped)) {
      const QString to = QDir(targetPath).filePath(file);
      if (QFileInfo::exists(to)) continue;
      QFile in(shipped.filePath(file));
      const bool ok = in.open(QIODevice::ReadOnly) && writeWhole(to, in.readAll(), false);
      // Another editor may have put the same file there meanwhile.
      complete = complete && (ok || QFileInfo::exists(to));
      // complete asks whether the file is there, whoever wrote it; any asks whether this run wrote
      // one. If one of three copies fails, the collection is returned as copied but not recorded.
      any = any || ok;
    }
    if (any) copied << name;
    if (complete && !whole.contains(name)) whole << name;
  }
  if (whole != wholeBefore) writeWhole(recordPath, whole.join(QLatin1Char('\n')).toUtf8() + '\n', true);
  return copied;
}

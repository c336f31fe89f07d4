// A damaged local database: finding it, moving it aside for a fresh one, and reading
// from it what can still be read of the ratings.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "effectsdb/vldb_local_connection.h"
#include "effectsdb/vldb_module.h"
#include "effectsdb/vldb_schema.h"

using vldb::LocalConnection;

namespace {

// The connections of the check and of the salvage: never the operations' connection, so
// that a check inside an operation leaves it alone.
const QString kCheckConnection = QStringLiteral("varnelexchangelocal_check");
// A name of its own, apart from the check's, since LocalConnection drops an earlier registration
// of the same name when it is built.
const QString kSalvageConnection = QStringLiteral("varnelexchangelocal_salvage");

// Tables that do not count as another program's when effects_cache_t is missing.
const char* const kOwnTables[] = {"effects_cache_t", "owned_products_cache_t", "mirvo_photos_cache_t"};

}  // namespace

// Returns an empty string when the file can be used, otherwise the reason it can't. The tests go
// from cheap to costly: what lies at the path, whether it opens, its pages, then its tables and
// columns.
QString VLDBModule::damageOfLocalDB(const QString& path) {
  const QFileInfo file(path);
  // Has to come before the connection is opened, because SQLite creates a missing file on opening
  // it.
  if (!file.exists()) return {};
  if (file.isDir()) return tr("a folder is in its place");
  if (!file.isFile()) return tr("it is not a regular file");
  if (file.size() == 0) return {};  // a new database
  LocalConnection local(path, nullptr, kCheckConnection);
  if (!local.isOpen()) return tr("it does not open (%1)").arg(vldb::errorWords(local.db().lastError()));
  QSqlQuery q(local.db());
  // SQLite reads little or nothing of a file on opening it, so content that is no database usually
  // shows up here and not at isOpen().
  if (!q.exec(QStringLiteral("PRAGMA quick_check"))) return tr("it cannot be read (%1)").arg(vldb::errorWords(q.lastError()));
  const QString verdict = q.next() ? q.value(0).toString() : QString();
  q.finish();
  // A sound file gives the single row "ok"; no row at all leaves verdict empty and counts as
  // damage too. The message takes the first two lines of the report, joined into one.
  if (verdict != QLatin1String("ok"))
    return tr("its pages are damaged (%1)").arg(verdict.section(QLatin1Char('\n'), 0, 1).simplified());
  QStringList tables = local.db().tables();
  // SQLite's internal tables, such as sqlite_sequence, say nothing about whose file it is.
  tables.removeIf([](const QString& t) { return t.startsWith(QLatin1String("sqlite_")); });
  // Without the effects table the other tables decide: a file with only owned_products_cache_t
  // passes, one that also holds "songs" is refused with that name in the message.
  if (!tables.contains(QLatin1String("effects_cache_t"))) {
    QStringList foreign;
    for (const QString& t : tables) {
      bool own = false;
      for (const char* name : kOwnTables) own = own || t == QLatin1String(name);
      if (!own) foreign << t;
    }
    if (foreign.isEmpty()) return {};  // a creation cut short: the missing tables are made
    return tr("it holds the tables of another program (%1)").arg(foreign.join(QStringLiteral(", ")));
  }
  // SQLite compares column names without regard to case, so both sides are lowered. Extra columns
  // are accepted; the first missing one is reported.
  QSet<QString> columns;
  const QSqlRecord record = local.db().record(QStringLiteral("effects_cache_t"));
  for (int i = 0; i < record.count(); ++i) columns.insert(record.fieldName(i).toLower());
  for (const vldb::Column& c : vldb::kEffectColumns)
    if (!columns.contains(QString::fromLatin1(c.name).toLower()))
      return tr("its effects table is another program's (it has no column %1)").arg(QLatin1String(c.name));
  return {};
}

// Returns the new path of the damaged file, or an empty string with error set when the rename
// fails; then damage and dbReady stay as they were.
QString VLDBModule::setAsideDamagedDB(QString& error) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString kept = dbPath + QStringLiteral(".damaged-") + stamp;
  // Two moves within one second would get the same name, so the later one ends in "-2", then "-3".
  // exists() follows links and is false for a dangling one, hence the second test.
  for (int n = 2; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++n)
    kept = dbPath + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
  if (!QDir().rename(dbPath, kept)) {
    error = tr("%1 could not be renamed to %2").arg(dbPath, kept);
    return {};
  }
  // A journal left beside the damaged file belongs to it.
  const QString journal = dbPath + QStringLiteral("-journal");
  // Must happen before createLocalDB: SQLite would take a journal of this name for the new file's
  // and could play it back into it.
  if (QFileInfo::exists(journal)) QDir().rename(journal, kept + QStringLiteral("-journal"));
  damage.clear();
  dbReady = false;
  createLocalDB();
  return kept;
}

QHash<QString, float> VLDBModule::readableRatings(const QString& path) {
  QHash<QString, float> ratings;
  if (!QFileInfo(path).isFile()) return ratings;
  {
    LocalConnection local(path, nullptr, kSalvageConnection);
    if (!local.isOpen()) return ratings;
    // Forwards, then backwards: a damaged page stops a scan, and the rows behind it may
    // still be read from the other end.
    for (const char* order : {"ASC", "DESC"}) {
      QSqlQuery q(local.db());
      q.setForwardOnly(true);
      if (!q.exec(QStringLiteral("SELECT fileName, avgrating FROM effects_cache_t ORDER BY rowid %1")
                      .arg(QLatin1String(order))))
        continue;
      while (q.next()) {
        const QString file = q.value(0).toString();
        // The first value read for a file stays; the backward scan only adds files that the
        // forward scan did not reach.
        if (!file.isEmpty() && !ratings.contains(file)) ratings.insert(file, q.value(1).toFloat());
      }
    }
  }
  return ratings;
}

// All or nothing: a failed update rolls back the earlier ones and returns 0. The count is of rows,
// so a file with two rows adds 2, and a file without a row adds nothing.
int VLDBModule::restoreRatings(const QHash<QString, float>& byFile, QString& error) {
  if (byFile.isEmpty()) return 0;
  LocalConnection local(dbPath, &error);
  if (!local.isOpen() || !local.beginWrite(&error)) return 0;
  int changed = 0;
  {
    QSqlQuery q(local.db());
    q.prepare(QStringLiteral("UPDATE effects_cache_t SET avgrating = ? WHERE fileName = ?"));
    for (auto it = byFile.cbegin(); it != byFile.cend(); ++it) {
      q.bindValue(0, it.value());
      q.bindValue(1, it.key());
      if (!q.exec()) {
        error = vldb::errorWords(q.lastError());
        local.rollbackWrite();
        return 0;
      }
      changed += q.numRowsAffected();
    }
  }
  return local.commitWrite(&error) ? changed : 0;
}

// One entry per row, so a file recorded twice is listed twice. A failed opening or query gives the
// same empty list as a collection without rows.
QStringList VLDBModule::recordedFilesOfCollection(const QString& collection, const QString& workflowName) {
  QStringList files;
  LocalConnection local(dbPath);
  if (!local.isOpen()) return files;
  QSqlQuery q(local.db());
  if (!vldb::execBound(q, QStringLiteral("SELECT fileName FROM effects_cache_t WHERE genre = ? AND forAppName = ?"),
                       {collection, workflowName}))
    return files;
  while (q.next()) files << q.value(0).toString();
  return files;
}

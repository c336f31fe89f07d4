/*
 * Opens a named SQLite connection for the lifetime of one object and runs write transactions on
 * it. Beginning and committing share one retry loop, which repeats a statement only while another
 * connection holds the lock. Failures travel as plain text through errorWords, and execBound
 * serves callers that need a single statement with bound values.
 */
#include "effectsdb/vldb_local_connection.h"

#include <QSqlError>

#include "effectsdb/vldb_schema.h"

namespace vldb {

namespace {

// Another connection holds the lock (SQLITE_BUSY, SQLITE_LOCKED).
bool locked(const QSqlError& e) {
  const QString code = e.nativeErrorCode();
  return code == QLatin1String("5") || code == QLatin1String("6");
}

// Runs sql up to kWriteAttempts times while the file stays locked.
bool execWhileLocked(QSqlDatabase& db, const QString& sql, QString* error) {
  QSqlError last;
  // Each attempt may already wait out the busy timeout, so with 3 attempts of 5000 ms a write can
  // block for about 15 seconds. Errors other than a lock end the loop at once.
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    QSqlQuery q(db);
    if (q.exec(sql)) return true;
    last = q.lastError();
    if (!locked(last)) break;
  }
  if (error) *error = errorWords(last);
  return false;
}

}  // namespace

LocalConnection::LocalConnection(const QString& path, QString* error, const QString& name)
    : m_name(name.isEmpty() ? QString(QLatin1String(kLocalConnection)) : name) {
  // Registering the name again replaces what an earlier use left.
  if (QSqlDatabase::contains(m_name)) QSqlDatabase::removeDatabase(m_name);
  m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
  m_db.setDatabaseName(path);
  m_db.setHostName(QStringLiteral("localhost"));
  m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
  // An empty name would open a scratch database instead of the file.
  if (path.isEmpty()) {
    if (error) *error = QStringLiteral("The effects database has no file name.");
    return;
  }
  m_open = m_db.open();
  if (!m_open && error) *error = errorWords(m_db.lastError());
}

LocalConnection::~LocalConnection() {
  m_db.close();
  // The member's handle must be let go first, or Qt finds the connection still in use when its
  // name is removed.
  m_db = QSqlDatabase();
  QSqlDatabase::removeDatabase(m_name);
}

bool LocalConnection::beginWrite(QString* error) {
  return execWhileLocked(m_db, QStringLiteral("BEGIN IMMEDIATE"), error);
}

bool LocalConnection::commitWrite(QString* error) {
  if (execWhileLocked(m_db, QStringLiteral("COMMIT"), error)) return true;
  rollbackWrite();
  return false;
}

// The result is ignored, so a second rollback after commitWrite has already done one changes
// nothing.
void LocalConnection::rollbackWrite() { QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK")); }

QString errorWords(const QSqlError& error) {
  QString words = error.databaseText().trimmed();
  if (words.isEmpty()) words = error.driverText().trimmed();
  while (words.endsWith(QLatin1Char('.'))) words.chop(1);
  return words;
}

bool execBound(QSqlQuery& query, const QString& sql, std::initializer_list<QVariant> values) {
  // On false, the reason is in query.lastError(), whether preparing or running failed.
  if (!query.prepare(sql)) return false;
  for (const QVariant& v : values) query.addBindValue(v);
  return query.exec();
}

}  // namespace vldb

#include "effectsdb/vldb_local_connection.h"

#include <QSqlError>

#include "effectsdb/vldb_schema.h"

namespace vldb {

LocalConnection::LocalConnection(const QString& path, QString* error) {
  const QString name = QLatin1String(kLocalConnection);
  // Registering the name again replaces what an earlier use left.
  if (QSqlDatabase::contains(name)) QSqlDatabase::removeDatabase(name);
  m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
  m_db.setDatabaseName(path);
  m_db.setHostName(QStringLiteral("localhost"));
  // An empty name would open a scratch database instead of the file.
  if (path.isEmpty()) {
    if (error) *error = QStringLiteral("The effects database has no file name.");
    return;
  }
  m_open = m_db.open();
  if (!m_open && error) *error = m_db.lastError().text();
}

LocalConnection::~LocalConnection() {
  m_db.close();
  m_db = QSqlDatabase();
  QSqlDatabase::removeDatabase(QLatin1String(kLocalConnection));
}

bool execBound(QSqlQuery& query, const QString& sql, std::initializer_list<QVariant> values) {
  if (!query.prepare(sql)) return false;
  for (const QVariant& v : values) query.addBindValue(v);
  return query.exec();
}

}  // namespace vldb

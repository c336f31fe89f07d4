// One use of the local database: registers the connection "varnelexchangelocal" on the
// file, opens it, and on destruction closes and unregisters it, so each operation works on
// a connection of its own thread. Queries on it must end before it does.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>

namespace vldb {

class LocalConnection {
public:
  // error receives the driver's text when the file does not open.
  explicit LocalConnection(const QString& path, QString* error = nullptr);
  ~LocalConnection();
  LocalConnection(const LocalConnection&) = delete;
  LocalConnection& operator=(const LocalConnection&) = delete;

  bool isOpen() const { return m_open; }
  QSqlDatabase& db() { return m_db; }

private:
  QSqlDatabase m_db;
  bool m_open = false;
};

// Prepares sql on query, binds the values in order and runs it.
bool execBound(QSqlQuery& query, const QString& sql, std::initializer_list<QVariant> values);

}  // namespace vldb

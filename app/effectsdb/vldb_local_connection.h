// One use of the local database: registers the connection "varnelexchangelocal" on the
// file, opens it, and on destruction closes and unregisters it, so each operation works on
// a connection of its own thread. Queries on it must end before it does.
//
// Several editors may use the file at once. A statement that meets another editor's
// write waits for it (kBusyTimeoutMs), and a write transaction takes the write lock when
// it begins, so that two editors never both read and then wait for each other to write;
// a file that stays locked is tried kWriteAttempts times before the write fails.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>

namespace vldb {

inline constexpr int kBusyTimeoutMs = 5000;
inline constexpr int kWriteAttempts = 3;

class LocalConnection {
public:
  // error receives the driver's text when the file does not open. name: the connection's
  // name, for the few uses that must not replace the operations' connection.
  explicit LocalConnection(const QString& path, QString* error = nullptr, const QString& name = QString());
  ~LocalConnection();
  LocalConnection(const LocalConnection&) = delete;
  LocalConnection& operator=(const LocalConnection&) = delete;

  bool isOpen() const { return m_open; }
  QSqlDatabase& db() { return m_db; }

  // Begins a write transaction holding the write lock; false with the driver's text in
  // error when the file stayed locked or refused.
  bool beginWrite(QString* error);
  // Commits the write transaction, or rolls it back when the commit fails (the driver's
  // text in error).
  bool commitWrite(QString* error);
  void rollbackWrite();

private:
  QSqlDatabase m_db;
  QString m_name;
  bool m_open = false;
};

// What the database said of a failure, in its own words and without the driver's
// description glued to it: "database or disk is full", not "database or disk is full
// Unable to fetch row". The driver's text only when the database said nothing.
QString errorWords(const QSqlError& error);

// Prepares sql on query, binds the values in order and runs it.
bool execBound(QSqlQuery& query, const QString& sql, std::initializer_list<QVariant> values);

}  // namespace vldb

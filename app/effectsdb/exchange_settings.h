// Where and how the application reaches the effects exchange: the settings
// "EXCHANGE_HOST", "EXCHANGE_PORT" (3306), "EXCHANGE_USER", "EXCHANGE_PASSWORD",
// "EXCHANGE_SSL_CA", "EXCHANGE_SSL_CERT", "EXCHANGE_SSL_KEY" and "EXCHANGE_TIMEOUT"
// (seconds a connection waits for the server to answer, 20), each overridden by the
// environment variable of the same name with "VL_" in front. There is no built-in login.
// The password is never written anywhere by the application.
#pragma once

#include <QString>

class QSqlDatabase;

struct ExchangeSettings {
  QString host;
  int port = 3306;
  QString user;
  QString password;
  QString sslCa, sslCert, sslKey;
  int timeoutSeconds = 20;  // for connecting, and for each read and write

  static ExchangeSettings read();
  // The driver's connection options: reconnect (unless reconnect is false), interactive,
  // and the TLS files given.
  QString connectOptions(bool reconnect = true) const;
  // connectOptions and the bounded waits for connecting, reading and writing.
  QString connectOptionsWithTimeouts(bool reconnect = true) const;
  // Sets db's host, port, database "qorvexdb", login and connectOptionsWithTimeouts.
  void configure(QSqlDatabase& db, bool reconnect = true) const;
  // Why these settings cannot be used (no host, a TLS path the driver cannot take), or empty.
  QString problem() const;
};

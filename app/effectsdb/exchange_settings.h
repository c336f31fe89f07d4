// Where and how the application reaches the effects exchange: the settings
// "EXCHANGE_HOST", "EXCHANGE_PORT" (3306), "EXCHANGE_USER", "EXCHANGE_PASSWORD",
// "EXCHANGE_SSL_CA", "EXCHANGE_SSL_CERT" and "EXCHANGE_SSL_KEY", each overridden by the
// environment variable of the same name with "VL_" in front. There is no built-in login.
// The password is never written anywhere by the application.
#pragma once

#include <QString>

struct ExchangeSettings {
  QString host;
  int port = 3306;
  QString user;
  QString password;
  QString sslCa, sslCert, sslKey;

  static ExchangeSettings read();
  // The driver's connection options: reconnect, interactive, and the TLS files given.
  QString connectOptions() const;
  // Why these settings cannot be used (no host, a TLS path the driver cannot take), or empty.
  QString problem() const;
};

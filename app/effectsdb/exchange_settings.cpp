/*
 * Collects the exchange's connection settings and applies them to a database handle. read() takes
 * each value from the environment or the stored settings, problem() tells whether they can be
 * used, and configure() hands them to the driver. A caller checks problem() before configure(),
 * since configure() does no checking itself.
 */
#include "effectsdb/exchange_settings.h"

#include <QSettings>
#include <QSqlDatabase>
#include <QStringList>

namespace {

// For "EXCHANGE_HOST" the variable is VL_EXCHANGE_HOST. An empty variable counts as unset, so it
// cannot blank a stored value.
QString setting(const QSettings& settings, const char* key, const QString& fallback = QString()) {
  const QByteArray env = qgetenv((QByteArray("VL_") + key).constData());
  if (!env.isEmpty()) return QString::fromLocal8Bit(env);
  return settings.value(QLatin1String(key), fallback).toString();
}

}  // namespace

ExchangeSettings ExchangeSettings::read() {
  const QSettings settings;
  ExchangeSettings s;
  s.host = setting(settings, "EXCHANGE_HOST");
  bool ok = false;
  const int port = setting(settings, "EXCHANGE_PORT", QStringLiteral("3306")).toInt(&ok);
  // Text that is no number, 0 and 70000 all fall back to 3306.
  s.port = ok && port > 0 && port < 65536 ? port : 3306;
  s.user = setting(settings, "EXCHANGE_USER");
  s.password = setting(settings, "EXCHANGE_PASSWORD");
  s.sslCa = setting(settings, "EXCHANGE_SSL_CA");
  s.sslCert = setting(settings, "EXCHANGE_SSL_CERT");
  s.sslKey = setting(settings, "EXCHANGE_SSL_KEY");
  const int timeout = setting(settings, "EXCHANGE_TIMEOUT", QStringLiteral("20")).toInt(&ok);
  // 600 is kept; 0 and 601 become 20.
  s.timeoutSeconds = ok && timeout > 0 && timeout <= 600 ? timeout : 20;
  return s;
}

QString ExchangeSettings::connectOptions(bool reconnect) const {
  QStringList options{QStringLiteral("CLIENT_INTERACTIVE=1")};
  if (reconnect) options.prepend(QStringLiteral("MYSQL_OPT_RECONNECT=1"));
  // Empty paths add nothing: with no TLS files and reconnect on, the result is
  // "MYSQL_OPT_RECONNECT=1;CLIENT_INTERACTIVE=1".
  const auto add = [&](const char* name, const QString& path) {
    if (!path.isEmpty()) options << QLatin1String(name) + QLatin1Char('=') + path;
  };
  add("SSL_KEY", sslKey);
  add("SSL_CERT", sslCert);
  add("SSL_CA", sslCa);
  return options.join(QLatin1Char(';'));
}

QString ExchangeSettings::connectOptionsWithTimeouts(bool reconnect) const {
  const QString t = QString::number(timeoutSeconds);
  // connectOptions() never returns an empty string, so the leading ';' always separates two
  // options.
  return connectOptions(reconnect) + QStringLiteral(";MYSQL_OPT_CONNECT_TIMEOUT=") + t +
         QStringLiteral(";MYSQL_OPT_READ_TIMEOUT=") + t + QStringLiteral(";MYSQL_OPT_WRITE_TIMEOUT=") + t;
}

void ExchangeSettings::configure(QSqlDatabase& db, bool reconnect) const {
  db.setHostName(host);
  db.setPort(port);
  db.setDatabaseName(QStringLiteral("qorvexdb"));
  db.setUserName(user);
  db.setPassword(password);
  // Connection options take effect when the connection opens, so configure() must come before
  // open().
  db.setConnectOptions(connectOptionsWithTimeouts(reconnect));
}

QString ExchangeSettings::problem() const {
  if (host.isEmpty()) return QStringLiteral("No exchange server is set (EXCHANGE_HOST).");
  // The driver splits its options at ';'.
  for (const QString* path : {&sslCa, &sslCert, &sslKey})
    if (path->contains(QLatin1Char(';')))
      return QStringLiteral("The exchange's TLS file path holds a ';', which the driver cannot take: ") + *path;
  return {};
}
